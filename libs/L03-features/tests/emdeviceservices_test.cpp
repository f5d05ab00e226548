/*
 * Checks the emulated device-services feature. Reset and reboot are still confirmed as true after
 * their delay even once the feature is gone, and they are logged in call order. The fixture counts
 * every firmware state, progress and date signal in one counter. A firmware update stays pending
 * at zero progress and ends false after its delay, with no signal and no log line. The update is
 * canceled if the feature is destroyed first. The firmware date is the day the object was created.
 */
#include "emulatedtest.h"

#include <L03-features/emulated/emdeviceservices.h>

#include <QDate>

using namespace emulated_test;
using namespace EmDeviceFeatures;
using testing::ElementsAre;

namespace {

class EmDeviceServicesTest : public EmulatedTest
{
protected:
    // Each of the three report signals adds to the same counter, so a test can check that none of
    // them fired.
    std::shared_ptr<EmDeviceServices> make()
    {
        auto services = std::make_shared<EmDeviceServices>(nullptr, uid, nullptr);
        services->setRandomSource(&immediateDraw);
        QObject::connect(services.get(), &EmDeviceServices::fwUpdateStateChanged, services.get(),
                         [this] { ++reports; });
        QObject::connect(services.get(), &EmDeviceServices::fwUpdateProgressChanged, services.get(),
                         [this] { ++reports; });
        QObject::connect(services.get(), &EmDeviceServices::fwDateChanged, services.get(),
                         [this] { ++reports; });
        return services;
    }

    int reports = 0;
};

TEST_F(EmDeviceServicesTest, CommandsConfirmedAfterTheDelayEvenWhenTheFeatureHasGone)
{
    auto services = make();
    QElapsedTimer clock;
    clock.start();
    // Both commands start before the only owner is released. Their futures must still finish with
    // true.
    QFuture<bool> commands[] = {services->reset(), services->reboot()};
    services.reset();
    for (QFuture<bool>& command : commands)
        EXPECT_FALSE(command.isFinished());
    for (QFuture<bool>& command : commands) {
        ASSERT_TRUE(waitForFinished(command));
        EXPECT_TRUE(command.result());
    }
    // A timed future's timer is a coarse one, which may fire 5% early, and
    // the clock counts whole milliseconds.
    EXPECT_GE(clock.elapsed(), 189);
    // Both commands log to the factory-reset category, reset first.
    EXPECT_THAT(lines("DF_FactoryReset", Logging::Verb),
                ElementsAre("Command: Factory reset", "Command: reboot"));
    // Nothing of the loudspeaker is stored.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(EmDeviceServicesTest, FirmwareUpdateFailsAfterItsDelay)
{
    const auto services = make();
    QElapsedTimer clock;
    clock.start();
    QFuture<bool> update = services->performFwUpdate();
    EXPECT_FALSE(update.isFinished());
    EXPECT_EQ(services->fwUpdateState(), DeviceFeatures::IDeviceServices::UpdatePending);
    EXPECT_EQ(services->fwUpdateProgress(), 0.0);
    ASSERT_TRUE(waitForFinished(update));
    // The lower bound uses the same early-timer allowance as the commands, applied to the longer
    // update delay.
    EXPECT_GE(clock.elapsed(), 379);
    ASSERT_FALSE(update.isCanceled());
    EXPECT_FALSE(update.result());
    // A failed update leaves the state and the progress exactly as they were when it started.
    EXPECT_EQ(services->fwUpdateState(), DeviceFeatures::IDeviceServices::UpdatePending);
    EXPECT_EQ(services->fwUpdateProgress(), 0.0);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(EmDeviceServicesTest, FirmwareUpdateCanceledWhenTheFeatureGoesFirst)
{
    auto services = make();
    QFuture<bool> update = services->performFwUpdate();
    services.reset();
    ASSERT_TRUE(waitForFinished(update));
    EXPECT_TRUE(update.isCanceled());
}

TEST_F(EmDeviceServicesTest, FirmwareDateOfCreation)
{
    // The date is read on both sides of construction, so a test run that crosses midnight still
    // passes.
    const QDate before = QDate::currentDate();
    const auto services = make();
    const QDate after = QDate::currentDate();
    const QDate date = services->getFwDate().result();
    EXPECT_TRUE(date == before || date == after);
    // Reconnecting emits none of the counted signals.
    services->reconnectToDevice();
    EXPECT_EQ(services->names(), QStringList({"IDeviceServices", "EmDeviceServices"}));
    EXPECT_EQ(reports, 0);
}

} // namespace
