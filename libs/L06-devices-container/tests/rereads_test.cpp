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

class RereadTest : public ListedLoudspeakersTest
{
protected:
    void SetUp() override
    {
        ListedLoudspeakersTest::SetUp();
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
            // One attempt per read; the watchdog leaves the other reads,
            // queued together, time to be answered on a loaded machine.
            SubcontrollerBase::FetchTimings timings;
            timings.watchdog = 1000ms;
            timings.retries = 0;
            controller->modeController()->bpSubcontroller()->crossModeFunctions()->setFetchTimings(
                timings);
            controller->initialAudioSystemSubcontroller();
        }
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
};

TEST_F(RereadTest, ListedLoudspeakerTurnsReadyOnceItAnswers)
{
    const DeviceControllerPtr controller = controllerOf(0);
    ASSERT_TRUE(controller);
    // A second try follows only a first that failed.
    ASSERT_TRUE(waitFor([this] { return triesOf(0) >= 2; }, 30000));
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
    EXPECT_NE(controllerOf(1)->stateHandler()->state(), StateHandler::IsReady);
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

    // Meanwhile the other one is tried three times more.
    const std::size_t othersTries = triesOf(1);
    ASSERT_TRUE(waitFor([&] { return triesOf(1) >= othersTries + 3; }, 30000));
    EXPECT_EQ(triesOf(0), tries);
    // One attempt per read: the first and those of the tries made before.
    settle();
    EXPECT_LE(inputReads(0), int(tries) + 1);
    EXPECT_EQ(gone->stateHandler()->state(), StateHandler::InitializingError);
}

INSTANTIATE_TEST_SUITE_P(Reported, LeftTheList,
                         testing::Values(LeaveCase{"Withdrawn", false}, LeaveCase{"Missing", true}),
                         [](const testing::TestParamInfo<LeaveCase>& info) {
                             return info.param.name;
                         });

} // namespace
