#pragma once

// What the device collection's tests share: the feature kinds registered as
// the application registers them (and remembered as they are made), the
// emulated features' settings in a temporary folder, a loudspeaker on
// 127.0.0.1 for the discovered devices, and the device detector with its
// browser kept off the network.

#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/deviceservices.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/sleep.h>
#include <L03-features/DeviceFeatures/voicing.h>
#include <L03-features/emulated/embiquadssettings.h>
#include <L03-features/emulated/embpeq.h>
#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/emdeviceinfo.h>
#include <L03-features/emulated/emdeviceservices.h>
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsettings.h>
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emvoicing.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <L01-base-types/devicedetector.h>

#include <fake_loudspeaker/fakedfuobject.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <feature_device/featuretestdevice.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca/objectmodel.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>
#include <tessel_test/settingsfolder.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QSettings>
#include <QThreadPool>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace devices_test {

using namespace std::chrono_literals;
using tessel_test::waitFor;
using tessel_test::waitForFinished;

inline const QStringList realFeatures{
    "BiquadsSettings", "BPEQ",           "Delay",      "DeviceInfo", "DeviceServices",
    "InputGain",       "InputSelection", "OutputMode", "Sleep",      "Voicing"};
inline const QStringList outdatedFeatures{"DeviceInfo", "DeviceServices"};
inline const QStringList emulatedFeatures{
    "EmBiquadsSettings", "EmBPEQ",           "EmDelay",      "EmDeviceInfo", "EmDeviceServices",
    "EmInputGain",       "EmInputSelection", "EmOutputMode", "EmSleep",      "EmVoicing"};

// Installed firmware the embedded package has nothing to do for, and the
// oldest it updates.
constexpr quint32 BootVersion = 0x08E888C9;
constexpr quint32 TuningVersion = 0x0C82988F;
constexpr quint32 AppVersion = 0x12BEC6C0;
constexpr quint32 OldBootVersion = 0x08A4C8D1;
constexpr quint32 OldTuningVersion = 0x065C1659;
constexpr quint32 OldAppVersion = 0x065C415A;

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline void settle()
{
    FeatureTestDevice::settle();
}

// The feature factory with every kind the application registers, each
// under its interface's and its class's name. Every feature made is
// remembered by its class name; the emulated ones answer as draw decides.
class FeatureKinds
{
public:
    using Draw = EmDeviceFeatures::EmFeaturesBase::RandomSource;

    static quint64 immediateDraw() { return 0; }
    static quint64 delayedDraw() { return std::numeric_limits<quint64>::max(); }

    FeatureKinds()
    {
        add<DeviceFeatures::BPEQ>();
        add<DeviceFeatures::Delay>();
        add<DeviceFeatures::DeviceInfo>();
        add<DeviceFeatures::DeviceServices>();
        add<DeviceFeatures::InputSelection>();
        add<DeviceFeatures::InputGain>();
        add<DeviceFeatures::BiquadsSettings>();
        add<DeviceFeatures::Voicing>();
        add<DeviceFeatures::OutputMode>();
        add<DeviceFeatures::Sleep>();
        add<EmDeviceFeatures::EmBPEQ>();
        add<EmDeviceFeatures::EmDelay>();
        add<EmDeviceFeatures::EmDeviceInfo>();
        add<EmDeviceFeatures::EmDeviceServices>();
        add<EmDeviceFeatures::EmInputSelection>();
        add<EmDeviceFeatures::EmInputGain>();
        add<EmDeviceFeatures::EmBiquadsSettings>();
        add<EmDeviceFeatures::EmVoicing>();
        add<EmDeviceFeatures::EmOutputMode>();
        add<EmDeviceFeatures::EmSleep>();
    }

    // Class names of the features made, in order.
    QStringList created;
    Draw draw = &delayedDraw;

private:
    template <typename T>
    void add()
    {
        factory.registerFeature(
            T::GetNames(),
            [this](const std::shared_ptr<LumoWrapper>& wrapper,
                   const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                std::shared_ptr<T> feature;
                if constexpr (std::is_constructible_v<T, const std::shared_ptr<LumoWrapper>&,
                                                      const UidType&>) {
                    feature = std::make_shared<T>(wrapper, uid);
                } else {
                    feature = std::make_shared<T>(wrapper, uid,
                                                  std::shared_ptr<EmDeviceFeatures::EmSettings>());
                    feature->setRandomSource(draw);
                }
                created.append(T::GetNames().constLast());
                return feature;
            });
    }

    DeviceFeaturesFactorySingleton factory;
};

// The application's settings in a folder of this process, emptied before
// every test, and the capturing log.
class CollectionTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { tessel_test::useTemporarySettingsFolder(); }

    void SetUp() override
    {
        QSettings().clear();
        log.clear();
    }

    void TearDown() override
    {
        // Firmware package reads still running must not outlive the test.
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    // The lines of one module, or of several severities and up.
    std::vector<std::string> linesOf(const std::string& module,
                                     Logging::Severity from = Logging::Verb) const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> messages = log.messages();
        const std::vector<std::string> modules = log.modules();
        const std::vector<Logging::Severity> severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) == module && severities.at(i) >= from)
                lines.push_back(messages.at(i));
        }
        return lines;
    }

    std::vector<std::string> linesContaining(const std::string& part) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.messages()) {
            if (contains(line, part))
                lines.push_back(line);
        }
        return lines;
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

