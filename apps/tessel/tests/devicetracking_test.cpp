// Device tracking over the controllers of emulated loudspeakers, with the
// analytics kit recording what it would send.

#include "devicetracking.h"

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/modecontroller.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>

#include <L03-features/emulated/embiquadssettings.h>
#include <L03-features/emulated/embpeq.h>
#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/emdeviceinfo.h>
#include <L03-features/emulated/emdeviceservices.h>
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsettings.h>
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emvoicing.h>

#include <L02-features-base/transportfeaturepool.h>

#include <common/analytics.h>
#include <common/analyticssettings.h>

#include <analytics-kit/countly.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/settingsfolder.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gmock/gmock.h>

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using tessel_test::waitFor;

// Tests velt::DeviceTracking, which follows the rows of a QStandardItemModel carrying a device
// controller and a uid. It keeps one record per tracked loudspeaker, emits deviceAdded and
// deviceRemoved, and sends a device_added analytics event. Each test builds emulated loudspeakers
// from their features, appends rows under the two custom roles and checks the calls recorded by
// the analytics kit and the log lines of the DeviceTracking module. velt::sendUsageSummary is
// checked too: it turns the tracked records into custom user details.
constexpr int controllerRole = Qt::UserRole + 1;
constexpr int uidRole = Qt::UserRole + 2;

// Pads the number to 32 decimal digits with leading zeros, so 1 becomes thirty-one zeros followed
// by "1".
UidType uidOf(int number)
{
    return UidType::fromString(QStringLiteral("%1").arg(number, 32, 10, QLatin1Char('0')));
}

// An emulated loudspeaker built directly on its features, answering at once.
DeviceControllerPtr makeLoudspeaker(const UidType& uid, const QString& modelName)
{
    // The lambda pins each feature's random source to zero before pooling it, and returns the
    // feature so a setter can be chained, as the device info does for the model name.
    auto pool = std::make_shared<TransportFeaturePool>();
    auto add = [&](auto feature) {
        feature->setRandomSource([] { return quint64(0); });
        pool->addFeature(feature);
        return feature;
    };
    using namespace EmDeviceFeatures;
    // A null settings pointer, handed to every feature.
    const std::shared_ptr<EmSettings> none;
    add(std::make_shared<EmBiquadsSettings>(nullptr, uid, none));
    add(std::make_shared<EmBPEQ>(nullptr, uid, none));
    add(std::make_shared<EmDelay>(nullptr, uid, none));
    add(std::make_shared<EmDeviceInfo>(nullptr, uid, none))->setModelName(modelName);
    add(std::make_shared<EmDeviceServices>(nullptr, uid, none));
    add(std::make_shared<EmInputGain>(nullptr, uid, none));
    add(std::make_shared<EmInputSelection>(nullptr, uid, none));
    add(std::make_shared<EmOutputMode>(nullptr, uid, none));
    add(std::make_shared<EmSleep>(nullptr, uid, none));
    add(std::make_shared<EmVoicing>(nullptr, uid, none));

    DeviceControllerInfo info;
    info.uid = uid;
    info.codename = modelName;
    info.canonicalName = QStringLiteral("EmulatedLumo-") + uid.toString();
    // Gives the controller an EQ range of 20 to 20000 and marks it as not needing a firmware
    // update.
    info.config = QJsonObject{{"EQMinFreq", 20}, {"EQMaxFreq", 20000}, {"needsFwUpdate", false}};
    auto controller = std::make_shared<DeviceController>(info, pool);
    // The second wait runs only if the first succeeded. EXPECT rather than ASSERT lets the
    // controller be returned even on a timeout, so the calling test reports its own failures.
    const bool fetched = waitFor([&] { return controller->commonSettings()->initialized(); }) &&
        waitFor([&] { return controller->modeController()->input().isValid(); });
    EXPECT_TRUE(fetched);
    return controller;
}

// Fixture sharing one model, fresh analytics objects per test, and the process-wide analytics kit
// and log capture.
class DeviceTrackingTest : public testing::Test
{
protected:
    // Runs once per suite, so every QSettings write below lands in a temporary folder.
    static void SetUpTestSuite() { tessel_test::useTemporarySettingsFolder(); }

    void SetUp() override
    {
        // Each test starts from empty settings with consent given; a test that needs it withdrawn
        // calls setConsent(false) itself.
        QSettings().clear();
        setConsent(true);
        // Rows are read under these role names, "devController" for the controller and "uid" for
        // its id.
        model.setItemRoleNames({{controllerRole, "devController"}, {uidRole, "uid"}});
        analyticsSettings = std::make_unique<velt::AnalyticsSettings>();
        analytics = std::make_unique<velt::Analytics>("1.1.1.2452");
        // The tests read the kit's record after an action. Calling setRecording(true) again
        // mid-test starts that record afresh, and later checks rely on this.
        kit.setRecording(true);
        log.clear();
    }

