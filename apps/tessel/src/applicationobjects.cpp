/*
 * Builds, owns and hands out the application's long-lived objects. A private holder constructs
 * them in declaration order, with log lines marking each stage. Feature registration and the
 * device detector come first, then the device and plugin list models, then the filtered lists made
 * from those models, and then the trackers and controllers that take references to earlier
 * members. Teardown runs in reverse, so every object is destroyed before the objects it was given.
 * registerTypes() needs no instance, and every accessor returns a reference into the holder.
 */
#include "applicationobjects.h"

#include "devicetracking.h"
#include "emulatedloudspeakers.h"
#include "shellconstantsqml.h"

#include <L10-audio-system-controller/audiosystemcontroller.h>
#include <L09-a-grid-controller/gridcontroller.h>
#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>
#include <L05-device-controller/devicecontrollerqmlaccessor.h>
#include <L03-features/DeviceFeatures/registrator.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>
#include <L01-base-types/devicedetector.h>

#include <L11-snapshots-controller/biquaddeviceservices.h>
#include <L11-snapshots-controller/snapshotscontroller.h>

#include <sw-update-controller/swupdatenotifier.h>

#include <common/analyticssettings.h>
#include <common/projectbuildinfo.h>
#include <common/statechangetracker.h>

#include <mdns-discover/mdnsdiscover.h>

#include <qml-tools/macosscreengeometrynotifier.h>
#include <qml-tools/screenavailablegeometry.h>

#include <logging/log.h>

// The start-up's progress lines are the entry's own.
LOG_MODULE("Main")

namespace velt {

namespace {

// A stage of the start-up: its line is written when construction reaches it.
struct StartupStage
{
    // This holds no state; logging in the constructor is what makes a member of this type print
    // its line at that point in the holder's construction.
    explicit StartupStage(const char* line) { LOG_INFO << line; }
};

// Every kind of feature is known to the factory before any loudspeaker is
// built.
struct RegisteredFeatures
{
    // This works only because of where it sits in Private: after featuresFactory is built and
    // before devicesFactory.
    RegisteredFeatures() { DeviceFeatures::Registrator::registerAll(); }
};

// Loudspeakers named by the environment exist from the start, like those
// found at once on the network.
struct InjectedEmulatedLoudspeakers
{
    explicit InjectedEmulatedLoudspeakers(DeviceDetector& detector)
    {
        EmulatedLoudspeakers::injectFromEnvironment(detector);
    }
};

// A null browser, which the default ApplicationObjects() passes, gives a default-constructed
// detector; otherwise the detector takes ownership of the browser.
std::unique_ptr<DeviceDetector> makeDetector(std::unique_ptr<mdns_discover::MdnsDiscover> browser)
{
    if (browser)
        return std::make_unique<DeviceDetector>(std::move(browser));
    return std::make_unique<DeviceDetector>();
}

} // namespace

// The members are built in their order of declaration.
class ApplicationObjects::Private
{
public:
    // deviceDetector is the only member set here, but it is still built at its declared place,
    // before devicesList and emulated dereference it.
    explicit Private(std::unique_ptr<mdns_discover::MdnsDiscover> browser)
        : deviceDetector(makeDetector(std::move(browser)))
    {
    }

    StartupStage everything{"Initializing everything..."};
    DeviceFeaturesFactorySingleton featuresFactory;
    RegisteredFeatures features;
    DevicesFactory devicesFactory;
    DeviceInfoCollection deviceInfoCollection;
    std::unique_ptr<DeviceDetector> deviceDetector;
    // Both this member and the next one dereference deviceDetector, so they must stay declared
    // after it.
    DevicesList devicesList{*deviceDetector};
    InjectedEmulatedLoudspeakers emulated{*deviceDetector};
    DevicesListModel devicesListModel;
    PluginsListModel pluginsListModel;

    StartupStage proxyModels{"Setup proxy models..."};
    // The filtered lists it exposes are dereferenced immediately by deviceTracking,
    // fwUpdateController and audioSystemController, so all three must stay declared after it.
    ExtendedDevicesLists extendedDevicesLists{devicesListModel, pluginsListModel};
    DeviceTracking deviceTracking{*extendedDevicesLists.onlineInSystemReadyAndUpToDateFw()};
    FwUpdateController fwUpdateController{*extendedDevicesLists.onlineInSystem()};
    AudioSystemSettings audioSystemSettings;