// A Lumo loudspeaker on 127.0.0.1 behind a connected LumoWrapper, with its
// firmware-update object; its model, serial number and installed firmware
// are the test's.
class Loudspeaker
{
public:
    Loudspeaker()
        : dfu(&device.fake())
    {
        device.lumo().setText(FakeLumoObjects::FriendlyName, QStringLiteral("Studio Left"));
        dfu.setNotificationDelay(1ms);
        dfu.setPacketRequestDelay(0ms);
        setUpToDate(true);
        identify(QStringLiteral("A1B2C3D4"), QStringLiteral("Heron"));
    }

    bool connect() { return device.connect(); }

    void identify(const QString& serialNumber, const QString& model)
    {
        device.fake().addDeviceManager(
            serialNumber, QStringLiteral("Studio Left"),
            OcaModelDescription{QStringLiteral("Velt"), model, QStringLiteral("2.4.1")});
    }

    void setUpToDate(bool upToDate)
    {
        using oca_dfu::DfuFlashSegment;
        dfu.setSegmentVersion(DfuFlashSegment::Bootloader, upToDate ? BootVersion : OldBootVersion);
        dfu.setSegmentVersion(DfuFlashSegment::Tuning, upToDate ? TuningVersion : OldTuningVersion);
        dfu.setSegmentVersion(DfuFlashSegment::App, upToDate ? AppVersion : OldAppVersion);
    }

    LowZeroConfDeviceId id(const QString& canonicalName = QStringLiteral("Lumo-Heron-01")) const
    {
        return LowZeroConfDeviceId{device.fake().address(), device.fake().port(), canonicalName,
                                   device.wrapper()};
    }

    const std::shared_ptr<LumoWrapper>& wrapper() const { return device.wrapper(); }
    FakeLoudspeaker& fake() { return device.fake(); }

    // The device manager's commands as they arrived.
    int commandsTo(OcaONo object, OcaMethodID method) const
    {
        int count = 0;
        for (const Ocp1::Command& command : device.fake().receivedCommands())
            count += command.targetONo == object && command.methodId == method ? 1 : 0;
        return count;
    }

    mutable FeatureTestDevice device;
    FakeDfuObject dfu;
};

inline constexpr OcaMethodID getSerialNumberMethod{3, 3};
inline constexpr OcaMethodID getModelDescriptionMethod{3, 6};

// The reads of a construction, as a test holds them unanswered.
inline const OcaMethod modelDescriptionRead{FakeLoudspeaker::DeviceManager,
                                            getModelDescriptionMethod};
inline const OcaMethod serialNumberRead{FakeLoudspeaker::DeviceManager, getSerialNumberMethod};
inline const OcaMethod firmwareVersionRead = oca_dfu::object_model::dfu::GetSegmentVersion::method;

// The commands of a loudspeaker's identification and firmware reads:
// what a construction asks, and no feature does.
inline bool askedByAConstruction(const Ocp1::Command& command)
{
    if (command.targetONo == oca_dfu::object_model::dfu::objectNumber)
        return true;
    return command.targetONo == FakeLoudspeaker::DeviceManager &&
        (command.methodId == getSerialNumberMethod ||
         command.methodId == getModelDescriptionMethod);
}

// Calls act once, just before the first watcher of a QFuture<T> learns that
// its future has finished (and was canceled, when asked): the moment after
// a result was made and before anyone has handled it, into which a cancel
// or a new report may fall on a loaded machine.
template <typename T>
class BeforeFinishIsHandled : public QObject
{
public:
    enum Outcome { AnyOutcome, CanceledOnly };

    explicit BeforeFinishIsHandled(std::function<void()> act, Outcome outcome = AnyOutcome)
        : m_act(std::move(act))
        , m_outcome(outcome)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BeforeFinishIsHandled() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool acted() const { return !m_act; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_act || event->type() != QEvent::FutureCallOut)
            return false;
        const auto* watcher = dynamic_cast<QFutureWatcher<T>*>(watched);
        if (!watcher || !watcher->future().isFinished())
            return false;
        if (m_outcome == CanceledOnly && !watcher->future().isCanceled())
            return false;
        std::exchange(m_act, nullptr)();
        return false;
    }

private:
    std::function<void()> m_act;
    const Outcome m_outcome;
};

// The commands of the construction's reads the loudspeaker received from
// index from on.
inline std::vector<OcaMethod> constructionCommandsFrom(const Loudspeaker& speaker, int from)
{
    std::vector<OcaMethod> asked;
    const QList<Ocp1::Command> received = speaker.device.fake().receivedCommands();
    for (int i = from; i < received.size(); ++i) {
        if (askedByAConstruction(received.at(i)))
            asked.push_back(OcaMethod{received.at(i).targetONo, received.at(i).methodId});
    }
    return asked;
}

// A device detector whose browser runs on a network of the test's own, on
// which nothing is announced: loudspeakers enter by injection, or by the
// detector's own signals.
inline std::unique_ptr<DeviceDetector> makeDetector()
{
    return std::make_unique<DeviceDetector>(FakeMdnsTransport::offNetworkBrowser());
}

// Loudspeakers on 127.0.0.1, reported by the detector's own signals and
// built by the real factory into the device list that the test makes.
class ListedLoudspeakersTest : public CollectionTest
{
protected:
    void TearDown() override
    {
        list.reset();
        detector.reset();
        speakers.clear();
        CollectionTest::TearDown();
    }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    std::vector<std::unique_ptr<Loudspeaker>> speakers;
    std::unique_ptr<DevicesList> list;
};

inline LowEmulatedDeviceId emulatedId(const QString& canonicalName, const QString& model,
                                      const QString& uid)
{
    return LowEmulatedDeviceId{canonicalName, model, QHostAddress(QStringLiteral("10.0.0.7")),
                               UidType::fromString(uid)};
}

} // namespace devices_test
