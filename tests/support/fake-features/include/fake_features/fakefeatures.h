#pragma once

// The ten device features as fakes, and a feature pool of any set of them.
//
// Each fake answers to its interface's name and to its own class name
// ("IInputGain" and "FakeInputGain"; another class name can be given, e.g.
// "EmDeviceInfo" to stand for an emulated feature). Every operation that
// returns a future, and reconnectToDevice(), is logged in the shared call
// log and answered by the reply of its method name (fakecalls.h):
//
//     FakeFeatureSet device;                                  // all ten
//     device.inputGain->reply<bool>("setGain").answerCanceled();
//     device.outputMode->reply<Mode>("getOutputMode").answerNow(Mode::Dim);
//     EXPECT_EQ(device.log->calls(), QStringList{"setGain(2.5)"});
//
// Change notifications are the interfaces' own signals: a test emits them,
// e.g. emit device.sleep->sleepStateChanged(true). The device services'
// update state and progress are set with setFwUpdateState() and
// setFwUpdateProgress(), which notify as the real feature does.
//
// The fakes have no loudspeaker connection: transport() must not be used.

#include <fake_features/fakecalls.h>

#include <L02-features-base/ibiquadssettings.h>
#include <L02-features-base/ibpeq.h>
#include <L02-features-base/idelay.h>
#include <L02-features-base/ideviceinfo.h>
#include <L02-features-base/ideviceservices.h>
#include <L02-features-base/iinputgain.h>
#include <L02-features-base/iinputselection.h>
#include <L02-features-base/ioutputmode.h>
#include <L02-features-base/isleep.h>
#include <L02-features-base/ivoicing.h>
#include <L02-features-base/transportfeaturepool.h>

#include <QFlags>

#include <memory>

namespace fake_features {

// What every fake adds to its interface: its replies and its names.
class FakeFeature
{
public:
    FakeFeature(const std::shared_ptr<FakeCallLog>& log, QStringList names);
    virtual ~FakeFeature();

    template <typename T>
    FakeReply<T>& reply(const QString& method)
    {
        return m_calls.reply<T>(method);
    }
    FakeCallLog& log() const { return *m_calls.log(); }

protected:
    FakeCalls m_calls;
    const QStringList m_names;
};

class FakeBPEQ : public DeviceFeatures::IBPEQ, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeBPEQ(const std::shared_ptr<FakeCallLog>& log = {},
                      const QString& className = QStringLiteral("FakeBPEQ"));
    QStringList names() const override { return m_names; }

    QFuture<int> getBass() override;
    QFuture<bool> setBass(int level) override;
    QFuture<int> getDesk() override;
    QFuture<bool> setDesk(int level) override;
    QFuture<int> getPresence() override;
    QFuture<bool> setPresence(int level) override;
    QFuture<int> getTreble() override;
    QFuture<bool> setTreble(int level) override;
};

class FakeBiquadsSettings : public DeviceFeatures::IBiquadsSettings, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeBiquadsSettings(const std::shared_ptr<FakeCallLog>& log = {},
                                 const QString& className = QStringLiteral("FakeBiquadsSettings"));
    QStringList names() const override { return m_names; }

    QFuture<BandParameter> getFilterMetaCoeffs(int index) override;
    QFuture<lumo_oca::BiquadDirect> getFilterDirectCoeffs(int index) override;
    QFuture<QVector<lumo_oca::BiquadDirect>> getAllFiltersDirectCoeffs() override;
    QFuture<bool> storeFiltersCoeffs() override;
    QFuture<bool> restoreFiltersCoeffs() override;
    QFuture<bool> resetFiltersCoeffs() override;
    QFuture<bool> applySentCoeffsToDSP(int band) override;
    QFuture<ProfileFlag> getFilterProfileFlag() override;
    QFuture<bool> setFilterProfileFlag(ProfileFlag flag) override;

protected:
    // Logged as "setFilterMetaCoeffs(index, enabled, type, f, g, q)" and
    // "setAllFiltersDirectCoeffs(<count>)".
    QFuture<bool> setFilterMetaCoeffsImpl(const BandParameter& param) override;
    QFuture<bool> setAllFiltersDirectCoeffsImpl(
        const QVector<lumo_oca::BiquadDirect>& coeffs) override;
};

class FakeDelay : public DeviceFeatures::IDelay, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeDelay(const std::shared_ptr<FakeCallLog>& log = {},
                       const QString& className = QStringLiteral("FakeDelay"));
    QStringList names() const override { return m_names; }

    QFuture<double> getMillisecondDelay() override;
    QFuture<bool> setMillisecondDelay(double delay) override;
};