    void TearDown() override
    {
        // Recording stops first. The analytics objects are then destroyed in reverse order of
        // creation.
        kit.setRecording(false);
        analytics.reset();
        analyticsSettings.reset();
    }

    static void setConsent(bool given)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Analytics/enabled"), given);
        // Flushes the value at once, not at the QSettings object's destruction.
        settings.sync();
    }

    void appendRow(const DeviceControllerPtr& controller, const UidType& uid)
    {
        auto* item = new QStandardItem;
        // A null controller leaves the row with no data under controllerRole; the uid is always
        // set.
        if (controller)
            item->setData(QVariant::fromValue(controller), controllerRole);
        item->setData(QVariant::fromValue(uid), uidRole);
        model.appendRow(item);
    }

    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> matching;
        for (const std::string& call : kit.recordedCalls()) {
            // rfind at position 0 is a starts-with test; matches keep the kit's recorded order.
            if (call.rfind(prefix, 0) == 0)
                matching.push_back(call);
        }
        return matching;
    }

    std::vector<std::string> trackingLines() const
    {
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto modules = log.modules();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // The captured messages and modules are parallel lists, so index i pairs a message
            // with its module.
            if (modules[i] == "DeviceTracking")
                lines.push_back(messages[i]);
        }
        return lines;
    }

    QStandardItemModel model;
    std::unique_ptr<velt::AnalyticsSettings> analyticsSettings;
    std::unique_ptr<velt::Analytics> analytics;
    // A singleton shared by every test, hence the recording toggled in SetUp and TearDown.
    cly::Countly& kit = cly::Countly::getInstance();
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

TEST_F(DeviceTrackingTest, followsInsertedAndRemovedRows)
{
    const DeviceControllerPtr heron = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    appendRow(heron, uidOf(1));
    // The tracker is built after Heron's row exists, so it must pick up existing rows. The spies
    // are attached only afterwards and miss that addition.
    velt::DeviceTracking tracking(model);
    QSignalSpy added(&tracking, &velt::DeviceTracking::deviceAdded);
    QSignalSpy removed(&tracking, &velt::DeviceTracking::deviceRemoved);
    ASSERT_EQ(tracking.devices().size(), 1);
    EXPECT_EQ(tracking.devices().front().modelName, QStringLiteral("Heron"));

    const DeviceControllerPtr finch = makeLoudspeaker(uidOf(2), QStringLiteral("Finch"));
    appendRow(finch, uidOf(2));
    ASSERT_EQ(added.size(), 1);
    // The first argument of the first emission is the added uid.
    EXPECT_EQ(added.front().front().toString(), uidOf(2).toString());
    EXPECT_EQ(tracking.devices().size(), 2);

    // Row 0 holds Heron, so its uid is the one reported removed.
    model.removeRow(0);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.front().front().toString(), uidOf(1).toString());
    ASSERT_EQ(tracking.devices().size(), 1);
    EXPECT_EQ(tracking.devices().front().modelName, QStringLiteral("Finch"));

    // Back again after its row was removed: tracked and announced anew.
    appendRow(heron, uidOf(1));
    EXPECT_EQ(added.size(), 2);
    // Three events: Heron found at construction, Finch appended, Heron appended again.
    EXPECT_EQ(calls("addEvent({\"count\":1,\"dur\":0.0,\"key\":\"device_added\"").size(), 3u);
}

TEST_F(DeviceTrackingTest, aSecondRowOfATrackedUidIsIgnored)
{
    const DeviceControllerPtr heron = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    velt::DeviceTracking tracking(model);
    appendRow(heron, uidOf(1));
    // Same uid twice: only the first row yields a record and a log line.
    appendRow(heron, uidOf(1));
    EXPECT_EQ(tracking.devices().size(), 1);
    EXPECT_EQ(trackingLines().size(), 1u);
}

TEST_F(DeviceTrackingTest, sendsTheAddedEventWithModelAndInput)
{
    const DeviceControllerPtr heron = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    velt::DeviceTracking tracking(model);
    appendRow(heron, uidOf(1));

    const std::vector<std::string> events = calls("addEvent(");
    ASSERT_EQ(events.size(), 1u);
    // The emulated loudspeaker's default input is reported as XLR. The event has count 1 and sum
    // 1.
    EXPECT_THAT(events.front(),
                AllOf(HasSubstr("\"key\":\"device_added\""), HasSubstr("\"device_input\":\"XLR\""),
                      HasSubstr("\"device_model\":\"Heron\""), HasSubstr("\"count\":1"),
                      HasSubstr("\"sum\":1")));
    EXPECT_THAT(trackingLines(),
                ElementsAre("Device tracking added for \"" + uidOf(1).toString().toStdString() +
                            "\" (\"Heron\")"));
}

