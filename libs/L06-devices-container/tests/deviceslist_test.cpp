#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <QSignalSpy>

namespace {

using namespace devices_test;
using testing::ElementsAre;

// What the list announced, in order.
struct Announcements
{
    explicit Announcements(IDevicesList& list)
    {
        QObject::connect(&list, &IDevicesList::deviceAdded, &receiver,
                         [this](const DeviceControllerPtr& controller) {
                             events.push_back({true, controller});
                         });
        QObject::connect(&list, &IDevicesList::deviceRemoved, &receiver,
                         [this](const DeviceControllerPtr& controller) {
                             events.push_back({false, controller});
                         });
    }

    struct Event
    {
        bool added;
        DeviceControllerPtr controller;
    };

    QObject receiver;
    std::vector<Event> events;
};

class DevicesListTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        factory.setRetryDelay(20ms);
        log.clear();
    }

    void TearDown() override
    {
        list.reset();
        detector.reset();
        CollectionTest::TearDown();
    }

    void makeList() { list = std::make_unique<DevicesList>(*detector); }

    // The list's own lines.
    std::vector<std::string> listLines() const { return linesOf("DevicesList"); }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    std::unique_ptr<DevicesList> list;
};

const LowEmulatedDeviceId heron = emulatedId("EmulatedLumo-Heron", "Heron", "a1");
const LowEmulatedDeviceId wren = emulatedId("EmulatedLumo-Wren", "Wren", "a2");

TEST_F(DevicesListTest, TakesOverTheDetectorsDevicesInItsOrder)
{
    detector->injectEmulatedDevice(heron);
    detector->injectEmulatedDevice(wren);
    log.clear();

    makeList();

    const QList<DeviceControllerPtr> devices = list->devices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.at(0)->uid(), heron.uid);
    EXPECT_EQ(devices.at(1)->uid(), wren.uid);
    EXPECT_EQ(DevicesList::instance(), list.get());
    // Emulated constructions finish at once, inside the constructor.
    EXPECT_THAT(listLines(),
                ElementsAre("", "Iterate thru devices, request device controllers...", "", "",
                            "Device won't be removed from DevicesList by ID (not found)",
                            "Device controller created for device ID", "", "",
                            "Device won't be removed from DevicesList by ID (not found)",
                            "Device controller created for device ID",
                            "DevicesList construction done", ""));
}

TEST_F(DevicesListTest, InjectionAddsAndRevocationRemoves)
{
    makeList();
    Announcements seen(*list);
    log.clear();

    detector->injectEmulatedDevice(heron);
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_TRUE(seen.events.at(0).added);
    const DeviceControllerPtr controller = seen.events.at(0).controller;
    EXPECT_TRUE(list->hasDevice(heron.uid));
    EXPECT_EQ(list->getDeviceCtrl(heron.uid), controller);
    EXPECT_EQ(list->getDeviceIndex(heron.uid), 0);

    detector->revokeEmulatedDevice(heron);
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_FALSE(seen.events.at(1).added);
    EXPECT_EQ(seen.events.at(1).controller, controller);
    EXPECT_FALSE(list->hasDevice(heron.uid));
    EXPECT_TRUE(list->devices().isEmpty());
    EXPECT_THAT(linesContaining("Removing device controller from DevicesList by ID"),
                testing::SizeIs(1));
}

TEST_F(DevicesListTest, ReleasesItsShareOfARemovedController)
{
    makeList();
    detector->injectEmulatedDevice(heron);
    const std::weak_ptr<DeviceController> controller = list->getDeviceCtrl(heron.uid);
    ASSERT_FALSE(controller.expired());

    detector->revokeEmulatedDevice(heron);
    EXPECT_TRUE(controller.expired());
}

TEST_F(DevicesListTest, ReconnectRemovesTheOldControllerBeforeAddingTheNew)
{
    makeList();
    detector->injectEmulatedDevice(heron);
    Announcements seen(*list);
    const DeviceControllerPtr old = list->getDeviceCtrl(heron.uid);
    log.clear();

    Q_EMIT detector->connected(SomeLowDeviceId(heron));

    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_FALSE(seen.events.at(0).added);
    EXPECT_EQ(seen.events.at(0).controller, old);
    EXPECT_TRUE(seen.events.at(1).added);
    EXPECT_NE(seen.events.at(1).controller, old);
    EXPECT_EQ(list->devices(), QList<DeviceControllerPtr>{seen.events.at(1).controller});
    EXPECT_THAT(listLines(),
                ElementsAre("", "", "Removing device controller from DevicesList by ID",
                            "Device was previously present in DevicesList",
                            "Device controller created for device ID",
                            // devices()
                            ""));
}

TEST_F(DevicesListTest, FailedConstructionAddsNothing)
{
    makeList();
    Announcements seen(*list);
    log.clear();

    detector->injectEmulatedDevice(emulatedId("EmulatedLumo-X", "Kestrel", "a3"));

    EXPECT_TRUE(seen.events.empty());
    EXPECT_TRUE(list->devices().isEmpty());
    EXPECT_THAT(listLines(), testing::Contains("Device controller not created for device ID"));
}

TEST_F(DevicesListTest, RemovalOfAnAbsentIdChangesNothing)
{
    makeList();
    detector->injectEmulatedDevice(heron);
    Announcements seen(*list);
    log.clear();

    EXPECT_FALSE(list->removeDevice(SomeLowDeviceId(wren)));
    EXPECT_THAT(listLines(),
                ElementsAre("", "Device won't be removed from DevicesList by ID (not found)"));
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(list->devices().size(), 1);
}