    StartupStage controllers{"Setup controllers..."};
    SwUpdateNotifier swUpdateNotifier;
    AudioSystemController audioSystemController{*extendedDevicesLists.onlineInSystemReady(),
                                                audioSystemSettings};
    SoundIdController soundIdController;
    SnapshotsController snapshotsController{audioSystemController, devicesListModel};
    // The lambdas read snapshotsController and audioSystemController whenever the tracker calls
    // them; both are declared earlier, so they exist for the tracker's whole life.
    StateChangeTracker stateChangeTracker{[this] { return snapshotsController.lastSettings(); },
                                          [this] { return audioSystemController.makeSnapshot(); }};
    BiquadDeviceServices biquadDeviceServices;
    ScreenAvailableGeometry screenAvailableGeometry;
    MacOSScreenGeometryNotifier macOSScreenGeometryNotifier;
};

// Delegates with nullptr, so the detector runs without an injected browser.
ApplicationObjects::ApplicationObjects()
    : ApplicationObjects(nullptr)
{
}

ApplicationObjects::ApplicationObjects(std::unique_ptr<mdns_discover::MdnsDiscover> browser)
    : d(std::make_unique<Private>(std::move(browser)))
{
}

// Defined here, where Private is complete, because the unique_ptr must delete it.
ApplicationObjects::~ApplicationObjects() = default;

// Static and independent of any instance; each listed type registers itself under the same uri.
void ApplicationObjects::registerTypes(const char* uri)
{
    AnalyticsSettings::registerTypes(uri);
    StateChangeTracker::registerTypes(uri);
    ProjectBuildInfo::registerTypes(uri);
    DeviceControllerQMLAccessor::registerTypes(uri);
    AudioSystemSettings::registerTypes(uri);
    AudioSystemController::registerTypes(uri);
    ExtendedDevicesLists::registerTypes(uri);
    DevicesListModel::registerTypes(uri);
    PluginsListModel::registerTypes(uri);
    GridController::registerTypes(uri);
    BiquadDeviceServices::registerTypes(uri);
    SnapshotsController::registerTypes(uri);
    SwUpdateNotifier::registerTypes(uri);
    SoundIdController::registerTypes(uri);
    FwUpdateController::registerTypes(uri);
    ScreenAvailableGeometry::registerTypes(uri);
    MacOSScreenGeometryNotifier::registerTypes(uri);
    ShellConstants::registerTypes(uri);
}

// These references stay valid only while this object lives.
DeviceDetector& ApplicationObjects::deviceDetector()
{
    return *d->deviceDetector;
}

DevicesList& ApplicationObjects::devicesList()
{
    return d->devicesList;
}

DevicesListModel& ApplicationObjects::devicesListModel()
{
    return d->devicesListModel;
}

PluginsListModel& ApplicationObjects::pluginsListModel()
{
    return d->pluginsListModel;
}

ExtendedDevicesLists& ApplicationObjects::extendedDevicesLists()
{
    return d->extendedDevicesLists;
}

DeviceTracking& ApplicationObjects::deviceTracking()
{
    return d->deviceTracking;
}

FwUpdateController& ApplicationObjects::fwUpdateController()
{
    return d->fwUpdateController;
}

AudioSystemSettings& ApplicationObjects::audioSystemSettings()
{
    return d->audioSystemSettings;
}

SwUpdateNotifier& ApplicationObjects::swUpdateNotifier()
{
    return d->swUpdateNotifier;
}

AudioSystemController& ApplicationObjects::audioSystemController()
{
    return d->audioSystemController;
}

SoundIdController& ApplicationObjects::soundIdController()
{
    return d->soundIdController;
}

SnapshotsController& ApplicationObjects::snapshotsController()
{
    return d->snapshotsController;
}

StateChangeTracker& ApplicationObjects::stateChangeTracker()
{
    return d->stateChangeTracker;
}

} // namespace velt