TEST_F(DeviceTrackingTest, loudspeakerWithoutModelNameIsQuestionMark)
{
    // An empty model name is recorded as "?", and that name carries into the summary's setup
    // string.
    const DeviceControllerPtr unnamed = makeLoudspeaker(uidOf(3), QString());
    velt::DeviceTracking tracking(model);
    appendRow(unnamed, uidOf(3));
    ASSERT_EQ(tracking.devices().size(), 1);
    EXPECT_EQ(tracking.devices().front().modelName, QStringLiteral("?"));

    // The second argument is the device count to report, not derived from the records.
    velt::sendUsageSummary(tracking.devices(), 1, QStringLiteral("Backplate"));
    EXPECT_THAT(
        calls("setCustomUserDetails("),
        ElementsAre(HasSubstr("{\"device_1\":\"?\"}"), HasSubstr("\"system_setup\":\"?\"")));
}

TEST_F(DeviceTrackingTest, rowWithoutControllerIsNotTracked)
{
    velt::DeviceTracking tracking(model);
    // Without a controller the row gives no record and no event.
    appendRow(nullptr, uidOf(4));
    EXPECT_TRUE(tracking.devices().isEmpty());
    EXPECT_THAT(calls("addEvent("), IsEmpty());
}

TEST_F(DeviceTrackingTest, inputChangeMovesTheLoudspeakerFromRcaToXlr)
{
    const DeviceControllerPtr heron = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    ModeController* mode = heron->modeController();
    // Input 1 is set before tracking starts, so the added event reports RCA.
    ASSERT_TRUE(tessel_test::waitForFinished(mode->setInput(1)));
    ASSERT_EQ(mode->input().toInt(), 1);

    velt::DeviceTracking tracking(model);
    appendRow(heron, uidOf(1));
    ASSERT_EQ(tracking.devices().front().input, 1);
    EXPECT_THAT(calls("addEvent({\"count\":1,\"dur\":0.0,\"key\":\"device_added\""),
                ElementsAre(HasSubstr("\"device_input\":\"RCA\"")));

    // Restarts the record so the check below sees only calls made after the input change.
    kit.setRecording(true);
    ASSERT_TRUE(tessel_test::waitForFinished(mode->setInput(0)));
    // The record follows the input change to 0 (XLR), which the summary below then counts.
    ASSERT_TRUE(waitFor([&] { return tracking.devices().front().input == 0; }));
    // The tracker itself sends nothing for it.
    for (const std::string& event : calls("addEvent("))
        EXPECT_THAT(event, testing::Not(HasSubstr("device_added")));

    velt::sendUsageSummary(tracking.devices(), 1, QStringLiteral("Advanced"));
    EXPECT_THAT(calls("setCustomUserDetails("),
                ElementsAre(HasSubstr("{\"device_1\":\"Heron\"}"),
                            AllOf(HasSubstr("\"system_device_input_count_rca\":\"0\""),
                                  HasSubstr("\"system_device_input_count_xlr\":\"1\""))));
}

// Three records, two sharing a model, reported with a count of four.
TEST_F(DeviceTrackingTest, summaryListsTheModelsSorted)
{
    const DeviceControllerPtr first = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    const DeviceControllerPtr second = makeLoudspeaker(uidOf(2), QStringLiteral("Finch"));
    const DeviceControllerPtr third = makeLoudspeaker(uidOf(3), QStringLiteral("Heron"));
    velt::DeviceTracking tracking(model);
    appendRow(first, uidOf(1));
    appendRow(second, uidOf(2));
    appendRow(third, uidOf(3));
    kit.setRecording(true);

    velt::sendUsageSummary(tracking.devices(), 4, QStringLiteral("SoundID"));
    // Models are sorted, Finch before Heron, with one call per device_N. A final call carries the
    // system keys in alphabetical order. system_device_count is "4" from the argument even though
    // three devices are tracked.
    EXPECT_THAT(calls("setCustomUserDetails("),
                ElementsAre("setCustomUserDetails({\"device_1\":\"Finch\"})",
                            "setCustomUserDetails({\"device_2\":\"Heron\"})",
                            "setCustomUserDetails({\"device_3\":\"Heron\"})",
                            "setCustomUserDetails({\"system_device_count\":\"4\","
                            "\"system_device_input_count_rca\":\"0\","
                            "\"system_device_input_count_xlr\":\"3\","
                            "\"system_device_mode\":\"SoundID\","
                            "\"system_setup\":\"Finch,Heron,Heron\"})"));
}

TEST_F(DeviceTrackingTest, withoutConsentNothingIsSentButRecordsAreKept)
{
    // Consent is withdrawn after SetUp built the analytics objects, yet nothing is sent. The
    // tracker still keeps its record.
    setConsent(false);
    const DeviceControllerPtr heron = makeLoudspeaker(uidOf(1), QStringLiteral("Heron"));
    velt::DeviceTracking tracking(model);
    appendRow(heron, uidOf(1));
    EXPECT_EQ(tracking.devices().size(), 1);
    velt::sendUsageSummary(tracking.devices(), 1, QStringLiteral("Backplate"));
    EXPECT_THAT(calls("addEvent("), IsEmpty());
    EXPECT_THAT(calls("setCustomUserDetails("), IsEmpty());
}

} // namespace