TEST_F(DevicesListTest, AbsentUidGivesNothingAndGoesOn)
{
    makeList();
    EXPECT_TRUE(list->devices().isEmpty());
    EXPECT_FALSE(list->hasDevice(heron.uid));
    detector->injectEmulatedDevice(wren);
    log.clear();

    EXPECT_EQ(list->getDeviceCtrl(heron.uid), nullptr);
    EXPECT_EQ(list->getDeviceIndex(heron.uid), -1);
    EXPECT_FALSE(list->hasDevice(heron.uid));
    EXPECT_THAT(log.messages(),
                ElementsAre("Requested device controller by uid "
                            "\"000000000000000000000000000000a1\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug));
}

TEST_F(DevicesListTest, DestructionAnnouncesNothing)
{
    makeList();
    detector->injectEmulatedDevice(heron);
    const std::weak_ptr<DeviceController> controller = list->getDeviceCtrl(heron.uid);
    Announcements seen(*list);

    list.reset();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_TRUE(controller.expired());
    EXPECT_EQ(DevicesList::instance(), nullptr);
}

// ---------------------------------------------------------------------------
// Discovered loudspeakers, whose constructions take a conversation.

class RealDevicesListTest : public DevicesListTest
{
protected:
    void SetUp() override
    {
        DevicesListTest::SetUp();
        ASSERT_TRUE(speaker.connect());
        settle();
        makeList();
        log.clear();
    }

    void TearDown() override
    {
        // The controllers' features hold the wrapper.
        list.reset();
        DevicesListTest::TearDown();
    }

    // The detector reports the loudspeaker.
    void connected() { Q_EMIT detector->connected(id); }
    void disconnected() { Q_EMIT detector->disconnected(id); }

    bool constructionsDone(std::size_t count)
    {
        return waitFor(
            [&] { return linesContaining("Device construction is done").size() >= count; }, 30000);
    }

    Loudspeaker speaker;
    const SomeLowDeviceId id{speaker.id()};
};

TEST_F(RealDevicesListTest, DiscoveredDeviceIsAddedOnceBuilt)
{
    Announcements seen(*list);
    connected();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_THAT(listLines(),
                testing::Contains("Start real device construction: SomeLowDeviceId("
                                  "LowZeroConfDeviceId(canonical name = Lumo-Heron-01; host "
                                  "address = 127.0.0.1;))"));

    ASSERT_TRUE(waitFor([&] { return !seen.events.empty(); }, 30000));
    EXPECT_TRUE(seen.events.at(0).added);
    EXPECT_EQ(list->devices(), QList<DeviceControllerPtr>{seen.events.at(0).controller});
    EXPECT_TRUE(list->hasDevice(UidType::fromString("A1B2C3D4")));
}

TEST_F(RealDevicesListTest, DisconnectedWhilePendingStillAddsTheController)
{
    Announcements seen(*list);
    connected();
    log.clear();

    disconnected();
    EXPECT_THAT(listLines(),
                ElementsAre("", "Device won't be removed from DevicesList by ID (not found)"));

    ASSERT_TRUE(waitFor([&] { return !seen.events.empty(); }, 30000));
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_TRUE(seen.events.at(0).added);
    EXPECT_EQ(list->devices().size(), 1);

    // The next report removes it before building again.
    connected();
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_FALSE(seen.events.at(1).added);
    EXPECT_TRUE(list->devices().isEmpty());
    ASSERT_TRUE(waitFor([&] { return seen.events.size() == 3; }, 30000));
    EXPECT_TRUE(seen.events.at(2).added);
}

TEST_F(RealDevicesListTest, ConnectedTwiceWhilePendingAddsTwoEntries)
{
    // The second report comes once the first construction asks about the
    // firmware: sent together, the second identification would supersede
    // the first. The second firmware question may still end the first
    // one's, whose retry then comes after the second one's answer.
    factory.setRetryDelay(DevicesFactory::defaultRetryDelay);
    Announcements seen(*list);
    connected();
    ASSERT_TRUE(waitFor(
        [&] { return !linesContaining("Retrieving fw update info via DFU").empty(); }, 30000));
    EXPECT_TRUE(seen.events.empty());
    connected();

    ASSERT_TRUE(waitFor([&] { return seen.events.size() == 2; }, 30000));
    EXPECT_TRUE(seen.events.at(0).added);
    EXPECT_TRUE(seen.events.at(1).added);
    EXPECT_NE(seen.events.at(0).controller, seen.events.at(1).controller);
    EXPECT_EQ(list->devices().size(), 2);
    EXPECT_THAT(linesContaining("Start real device construction: "), testing::SizeIs(2));

    // Only the first of the two equal ids goes.
    const DeviceControllerPtr first = list->devices().at(0);
    const DeviceControllerPtr second = list->devices().at(1);
    EXPECT_TRUE(list->removeDevice(id));
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_FALSE(seen.events.at(2).added);
    EXPECT_EQ(seen.events.at(2).controller, first);
    EXPECT_EQ(list->devices(), QList<DeviceControllerPtr>{second});
}

TEST_F(RealDevicesListTest, DestructionWhilePendingLeavesTheConstructionUnannounced)
{
    connected();
    QSignalSpy added(list.get(), &IDevicesList::deviceAdded);
    list.reset();

    ASSERT_TRUE(constructionsDone(1));
    settle();
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(linesContaining("Device controller created for device ID").empty());
}

} // namespace
