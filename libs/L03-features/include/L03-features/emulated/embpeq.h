#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ibpeq.h>

namespace EmDeviceFeatures {

class EmSettings;

// The four tone bands of an emulated loudspeaker, all 0 until written.
// Any level is taken, also one no loudspeaker has.
//
// Stored as 16 bytes: bass, desk, presence and treble as big-endian signed
// 32-bit numbers.
class EmBPEQ : public DeviceFeatures::IBPEQ, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmBPEQ(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
           const std::shared_ptr<EmSettings>& settings);
    ~EmBPEQ() override;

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

    void save();
    // Takes the stored levels and reports each as changed; anything stored
    // but the 16 bytes is ignored. Run by the constructor.
    void load();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
