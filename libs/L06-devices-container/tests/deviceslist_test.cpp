/*
 * Tests DevicesList, which builds a device controller for each device its detector reports and
 * announces each addition and removal through deviceAdded and deviceRemoved. Emulated devices are
 * injected into the detector and built at once. A loudspeaker on a fake OCA connection is built
 * through a request conversation that ends later, so those tests wait on log lines and signals.
 * Announcements records both signals in order. The fixtures create the detector first, build the
 * list from it with makeList(), and destroy the list before the detector. The parameterized suite
 * holds one identification read unanswered, changes what the detector reports, and checks that the
 * list follows the last report and that superseded constructions ask and log nothing more.
 */
#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/statehandler.h>
#include <L04-subcontroller-base/rereadschedule.h>

#include <common/loggedocacalls.h>

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

using namespace devices_test;
using testing::ElementsAre;

// What the list announced, in order.
struct Announcements
{
    // Both lambdas capture this and use receiver as their context object, so Qt drops the
    // connections when this object and its receiver are destroyed, and a later signal cannot touch
    // freed events.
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

    // added is true for deviceAdded and false for deviceRemoved; controller is the pointer carried
    // by that signal.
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
    // The short retry delay keeps factory retries within the test timeouts. Clearing the log
    // leaves only lines written by the test itself.
    void SetUp() override
    {
        CollectionTest::SetUp();
        factory.setRetryDelay(20ms);
        log.clear();
    }

    // The list is built from *detector, so it is destroyed first. A null list makes the first
    // reset a no-op.
    void TearDown() override
    {
        list.reset();
        detector.reset();
        CollectionTest::TearDown();
    }

    // Calling this after injecting devices tests how the list takes over what the detector already
    // knows. The new list becomes DevicesList::instance().
    void makeList() { list = std::make_unique<DevicesList>(*detector); }

    // The list's own lines.
    std::vector<std::string> listLines() const { return linesOf("DevicesList"); }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    // Made when the fixture is constructed, before SetUp, so a test can inject devices before any
    // list exists.
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    std::unique_ptr<DevicesList> list;
};

// The list keeps the detector's order, so injecting heron before wren puts heron at index 0.
const LowEmulatedDeviceId heron = emulatedId("EmulatedLumo-Heron", "Heron", "a1");
const LowEmulatedDeviceId wren = emulatedId("EmulatedLumo-Wren", "Wren", "a2");

// Both devices exist before the list does. The list must take them over in detector order, and
// each construction must finish inside the constructor.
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

// Each injection or revocation must give exactly one announcement, and the removal must carry the
// same controller as the addition.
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

// A weak_ptr does not extend the lifetime, so it expires only once the list and everything the
// removal touched have let the controller go.
TEST_F(DevicesListTest, ReleasesItsShareOfARemovedController)
{
    makeList();
    detector->injectEmulatedDevice(heron);
    const std::weak_ptr<DeviceController> controller = list->getDeviceCtrl(heron.uid);
    ASSERT_FALSE(controller.expired());

    detector->revokeEmulatedDevice(heron);
    EXPECT_TRUE(controller.expired());
}

// A second connected() for an id already listed must announce the old controller's removal before
// the new one's addition. Afterwards the list must hold only the new controller.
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

// No controller is built for this id, so nothing is announced and nothing is listed; only the "not
// created" line shows the failure.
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

// removeDevice returns false for an id it does not hold, writes one line, and leaves the list and
// its signals untouched.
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

// wren is listed, so the lookups miss within a non-empty list. Across the three lookups only one
// line is written, at Debug.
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

// Destroying the list announces no removals, still releases the controllers, and clears the
// instance pointer.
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
    // The loudspeaker is connected and settled before the list exists, and the detector is not
    // told about it, so each test starts construction itself with connected().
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

    // The count covers lines since the last log.clear(), and the wait gives up after 30000 ms.
    bool constructionsDone(std::size_t count)
    {
        return waitFor(
            [&] { return linesContaining("Device construction is done").size() >= count; }, 30000);
    }

    // No construction is under way, and the loudspeaker is listed with a
    // ready controller or not at all.
    bool settled(bool listed) const
    {
        // A construction still under way has a child in the factory, so the state is not settled
        // yet.
        if (!factory.children().isEmpty())
            return false;
        const QList<DeviceControllerPtr> devices = list->devices();
        // When listed, only the first controller is checked, and it must report IsReady.
        return listed ? !devices.isEmpty() &&
                devices.front()->stateHandler()->state() == StateHandler::IsReady
                      : devices.isEmpty();
    }

    // Declared before id so that id's initializer can read speaker.id(). Member order decides
    // this.
    Loudspeaker speaker;
    const SomeLowDeviceId id{speaker.id()};
};

