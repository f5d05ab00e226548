/*
 * Tests the device-information feature against the fake loudspeaker. The MAC is answered at once
 * with a fixed text and no logged call. Model, serial number and friendly name are read through
 * logged calls, a name can be written, and identify can be triggered. Notifications for reverse
 * identify and the friendly name are relayed as signals after their log lines. resultOf waits for
 * a future and records a failure if it ends canceled.
 */
#include "featuretest.h"

#include <L03-features/DeviceFeatures/deviceinfo.h>

#include <QSignalSpy>

using namespace feature_test;
using DeviceFeatures::DeviceInfo;
using testing::ElementsAre;
using Fake = FakeLumoObjects;

namespace {

using DeviceInfoTest = FeatureTest<DeviceInfo>;

// Waits, then checks that the future was not canceled. On cancellation it returns a
// default-constructed T, because a canceled future holds no result to read.
template <typename T>
T resultOf(const QFuture<T>& future)
{
    EXPECT_TRUE(waitForFinished(future));
    EXPECT_FALSE(future.isCanceled());
    return future.isCanceled() ? T() : future.result();
}

TEST_F(DeviceInfoTest, NamesAndClass)
{
    EXPECT_EQ(DeviceInfo::GetNames(),
              (QStringList{QStringLiteral("IDeviceInfo"), QStringLiteral("DeviceInfo")}));
    EXPECT_EQ(feature->names(), DeviceInfo::GetNames());
    EXPECT_STREQ(DeviceInfo::staticMetaObject.className(), "DeviceFeatures::DeviceInfo");
}

// getMac finishes before it returns and logs only its command line. It still uses exactly one call
// id, so the next id moves on by one.
TEST_F(DeviceInfoTest, MacAtOnceWithoutCallId)
{
    const LoggedOcaCalls::CallId before = LoggedOcaCalls::getNextCallId();
    const QFuture<QString> future = feature->getMac();
    const LoggedOcaCalls::CallId after = LoggedOcaCalls::getNextCallId();

    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), QStringLiteral("00:00:00:00:00:00"));
    EXPECT_EQ(after, before + 1);
    EXPECT_THAT(log.messages(), ElementsAre("Command: Get device mac"));
    EXPECT_THAT(log.modules(), ElementsAre("DF_DeviceInfo"));
}

// The test checks the five-line shape and all lines but the result line at index 2. The future
// itself yields only the model text.
TEST_F(DeviceInfoTest, ModelTextAloneOfTheDescription)
{
    const LoggedOcaCalls::CallId id = nextCallId();
    EXPECT_EQ(resultOf(feature->getModelName()), QStringLiteral("Lumo 5"));
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.at(0), "Command: Get device model");
    EXPECT_EQ(lines.at(1), callLine(id, "getModelDescription() call"));
    EXPECT_EQ(lines.at(3), "Command: Get device model. Reply got from oca lib");
    EXPECT_EQ(lines.at(4), "... going to return result");
}

// Unlike the other reads, the serial number's return line ends with the value, quoted.
TEST_F(DeviceInfoTest, SerialNumberEndsItsSuccessLine)
{
    const LoggedOcaCalls::CallId id = nextCallId();
    EXPECT_EQ(resultOf(feature->getSerialNumber()), QStringLiteral("LM5-000123"));
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get serial name",
                            callLine(id, "getDeviceSerialNumber() call"),
                            callLine(id,
                                     "getDeviceSerialNumber() finished with result: "
                                     "\"LM5-000123\""),
                            "Command: Get serial name. Reply got from oca lib",
                            "... going to return result: \"LM5-000123\""));
}

// A non-ASCII name comes back intact through the read.
TEST_F(DeviceInfoTest, FriendlyNameRead)
{
    device.lumo().setText(Fake::FriendlyName, QStringLiteral("Küche"));
    EXPECT_EQ(resultOf(feature->getDeviceName()), QStringLiteral("Küche"));
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.at(0), "Command: Get device name");
    EXPECT_EQ(lines.at(3), "Command: Get device name. Reply got from oca lib");
    EXPECT_EQ(lines.at(4), "... going to return result");
}