class FakeDeviceInfo : public DeviceFeatures::IDeviceInfo, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeDeviceInfo(const std::shared_ptr<FakeCallLog>& log = {},
                            const QString& className = QStringLiteral("FakeDeviceInfo"));
    QStringList names() const override { return m_names; }

    QFuture<bool> setDeviceName(const QString& name) override;
    QFuture<QString> getDeviceName() override;
    QFuture<QString> getMac() override;
    QFuture<QString> getSerialNumber() override;
    QFuture<QString> getModelName() override;
    QFuture<bool> triggerIdentify() override;
};

class FakeDeviceServices : public DeviceFeatures::IDeviceServices, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeDeviceServices(const std::shared_ptr<FakeCallLog>& log = {},
                                const QString& className = QStringLiteral("FakeDeviceServices"));
    QStringList names() const override { return m_names; }

    QFuture<bool> reset() override;
    QFuture<bool> reboot() override;
    QFuture<QDate> getFwDate() override;
    QFuture<bool> performFwUpdate() override;
    void reconnectToDevice() override;
    // Not logged: queries without a loudspeaker call.
    FwUpdateState fwUpdateState() const override { return m_state; }
    double fwUpdateProgress() const override { return m_progress; }

    // Store and notify, also an unchanged value and one outside the states.
    void setFwUpdateState(FwUpdateState state);
    void setFwUpdateProgress(double progress);

private:
    FwUpdateState m_state = UpdatePending;
    double m_progress = 0.0;
};

class FakeInputGain : public DeviceFeatures::IInputGain, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeInputGain(const std::shared_ptr<FakeCallLog>& log = {},
                           const QString& className = QStringLiteral("FakeInputGain"));
    QStringList names() const override { return m_names; }

    QFuture<double> getGain() override;
    QFuture<bool> setGain(double gain) override;
};

class FakeInputSelection : public DeviceFeatures::IInputSelection, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeInputSelection(const std::shared_ptr<FakeCallLog>& log = {},
                                const QString& className = QStringLiteral("FakeInputSelection"));
    QStringList names() const override { return m_names; }

    QFuture<Input> getSelectedInput() override;
    QFuture<bool> selectInput(Input input) override;
};

class FakeOutputMode : public DeviceFeatures::IOutputMode, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeOutputMode(const std::shared_ptr<FakeCallLog>& log = {},
                            const QString& className = QStringLiteral("FakeOutputMode"));
    QStringList names() const override { return m_names; }

    // Answers Normal unless told otherwise.
    QFuture<Mode> getOutputMode() override;
    QFuture<bool> setOutputMode(Mode mode) override;
};

class FakeSleep : public DeviceFeatures::ISleep, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeSleep(const std::shared_ptr<FakeCallLog>& log = {},
                       const QString& className = QStringLiteral("FakeSleep"));
    QStringList names() const override { return m_names; }

    QFuture<bool> getSleepState() override;
    QFuture<bool> setSleepState(bool sleepState) override;
};

class FakeVoicing : public DeviceFeatures::IVoicing, public FakeFeature
{
    Q_OBJECT

public:
    explicit FakeVoicing(const std::shared_ptr<FakeCallLog>& log = {},
                         const QString& className = QStringLiteral("FakeVoicing"));
    QStringList names() const override { return m_names; }

    QFuture<Option> getVoicing() override;
    QFuture<bool> setVoicing(Option option) override;
};

// One loudspeaker's fakes in a feature pool, sharing one call log. The
// fakes not asked for stay empty and are not in the pool.
class FakeFeatureSet
{
public:
    enum Kind {
        BPEQ = 0x1,
        BiquadsSettings = 0x2,
        Delay = 0x4,
        DeviceInfo = 0x8,
        DeviceServices = 0x10,
        InputGain = 0x20,
        InputSelection = 0x40,
        OutputMode = 0x80,
        Sleep = 0x100,
        Voicing = 0x200,
        All = 0x3ff,
    };
    Q_DECLARE_FLAGS(Kinds, Kind)

    explicit FakeFeatureSet(Kinds kinds = All);
    ~FakeFeatureSet();

    // Adds a feature of the test's own making to the pool, after the others.
    void add(const std::shared_ptr<IDeviceFeature>& feature);

    const std::shared_ptr<FakeCallLog> log = std::make_shared<FakeCallLog>();
    std::shared_ptr<TransportFeaturePool> pool = std::make_shared<TransportFeaturePool>();

    std::shared_ptr<FakeBPEQ> bpeq;
    std::shared_ptr<FakeBiquadsSettings> biquadsSettings;
    std::shared_ptr<FakeDelay> delay;
    std::shared_ptr<FakeDeviceInfo> deviceInfo;
    std::shared_ptr<FakeDeviceServices> deviceServices;
    std::shared_ptr<FakeInputGain> inputGain;
    std::shared_ptr<FakeInputSelection> inputSelection;
    std::shared_ptr<FakeOutputMode> outputMode;
    std::shared_ptr<FakeSleep> sleep;
    std::shared_ptr<FakeVoicing> voicing;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FakeFeatureSet::Kinds)

} // namespace fake_features