// Construction is asynchronous: right after connected() nothing is announced, and deviceAdded
// arrives only when the conversation ends.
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
    // Listed, its construction has ended of itself.
    settle();
    EXPECT_TRUE(linesContaining("Construction canceled").empty());
}

// What the detector says of the loudspeaker while a read of its
// identification waits for its answer, or what becomes of the list.
enum class Said { GoneForGood, GoneAndBack, ConnectedAgain, ListDestroyed };

// getter names the read held unanswered. said names what happens while it waits. inATry picks the
// held request within a retried construction.
struct WaitingReadCase
{
    const char* name;
    OcaMethod getter;
    Said said;
    // The read waits in a try made after the first construction failed in
    // it, rather than in the first construction.
    bool inATry = false;
    friend void PrintTo(const WaitingReadCase& c, std::ostream* os) { *os << c.name; }
};

// What the loudspeaker was asked by constructions and what was written above
// Debug, in any module, from a point on; the call ids left out.
struct Trace
{
    std::vector<OcaMethod> asked;
    std::vector<std::string> lines;
};

class ReportedWhileIdentified : public RealDevicesListTest,
                                public testing::WithParamInterface<WaitingReadCase>
{
protected:
    // While unanswered is true, the fake loudspeaker leaves the getter's requests without reply.
    void hold(bool unanswered)
    {
        const OcaMethod& getter = GetParam().getter;
        speaker.fake().setUnanswered(getter.oNo, getter.methodId, unanswered);
    }
    int asked() const
    {
        return speaker.commandsTo(GetParam().getter.oNo, GetParam().getter.methodId);
    }
    // The requests of the read a failed first construction makes.
    int askedByTheFirst() const
    {
        // A failed first construction sends the model description request
        // LoggedOcaCalls::MaxAttempts times and every other read once. A count above this shows
        // that a try has sent its own request.
        return GetParam().getter.methodId == getModelDescriptionMethod ? LoggedOcaCalls::MaxAttempts
                                                                       : 1;
    }
    std::size_t starts() const
    {
        return linesContaining("Start real device construction: ").size();
    }

    void startTrace()
    {
        // Waiting for every sent command to arrive means the baseline below counts them all, so
        // only later commands enter the trace.
        ASSERT_TRUE(speaker.device.waitUntilTheSentHaveArrived());
        log.clear();
        m_traceFrom = speaker.fake().receivedCommands().size();
    }
    // Waits until whatever was sent since the trace started has had its
    // answer or its timeout, twice over.
    Trace trace()
    {
        EXPECT_TRUE(speaker.device.waitPastTheCommandTimeout());
        EXPECT_TRUE(speaker.device.waitPastTheCommandTimeout());
        settle();
        Trace traced{constructionCommandsFrom(speaker, m_traceFrom), {}};
        // Call ids differ between constructions. Masking them as "Call-ID: #" lets the lines of
        // two constructions compare equal.
        const QRegularExpression callId(QStringLiteral("Call-ID: \\d+"));
        for (const std::string& line : log.messagesFrom(Logging::Info)) {
            traced.lines.push_back(QString::fromStdString(line)
                                       .replace(callId, QStringLiteral("Call-ID: #"))
                                       .toStdString());
        }
        return traced;
    }

private:
    int m_traceFrom = 0;
};

