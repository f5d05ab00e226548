// Two loudspeakers found by the detector and built by the real factory into
// the device list, each leaving its selected input unanswered for longer
// than the read's whole budget once the system has started its modes: one
// that stays listed is read again until it answers and turns ready, one that
// leaves the list is not read again, whoever still holds its controller.

#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

namespace {

using namespace devices_test;

class RereadTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        factory.setRetryDelay(20ms);
        for (int i = 0; i < 2; ++i) {
            auto speaker = std::make_unique<Loudspeaker>();
            speaker->identify(QStringLiteral("A1B2C3E%1").arg(i), QStringLiteral("Heron"));
            ASSERT_TRUE(speaker->connect());
            speaker->fake().setUnanswered(FakeLumoObjects::SelectedInput, inputGetter(*speaker),
                                          true);
            speakers.push_back(std::move(speaker));
        }
        settle();
        list = std::make_unique<DevicesList>(*detector);
        for (int i = 0; i < 2; ++i)
            Q_EMIT detector->connected(idOf(i));
        ASSERT_TRUE(waitFor([this] { return readyCount() == 2; }, 30000));

        for (const DeviceControllerPtr& controller : list->devices()) {
            controller->setRereadPauses({20ms, 80ms});
            SubcontrollerBase::FetchTimings timings;
            timings.watchdog = 200ms;
            timings.retryDelay = 10ms;
            timings.retries = 1;
            controller->modeController()->bpSubcontroller()->crossModeFunctions()->setFetchTimings(
                timings);
            controller->initialAudioSystemSubcontroller();
        }
    }

    void TearDown() override
    {
        list.reset();
        detector.reset();
        speakers.clear();
        CollectionTest::TearDown();
    }

    static OcaMethodID inputGetter(Loudspeaker& speaker)
    {
        return speaker.device.lumo().scalar(FakeLumoObjects::SelectedInput).getter;
    }

    static QString nameOf(int i) { return QStringLiteral("Lumo-Heron-0%1").arg(i + 1); }

    SomeLowDeviceId idOf(int i) const
    {
        return SomeLowDeviceId(speakers.at(std::size_t(i))->id(nameOf(i)));
    }

    int readyCount() const
    {
        int ready = 0;
        for (const DeviceControllerPtr& device : list->devices())
            ready += device->stateHandler()->state() == StateHandler::IsReady ? 1 : 0;
        return ready;
    }

    DeviceControllerPtr controllerOf(int i) const
    {
        return list->getDeviceCtrl(UidType::fromString(QStringLiteral("A1B2C3E%1").arg(i)));
    }

    // The controller's lines of loudspeaker i that contain part.
    std::size_t linesOfSpeaker(int i, const std::string& part) const
    {
        const std::string device = "Device \"" + nameOf(i).toStdString() + "\": ";
        std::size_t count = 0;
        for (const std::string& line : linesOf("DeviceController")) {
            if (contains(line, device) && contains(line, part))
                ++count;
        }
        return count;
    }

    std::size_t triesOf(int i) const { return linesOfSpeaker(i, "reading again what failed"); }

    int inputReads(int i) const
    {
        Loudspeaker& speaker = *speakers.at(std::size_t(i));
        return speaker.commandsTo(FakeLumoObjects::SelectedInput, inputGetter(speaker));
    }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
    std::vector<std::unique_ptr<Loudspeaker>> speakers;
    std::unique_ptr<DevicesList> list;
};

TEST_F(RereadTest, ListedLoudspeakerTurnsReadyOnceItAnswers)
{
    const DeviceControllerPtr controller = controllerOf(0);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitFor([&] { return linesOfSpeaker(0, "reading error!") >= 2; }, 30000));
    EXPECT_EQ(controller->stateHandler()->state(), StateHandler::InitializingError);

    speakers.at(0)->fake().setUnanswered(FakeLumoObjects::SelectedInput,
                                         inputGetter(*speakers.at(0)), false);
    ASSERT_TRUE(waitFor(
        [&] { return controller->stateHandler()->state() == StateHandler::IsReady; }, 30000));
    EXPECT_TRUE(controller->modeController()->subcontrollerIsReady());
    // The same controller, still listed: nothing was built again.
    EXPECT_EQ(controllerOf(0), controller);
    EXPECT_EQ(list->devices().size(), 2);
    EXPECT_EQ(linesContaining("Start real device construction: ").size(), 2U);
    EXPECT_EQ(controllerOf(1)->stateHandler()->state(), StateHandler::InitializingError);
}

struct LeaveCase
{
    const char* name;
    bool silent; // the loudspeaker stops answering before it is reported gone
    friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class LeftTheList : public RereadTest, public testing::WithParamInterface<LeaveCase>
{};

TEST_P(LeftTheList, NotReadAgain)
{
    // Held on, as a list model or an update in progress may hold it.
    const DeviceControllerPtr gone = controllerOf(0);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(waitFor([this] { return triesOf(0) >= 1; }, 30000));

    if (GetParam().silent)
        speakers.at(0)->fake().setSilent(true);
    Q_EMIT detector->disconnected(idOf(0));
    ASSERT_FALSE(controllerOf(0));
    const std::size_t tries = triesOf(0);

    // The other one is tried twice more, by when a try of the first that
    // ran at its removal has ended; then twice more again.
    const std::size_t othersTries = triesOf(1);
    ASSERT_TRUE(waitFor([&] { return triesOf(1) >= othersTries + 2; }, 30000));
    const int reads = inputReads(0);
    ASSERT_TRUE(waitFor([&] { return triesOf(1) >= othersTries + 4; }, 30000));
    EXPECT_EQ(triesOf(0), tries);
    EXPECT_EQ(inputReads(0), reads);
    EXPECT_EQ(gone->stateHandler()->state(), StateHandler::InitializingError);
}

INSTANTIATE_TEST_SUITE_P(Reported, LeftTheList,
                         testing::Values(LeaveCase{"Withdrawn", false}, LeaveCase{"Missing", true}),
                         [](const testing::TestParamInfo<LeaveCase>& info) {
                             return info.param.name;
                         });

} // namespace
