#pragma once

// A loudspeaker system as the application builds it, for the tests of the
// system settings and of SoundID: the ten emulated feature kinds (answering
// at once), the catalogue, the device factory, a device detector kept off
// the network, the device list and its model, the grid's panels, the joined
// lists and the firmware update controller. Loudspeakers enter as injected
// emulated ones.
//
// The filter reset that starts every switch to SoundID can be held or
// failed per loudspeaker, so that tests decide how and in which order the
// loudspeakers' switches end.

#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/statehandler.h>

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

#include <common/analytics.h>
#include <common/analyticssettings.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <analytics-kit/countly.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/settingsfolder.h>

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audiosystem_test {

using tessel_test::waitFor;

// The emulated filter bank, whose reset a test may hold or fail.
class GatedBiquads : public EmDeviceFeatures::EmBiquadsSettings
{
public:
    using Gates = QHash<UidType, std::optional<QtTools::Promise<bool>>>;

    GatedBiquads(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                 const std::shared_ptr<Gates>& gates)
        : EmBiquadsSettings(wrapper, uid, std::shared_ptr<EmDeviceFeatures::EmSettings>())
        , m_uid(uid)
        , m_gates(gates)
    {
    }

    QFuture<bool> resetFiltersCoeffs() override
    {
        const auto gate = m_gates->find(m_uid);
        if (gate == m_gates->end())
            return EmBiquadsSettings::resetFiltersCoeffs();
        // No promise: the reset fails at once.
        if (!gate.value())
            return QtTools::createReadyFuture(false);
        return gate.value()->future();
    }

private:
    const UidType m_uid;
    const std::shared_ptr<Gates> m_gates;
};

// The emulated input selection, whose reads a test may have refused.
class RefusingInputSelection : public EmDeviceFeatures::EmInputSelection
{
public:
    using Refused = QSet<UidType>;

    RefusingInputSelection(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                           const std::shared_ptr<Refused>& refused)
        : EmInputSelection(wrapper, uid, std::shared_ptr<EmDeviceFeatures::EmSettings>())
        , m_uid(uid)
        , m_refused(refused)
    {
    }

    QFuture<Input> getSelectedInput() override
    {
        if (m_refused->contains(m_uid))
            return QtTools::createCanceledFuture<Input>();
        return EmInputSelection::getSelectedInput();
    }

private:
    const UidType m_uid;
    const std::shared_ptr<Refused> m_refused;
};

// The emulated feature kinds, each answering at once.
class EmulatedKinds
{
public:
    EmulatedKinds()
    {
        add<EmDeviceFeatures::EmBPEQ>();
        add<EmDeviceFeatures::EmDelay>();
        add<EmDeviceFeatures::EmDeviceInfo>();
        add<EmDeviceFeatures::EmDeviceServices>();
        factory.registerFeature(EmDeviceFeatures::EmInputSelection::GetNames(),
                                [this](const std::shared_ptr<LumoWrapper>& wrapper,
                                       const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                                    auto feature = std::make_shared<RefusingInputSelection>(
                                        wrapper, uid, refusedInputs);
                                    feature->setRandomSource(&immediate);
                                    return feature;
                                });
        add<EmDeviceFeatures::EmInputGain>();
        add<EmDeviceFeatures::EmVoicing>();
        add<EmDeviceFeatures::EmOutputMode>();
        add<EmDeviceFeatures::EmSleep>();
        factory.registerFeature(EmDeviceFeatures::EmBiquadsSettings::GetNames(),
                                [this](const std::shared_ptr<LumoWrapper>& wrapper,
                                       const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                                    auto feature =
                                        std::make_shared<GatedBiquads>(wrapper, uid, gates);
                                    feature->setRandomSource(&immediate);
                                    banks->insert(uid, feature);
                                    return feature;
                                });
    }

    const std::shared_ptr<GatedBiquads::Gates> gates = std::make_shared<GatedBiquads::Gates>();
    // The loudspeakers whose input reads are refused.
    const std::shared_ptr<RefusingInputSelection::Refused> refusedInputs =
        std::make_shared<RefusingInputSelection::Refused>();
    // The filter bank made last for each loudspeaker.
    const std::shared_ptr<QHash<UidType, std::weak_ptr<GatedBiquads>>> banks =
        std::make_shared<QHash<UidType, std::weak_ptr<GatedBiquads>>>();

private:
    static quint64 immediate() { return 0; }

    template <typename T>
    void add()
    {
        factory.registerFeature(T::GetNames(),
                                [](const std::shared_ptr<LumoWrapper>& wrapper,
                                   const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                                    auto feature = std::make_shared<T>(
                                        wrapper, uid,
                                        std::shared_ptr<EmDeviceFeatures::EmSettings>());
                                    feature->setRandomSource(&immediate);
                                    return feature;
                                });
    }

    DeviceFeaturesFactorySingleton factory;
};

inline std::unique_ptr<DeviceDetector> makeDetector()
{
    return std::make_unique<DeviceDetector>(FakeMdnsTransport::offNetworkBrowser());
}

inline UidType uidOf(const char* text)
{
    return UidType::fromString(QString::fromLatin1(text));
}

// The loudspeakers the firmware update controller looks at, filled by the
// tests: each row's state, whether it needs an update and its controller.
class UpdateList : public QStandardItemModel
{
public:
    enum Roles {
        StateRole = Qt::UserRole,
        NeedsUpdateRole,
        ControllerRole,
    };

    UpdateList()
    {
        setItemRoleNames({{StateRole, "deviceState"},
                          {NeedsUpdateRole, "needsFwUpdate"},
                          {ControllerRole, "devController"}});
    }
};

// Everything below the system settings, over emulated loudspeakers.
class Loudspeakers
{
public:
    // A ready, up-to-date loudspeaker with its modes started, placed on the
    // grid when inSystem. It is returned once the lists show it ready too:
    // the devices model hears of the controller's state through queued
    // calls, so on a busy machine the modes are started while the lists
    // still hold the loudspeaker as initialising.
    DeviceControllerPtr add(const char* uid, bool inSystem = true)
    {
        const UidType id = uidOf(uid);
        detector->injectEmulatedDevice(emulatedId(uid));
        if (inSystem)
            panels.addItem(id);
        DeviceControllerPtr controller;
        EXPECT_TRUE(waitFor([&] {
            controller = devices.getDeviceCtrl(id);
            return controller && controller->stateHandler()->state() == StateHandler::IsReady;
        }));
        if (!controller)
            return controller;
        controller->initialAudioSystemSubcontroller();
        // Starting the modes makes the loudspeaker initialise, then ready
        // again; the lists leave out a loudspeaker that is not ready.
        const QAbstractItemModel& ready = inSystem ? *lists.onlineInSystemReady() : *lists.sorted();
        EXPECT_TRUE(waitFor([&] {
            return controller->modeController()->subcontrollerIsReady() &&
                controller->stateHandler()->state() == StateHandler::IsReady && holds(ready, id);
        }));
        return controller;
    }

    // The loudspeaker goes offline; its panel stays.
    void revoke(const char* uid)
    {
        detector->revokeEmulatedDevice(emulatedId(uid));
        EXPECT_TRUE(waitFor([&] { return !devices.getDeviceCtrl(uidOf(uid)); }));
    }

    static LowEmulatedDeviceId emulatedId(const char* uid)
    {
        return LowEmulatedDeviceId{QStringLiteral("EmulatedLumo-") + QString::fromLatin1(uid),
                                   QStringLiteral("Heron"),
                                   QHostAddress(QStringLiteral("10.0.0.7")), uidOf(uid)};
    }

    // Started loudspeakers of the system that the SoundID list offers.
    int offered() const { return lists.onlineInSystemReadyAndUpToDateFw()->rowCount(); }

    // Whether list has a row of the loudspeaker uid.
    static bool holds(const QAbstractItemModel& list, const UidType& uid)
    {
        const int uidRole = list.roleNames().key(QByteArrayLiteral("uid"), -1);
        for (int row = 0; row < list.rowCount(); ++row) {
            if (UidType::fromVariant(list.index(row, 0).data(uidRole)) == uid)
                return true;
        }
        return false;
    }

    EmulatedKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    DevicesList devices{*detector};
    DevicesListModel devicesModel;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devicesModel, panels};
    // The firmware update controller's own list, which the tests fill.
    UpdateList updateList;
    FwUpdateController updates{updateList};
};