TEST_P(ReportedWhileIdentified, ListFollowsWhatTheDetectorSaidLast)
{
    const WaitingReadCase& c = GetParam();
    // Recorded before any construction, so the end of the test can check that an ended
    // construction let the wrapper go.
    const long wrapperHolders = speaker.wrapper().use_count();
    list->setRetryPauses({10ms, 10ms});
    QSignalSpy added(list.get(), &IDevicesList::deviceAdded);
    hold(true);
    connected();
    // For a try, the wait needs both a second start and more requests than the first construction
    // sent, so the held request is the try's own. Otherwise the first request is enough.
    if (c.inATry) {
        ASSERT_TRUE(waitFor([&] { return starts() >= 2 && asked() > askedByTheFirst(); }, 60000));
    } else {
        ASSERT_TRUE(waitFor([&] { return asked() >= 1; }, 30000));
    }
    // While the read waits, nothing can have been added yet.
    ASSERT_EQ(added.count(), 0);
    // The loudspeaker answers from now on; the read that waits never gets
    // its answer.
    hold(false);
    // Tracing starts once the read is released, so the trace holds only what follows the report.
    startTrace();

    switch (c.said) {
    case Said::GoneForGood:
        disconnected();
        break;
    case Said::GoneAndBack:
        disconnected();
        connected();
        break;
    case Said::ConnectedAgain:
        connected();
        break;
    case Said::ListDestroyed:
        list.reset();
        break;
    }
    // Only cases whose last report is connected should leave the loudspeaker listed.
    const bool listed = c.said == Said::GoneAndBack || c.said == Said::ConnectedAgain;

    // Every construction has ended.
    if (list) {
        ASSERT_TRUE(waitFor([&] { return settled(listed); }, 30000));
    } else {
        // With the list gone there is nothing to settle; its destruction must already have ended
        // the construction.
        EXPECT_TRUE(factory.children().isEmpty());
    }
    const Trace afterTheReport = trace();

    if (list) {
        EXPECT_EQ(list->devices().size(), listed ? 1 : 0);
        EXPECT_EQ(list->hasDevice(UidType::fromString("A1B2C3D4")), listed);
        // No try waiting for its pause.
        EXPECT_TRUE(list->findChildren<RereadSchedule*>().isEmpty());
    }
    EXPECT_EQ(added.count(), listed ? 1 : 0);
    // No further construction.
    EXPECT_EQ(starts(), listed ? 1U : 0U);
    if (!listed) {
        // The ended construction asked nothing more, wrote nothing above
        // Debug, and let the wrapper go.
        EXPECT_THAT(afterTheReport.asked, testing::IsEmpty());
        EXPECT_THAT(afterTheReport.lines, testing::IsEmpty());
        EXPECT_EQ(speaker.wrapper().use_count(), wrapperHolders);
        return;
    }

    // Only the new construction asked and wrote anything: as much as one
    // construction of the loudspeaker alone does.
    added.clear();
    disconnected();
    settle();
    startTrace();
    connected();
    ASSERT_TRUE(waitFor([&] { return settled(true); }, 30000));
    const Trace alone = trace();
    // Compared without order, because requests and lines may interleave differently between runs.
    EXPECT_THAT(afterTheReport.asked, testing::UnorderedElementsAreArray(alone.asked));
    EXPECT_THAT(afterTheReport.lines, testing::UnorderedElementsAreArray(alone.lines));
}

// The lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Read, ReportedWhileIdentified,
    testing::Values(
        WaitingReadCase{"ModelDescriptionGoneForGood", modelDescriptionRead, Said::GoneForGood},
        WaitingReadCase{"ModelDescriptionGoneAndBack", modelDescriptionRead, Said::GoneAndBack},
        WaitingReadCase{"ModelDescriptionConnectedAgain", modelDescriptionRead,
                        Said::ConnectedAgain},
        WaitingReadCase{"SerialNumberGoneForGood", serialNumberRead, Said::GoneForGood},
        WaitingReadCase{"SerialNumberGoneAndBack", serialNumberRead, Said::GoneAndBack},
        WaitingReadCase{"SerialNumberConnectedAgain", serialNumberRead, Said::ConnectedAgain},
        WaitingReadCase{"FirmwareVersionGoneForGood", firmwareVersionRead, Said::GoneForGood},
        WaitingReadCase{"FirmwareVersionGoneAndBack", firmwareVersionRead, Said::GoneAndBack},
        WaitingReadCase{"FirmwareVersionConnectedAgain", firmwareVersionRead, Said::ConnectedAgain},
        WaitingReadCase{"ModelDescriptionInATryGoneForGood", modelDescriptionRead,
                        Said::GoneForGood, true},
        WaitingReadCase{"ModelDescriptionInATryGoneAndBack", modelDescriptionRead,
                        Said::GoneAndBack, true},
        WaitingReadCase{"ModelDescriptionInATryConnectedAgain", modelDescriptionRead,
                        Said::ConnectedAgain, true},
        WaitingReadCase{"SerialNumberInATryGoneForGood", serialNumberRead, Said::GoneForGood, true},
        WaitingReadCase{"SerialNumberInATryGoneAndBack", serialNumberRead, Said::GoneAndBack, true},
        WaitingReadCase{"SerialNumberInATryConnectedAgain", serialNumberRead, Said::ConnectedAgain,
                        true},
        WaitingReadCase{"ModelDescriptionListDestroyed", modelDescriptionRead, Said::ListDestroyed},
        WaitingReadCase{"SerialNumberListDestroyed", serialNumberRead, Said::ListDestroyed},
        WaitingReadCase{"FirmwareVersionListDestroyed", firmwareVersionRead, Said::ListDestroyed},
        WaitingReadCase{"ModelDescriptionInATryListDestroyed", modelDescriptionRead,
                        Said::ListDestroyed, true},
        WaitingReadCase{"SerialNumberInATryListDestroyed", serialNumberRead, Said::ListDestroyed,
                        true}),
    [](const testing::TestParamInfo<WaitingReadCase>& info) { return info.param.name; });