TEST_F(DeviceInfoTest, EmptyNameWritten)
{
    // Starts from a non-empty name, so writing an empty QString visibly clears it. The log shows
    // the empty argument as a pair of quotes.
    device.lumo().setText(Fake::FriendlyName, QStringLiteral("Studio Left"));
    const LoggedOcaCalls::CallId id = nextCallId();
    EXPECT_TRUE(resultOf(feature->setDeviceName(QString())));
    EXPECT_EQ(device.lumo().text(Fake::FriendlyName), QString());
    EXPECT_THAT(linesWithoutNotifications(),
                ElementsAre("Command: set device name", callLine(id, "setFriendlyName(\"\") call"),
                            callLine(id, "setFriendlyName(\"\") finished with result: success"),
                            "Command: Set device name. Reply got from oca lib",
                            "... going to return result"));
}

// The most recent trigger recorded by the fake must target the identify object.
TEST_F(DeviceInfoTest, IdentifyTriggered)
{
    EXPECT_TRUE(resultOf(feature->triggerIdentify()));
    const QList<Fake::Trigger> triggers = device.lumo().triggers();
    ASSERT_FALSE(triggers.isEmpty());
    EXPECT_EQ(triggers.constLast().object, Fake::IdentifyTrigger);
    EXPECT_EQ(log.messages().at(0), "Command: Identify device");
    EXPECT_EQ(log.messages().at(3), "Command: Identify device. Reply got from oca lib");
}

class IdentifyNotification : public DeviceInfoTest,
                             public testing::WithParamInterface<std::pair<qint64, bool>>
{};

// Only the value 1 is relayed as true. The other values, including the non-zero 2 and -1, are
// relayed as false.
TEST_P(IdentifyNotification, OnlyOneMeansIdentifying)
{
    ASSERT_TRUE(
        waitFor([&] { return device.fake().subscribedObjects().contains(Fake::ReverseIdentify); }));
    QSignalSpy spy(feature.get(), &DeviceFeatures::IDeviceInfo::reverseIdentifyChanged);
    // Cleared after the subscription, so the two lines counted belong to this notification.
    log.clear();

    device.lumo().changeValue(Fake::ReverseIdentify, GetParam().first);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toBool(), GetParam().second);
    // Each notification writes exactly two lines: the call line naming reverseIdentifyChanged,
    // then the feature's own line.
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_TRUE(contains(log.messages().at(0), "; reverseIdentifyChanged("));
    EXPECT_EQ(log.messages().at(1), "Notification: reverse identify changed");
}

INSTANTIATE_TEST_SUITE_P(Bytes, IdentifyNotification,
                         testing::Values(std::make_pair(qint64(1), true),
                                         std::make_pair(qint64(0), false),
                                         std::make_pair(qint64(2), false),
                                         std::make_pair(qint64(-1), false)));

// The name signal fires after both the notification call line and the feature's line are logged,
// with the new text as its argument.
TEST_F(DeviceInfoTest, NameNotificationRelayed)
{
    ASSERT_TRUE(
        waitFor([&] { return device.fake().subscribedObjects().contains(Fake::FriendlyName); }));
    std::vector<std::string> linesAtEmission;
    QStringList names;
    QObject::connect(feature.get(), &DeviceFeatures::IDeviceInfo::deviceNameChanged,
                     [&](const QString& name) {
                         names.append(name);
                         linesAtEmission = log.messages();
                     });
    log.clear();
    // The id is taken before the change, so notificationLine can predict the id of the
    // notification's call line.
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeText(Fake::FriendlyName, QStringLiteral("Desk"));
    ASSERT_TRUE(waitFor([&] { return !names.isEmpty(); }));
    EXPECT_EQ(names, QStringList{QStringLiteral("Desk")});
    EXPECT_THAT(linesAtEmission,
                ElementsAre(notificationLine(id, "friendlyNameChanged(\"Desk\")"),
                            "Notification: friendly name changed"));
}

} // namespace
