#pragma once

#include <L02-features-base/ivoicing.h>

#include <memory>

namespace DeviceFeatures {

// The voicing of one loudspeaker, kept on the option the application asked
// for last (the target):
//
// - notifications that arrive while writes are pending are held back; when
//   the last write has finished, one held back is answered by a single
//   voicingChanged carrying the target;
// - a loudspeaker that reports another voicing while nothing is pending is
//   not relayed but given the target again;
// - voicingChanged is emitted only when the value differs from the one
//   emitted last.
//
// Before any write, the first voicing read becomes the target.
class Voicing : public IVoicing
{
    Q_OBJECT

public:
    Voicing(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~Voicing() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Option> getVoicing() override;
    // true once the loudspeaker accepted it; never false. An option without
    // a loudspeaker voicing (SIZE) is logged, not sent, and cancels the
    // future.
    QFuture<bool> setVoicing(Option option) override;

private:
    void onEmptyQueue();

    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace DeviceFeatures