// The consent and analytics objects of the application; the process's
// analytics kit records the events that reach it.
class AnalyticsRig
{
public:
    explicit AnalyticsRig(bool consent)
    {
        m_settings = std::make_unique<velt::AnalyticsSettings>();
        velt::AnalyticsSettings::setAnalyticsEnabled(consent);
        m_analytics = std::make_unique<velt::Analytics>("1.0.0");
        cly::Countly::getInstance().setRecording(true);
    }

    ~AnalyticsRig()
    {
        cly::Countly::getInstance().setRecording(false);
        m_analytics.reset();
        m_settings.reset();
    }

    static std::vector<std::string> events()
    {
        std::vector<std::string> events;
        for (const std::string& call : cly::Countly::getInstance().recordedCalls()) {
            if (call.rfind("addEvent(", 0) == 0)
                events.push_back(call);
        }
        return events;
    }

private:
    std::unique_ptr<velt::AnalyticsSettings> m_settings;
    std::unique_ptr<velt::Analytics> m_analytics;
};

// The application's settings in a folder of this process, emptied before
// every test, and the capturing log.
class SystemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { tessel_test::useTemporarySettingsFolder(); }

    SystemTest()
    {
        QSettings().clear();
        log.clear();
    }

    // The messages of one module, from a severity up.
    std::vector<std::string> linesOf(const std::string& module,
                                     Logging::Severity from = Logging::Verb) const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> messages = log.messages();
        const std::vector<std::string> modules = log.modules();
        const std::vector<Logging::Severity> severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules[i] == module && severities[i] >= from)
                lines.push_back(messages[i]);
        }
        return lines;
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

} // namespace audiosystem_test
