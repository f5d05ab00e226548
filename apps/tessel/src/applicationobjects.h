#pragma once

#include <memory>

class AudioSystemController;
class AudioSystemSettings;
class DeviceDetector;
class DevicesList;
class DevicesListModel;
class ExtendedDevicesLists;
class FwUpdateController;
class PluginsListModel;
class SnapshotsController;
class SoundIdController;
class SwUpdateNotifier;

namespace mdns_discover {
class MdnsDiscover;
}

namespace velt {

class DeviceTracking;
class StateChangeTracker;

// Every long-lived object of the system that QML reaches, built in the order
// the start-up needs (each one finds those it stands on) and destroyed in
// the reverse order. The application builds one; the user-interface tests
// build one with a browser that stays off the network.
class ApplicationObjects
{
public:
    ApplicationObjects();
    explicit ApplicationObjects(std::unique_ptr<mdns_discover::MdnsDiscover> browser);
    ~ApplicationObjects();

    ApplicationObjects(const ApplicationObjects&) = delete;
    ApplicationObjects& operator=(const ApplicationObjects&) = delete;

    // The "CppTypes" registrations of every type QML uses.
    static void registerTypes(const char* uri);

    DeviceDetector& deviceDetector();
    DevicesList& devicesList();
    DevicesListModel& devicesListModel();
    PluginsListModel& pluginsListModel();
    ExtendedDevicesLists& extendedDevicesLists();
    DeviceTracking& deviceTracking();
    FwUpdateController& fwUpdateController();
    AudioSystemSettings& audioSystemSettings();
    SwUpdateNotifier& swUpdateNotifier();
    AudioSystemController& audioSystemController();
    SoundIdController& soundIdController();
    SnapshotsController& snapshotsController();
    StateChangeTracker& stateChangeTracker();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace velt