// The first construction has failed in a read, and the loudspeaker is
// reported again before the list has handled that failure: the failure
// neither starts a try nor ends the new construction.
TEST_F(RealDevicesListTest, SupersededConstructionsFailureStartsNoTry)
{
    list->setRetryPauses({10ms, 10ms});
    QSignalSpy added(list.get(), &IDevicesList::deviceAdded);
    // Only the first serial number request is refused.
    int serialRequests = 0;
    // With list as the context, the connection ends when the list is destroyed. The &&
    // short-circuits, so serialRequests counts only serial number requests to the device manager.
    // The first one gets ParameterError, and any other command resets the status to a normal
    // reply.
    QObject::connect(&speaker.fake(), &FakeLoudspeaker::commandReceived, list.get(),
                     [&](const Ocp1::Command& command) {
                         const bool first = command.targetONo == FakeLoudspeaker::DeviceManager &&
                             command.methodId == getSerialNumberMethod && ++serialRequests == 1;
                         speaker.fake().setReplyStatus(
                             first ? std::optional<OcaStatus>(FakeLumoObjects::ParameterError)
                                   : std::nullopt);
                     });
    // The helper is given connected() as its action, and the wait below needs acted() to show that
    // it ran.
    const BeforeFinishIsHandled<DeviceControllerPtr> reportedAgain(
        [&] { connected(); }, BeforeFinishIsHandled<DeviceControllerPtr>::CanceledOnly);
    connected();

    ASSERT_TRUE(waitFor([&] { return reportedAgain.acted() && settled(true); }, 30000));
    ASSERT_TRUE(speaker.device.waitPastTheCommandTimeout());
    settle();
    // At least the refused request and one from the new construction.
    EXPECT_GE(serialRequests, 2);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(list->devices().size(), 1);
    EXPECT_EQ(linesContaining("Start real device construction: ").size(), 2U);
    EXPECT_TRUE(linesContaining("Device controller not created for device ID").empty());
    // Exactly one construction result must be dropped, and dropping it must not count as a failure
    // or schedule a reread.
    EXPECT_THAT(linesContaining("Result of an ended construction dropped"), testing::SizeIs(1));
    EXPECT_TRUE(list->findChildren<RereadSchedule*>().isEmpty());
}

// The list is destroyed while the first construction is still waiting on the loudspeaker.
TEST_F(RealDevicesListTest, DestructionWhilePendingEndsTheConstruction)
{
    connected();
    QSignalSpy added(list.get(), &IDevicesList::deviceAdded);
    list.reset();
    // Destruction must remove the pending construction from the factory at once, not after its
    // requests time out.
    EXPECT_TRUE(factory.children().isEmpty());

    ASSERT_TRUE(speaker.device.waitPastTheCommandTimeout());
    settle();
    EXPECT_EQ(added.count(), 0);
    // After the command timeout has passed, no feature has been created and no construction has
    // reported done.
    EXPECT_TRUE(kinds.created.isEmpty());
    EXPECT_TRUE(linesContaining("Device construction is done").empty());
}

} // namespace
