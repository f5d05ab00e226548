// Ten loudspeakers on a link that loses datagrams each way, found by the
// detector and built by the real factory into the device list: every one
// that answers must come online, whatever the loss costs in time.

#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

namespace {

using namespace devices_test;

constexpr int loudspeakerCount = 10;

struct LossCase
{
    const char* name;
    double loss; // each way
    quint32 seed;
    friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class LossyNetworkTest : public ListedLoudspeakersTest, public testing::WithParamInterface<LossCase>
{
protected:
    void SetUp() override
    {
        ListedLoudspeakersTest::SetUp();
        factory.setRetryDelay(20ms);
        for (int i = 0; i < loudspeakerCount; ++i) {
            auto speaker = std::make_unique<Loudspeaker>();
            speaker->identify(serialNumber(i), QStringLiteral("Heron"));
            ASSERT_TRUE(speaker->connect());
            speakers.push_back(std::move(speaker));
        }
        // The test loudspeakers send each command once; on a lossy link the
        // application's own resends are part of what is tried.
        qunsetenv(oca::RetryContext::retryAttemptsVariable);
        settle();
        list = std::make_unique<DevicesList>(*detector);
        log.clear();
    }

    static QString serialNumber(int i)
    {
        return QStringLiteral("A1B2C3%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    }

    bool allReady() const
    {
        const QList<DeviceControllerPtr> devices = list->devices();
        if (devices.size() != loudspeakerCount)
            return false;
        for (const DeviceControllerPtr& device : devices) {
            if (device->stateHandler()->state() != StateHandler::IsReady)
                return false;
        }
        return true;
    }
};

TEST_P(LossyNetworkTest, EveryAnsweringLoudspeakerBecomesReadyAndJoins)
{
    for (int i = 0; i < loudspeakerCount; ++i) {
        Loudspeaker& speaker = *speakers.at(std::size_t(i));
        speaker.fake().setLoss(GetParam().loss, GetParam().seed * 1000 + quint32(i));
        Q_EMIT detector->connected(SomeLowDeviceId(
            speaker.id(QStringLiteral("Lumo-Heron-%1").arg(i + 1, 2, 10, QLatin1Char('0')))));
    }

    EXPECT_TRUE(waitFor([this] { return allReady(); }, 180000));
    for (int i = 0; i < loudspeakerCount; ++i) {
        SCOPED_TRACE(serialNumber(i).toStdString());
        EXPECT_TRUE(list->hasDevice(UidType::fromString(serialNumber(i))));
    }
    for (const DeviceControllerPtr& device : list->devices())
        EXPECT_EQ(device->stateHandler()->state(), StateHandler::IsReady);
}

INSTANTIATE_TEST_SUITE_P(
    Loss, LossyNetworkTest,
    testing::Values(LossCase{"none", 0.0, 1}, LossCase{"twentyPercentSeed1", 0.2, 1},
                    LossCase{"twentyPercentSeed2", 0.2, 2}, LossCase{"twentyPercentSeed3", 0.2, 3}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

} // namespace
