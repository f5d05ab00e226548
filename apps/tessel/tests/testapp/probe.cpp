// Linked into the test builds of the application: records every call made
// to the analytics kit from the first moment on, and when the process ends
// writes those calls and the process singletons still registered into the
// file named by TESSEL_TEST_PROBE_FILE.

#define TESSEL_TEST_FULL_ALLOCATION_STACKS
#include <tessel_test/testenvironment.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>
#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>
#include <L01-base-types/devicedetector.h>

#include <L11-snapshots-controller/biquaddeviceservices.h>
#include <L11-snapshots-controller/snapshotscontroller.h>

#include <sw-update-controller/swupdatenotifier.h>

#include <common/analytics.h>
#include <common/analyticssettings.h>
#include <common/projectbuildinfo.h>
#include <common/statechangetracker.h>

#include <analytics-kit/countly.h>

#include <cstdlib>
#include <fstream>

namespace {

// Writes a line only for a singleton whose instance still exists when the probe is destroyed.
template <typename T>
void reportSingleton(std::ofstream& out, const char* name)
{
    if (Singleton<T>::instance())
        out << "singleton left: " << name << '\n';
}

class Probe
{
public:
    // Constructed during static initialization, before main runs, so calls made while other static
    // objects are built are recorded too.
    Probe() { cly::Countly::getInstance().setRecording(true); }

    // Runs during static destruction, after main returns or exit is called; a process killed by a
    // signal or aborted writes nothing.
    ~Probe()
    {
        const char* path = std::getenv("TESSEL_TEST_PROBE_FILE");
        // Without the variable, no file is written.
        if (!path)
            return;
        // Opening truncates an existing file, so it holds only this process's report.
        std::ofstream out(path);
        for (const std::string& call : cly::Countly::getInstance().recordedCalls())
            out << "analytics: " << call << '\n';
        reportSingleton<ProjectBuildInfo>(out, "ProjectBuildInfo");
        reportSingleton<velt::AnalyticsSettings>(out, "AnalyticsSettings");
        reportSingleton<velt::Analytics>(out, "Analytics");
        reportSingleton<DeviceFeaturesFactorySingleton>(out, "DeviceFeaturesFactorySingleton");
        reportSingleton<DevicesFactory>(out, "DevicesFactory");
        reportSingleton<DeviceInfoCollection>(out, "DeviceInfoCollection");
        reportSingleton<DeviceDetector>(out, "DeviceDetector");
        reportSingleton<DevicesList>(out, "DevicesList");
        reportSingleton<DevicesListModel>(out, "DevicesListModel");
        reportSingleton<PluginsListModel>(out, "PluginsListModel");
        reportSingleton<ExtendedDevicesLists>(out, "ExtendedDevicesLists");
        reportSingleton<FwUpdateController>(out, "FwUpdateController");
        reportSingleton<AudioSystemSettings>(out, "AudioSystemSettings");
        reportSingleton<SwUpdateNotifier>(out, "SwUpdateNotifier");
        reportSingleton<AudioSystemController>(out, "AudioSystemController");
        reportSingleton<SoundIdController>(out, "SoundIdController");
        reportSingleton<velt::StateChangeTracker>(out, "StateChangeTracker");
        reportSingleton<SnapshotsController>(out, "SnapshotsController");
        reportSingleton<BiquadDeviceServices>(out, "BiquadDeviceServices");
        // The last line lets a reader tell a finished report from one cut short.
        out << "probe end\n";
    }
};

// The only probe: its construction and destruction bracket the rest of the process.
const Probe probe;

} // namespace
