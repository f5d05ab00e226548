#pragma once

#include <L02-features-base/ibpeq.h>

namespace DeviceFeatures {

// The four back-panel tone bands of one loudspeaker. The loudspeaker counts
// each band in signed steps of 2 dB; a level is halved toward zero and sent
// as a byte, whatever the band's own range, and the loudspeaker decides.
// Nothing is cached: every read asks the loudspeaker, and a new level
// reaches the change signals only through the loudspeaker's notification.
class BPEQ : public IBPEQ
{
    Q_OBJECT

public:
    BPEQ(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~BPEQ() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<int> getBass() override;
    QFuture<bool> setBass(int level) override;
    QFuture<int> getDesk() override;
    QFuture<bool> setDesk(int level) override;
    QFuture<int> getPresence() override;
    QFuture<bool> setPresence(int level) override;
    QFuture<int> getTreble() override;
    QFuture<bool> setTreble(int level) override;
};

} // namespace DeviceFeatures
