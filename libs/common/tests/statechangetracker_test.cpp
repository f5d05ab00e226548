/*
 * Tests StateChangeTracker, which is built from two callables that give the stored and the current
 * snapshot as QJsonValue, and whose hasStateChanges() reports whether they differ. A parameterised
 * suite compares JSON pairs. Further tests show that both callables are asked on every call, that
 * the tracker is the singleton only while it lives, and that QML reaches it after registerTypes().
 */
#include <common/statechangetracker.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gmock/gmock.h>

namespace {

using velt::StateChangeTracker;

QJsonValue parse(const char* json)
{
    // An empty string skips parsing and gives a null value, as the noLastSettings case needs.
    if (QByteArray(json).isEmpty())
        return QJsonValue();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Top-level arrays stay arrays; text that is not valid JSON gives a null document, which ends
    // up here as an empty array.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

struct Case
{
    const char* name;
    const char* stored; // empty: no last settings (null)
    const char* current;
    bool changed;
};

class StateChangeTrackerTest : public testing::TestWithParam<Case>
{};

TEST_P(StateChangeTrackerTest, comparesStoredWithCurrent)
{
    const Case& c = GetParam();
    // Both lambdas capture the case by reference and parse again on each call.
    StateChangeTracker tracker([&] { return parse(c.stored); }, [&] { return parse(c.current); });
    EXPECT_EQ(tracker.hasStateChanges(), c.changed);
}

// Key order inside objects is expected not to count as a change, while element order inside arrays
// does; the last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, StateChangeTrackerTest,
    testing::Values(
        Case{"noLastSettings", "", R"({"SysteConfig":{"mode":1}})", true},
        Case{"equal", R"({"SysteConfig":{"mode":1},"DeviceConfigs":[{"DeviceUid":"a"}]})",
             R"({"SysteConfig":{"mode":1},"DeviceConfigs":[{"DeviceUid":"a"}]})", false},
        Case{"membersInAnotherOrder",
             R"({"PlugInsList":{"gridWidth":3},"SysteConfig":{"voicing":0,"mode":1}})",
             R"({"SysteConfig":{"mode":1,"voicing":0},"PlugInsList":{"gridWidth":3}})", false},
        Case{"valueDiffers", R"({"SysteConfig":{"mode":1}})", R"({"SysteConfig":{"mode":2}})",
             true},
        Case{"arrayOrderCounts", R"({"DeviceConfigs":[{"DeviceUid":"a"},{"DeviceUid":"b"}]})",
             R"({"DeviceConfigs":[{"DeviceUid":"b"},{"DeviceUid":"a"}]})", true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StateChangeTracker, asksBothProvidersAnewEveryTime)
{
    int stored = 0;
    int current = 0;
    QJsonValue currentValue = QJsonObject{{"mode", 1}};
    StateChangeTracker tracker(
        [&] {
            ++stored;
            return QJsonValue(QJsonObject{{"mode", 1}});
        },
        [&] {
            ++current;
            return currentValue;
        });
    EXPECT_FALSE(tracker.hasStateChanges());
    // Changing only the captured current value flips the answer, so nothing is cached between
    // calls; two calls ask each provider twice, hence the counts of 2.
    currentValue = QJsonObject{{"mode", 3}};
    EXPECT_TRUE(tracker.hasStateChanges());
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(current, 2);
}

TEST(StateChangeTracker, isTheSingletonWhileItLives)
{
    EXPECT_EQ(StateChangeTracker::instance(), nullptr);
    {
        StateChangeTracker tracker([] { return QJsonValue(); }, [] { return QJsonValue(); });
        EXPECT_EQ(StateChangeTracker::instance(), &tracker);
    }
    EXPECT_EQ(StateChangeTracker::instance(), nullptr);
}

TEST(StateChangeTracker, answersQmlAsSingletonInstance)
{
    StateChangeTracker tracker([] { return QJsonValue(); },
                               [] {
                                   return QJsonValue(QJsonObject{{"mode", 1}});
                               });
    // Registers the tracker for QML under the module name CppTypes, which the component imports as
    // version 1.0 and calls as a singleton.
    StateChangeTracker::registerTypes("CppTypes");
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.0\nimport CppTypes 1.0\n"
            "QtObject { property bool changed: StateChangeTracker.hasStateChanges() }",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        // The stored provider gives null and the current one an object, so the QML call must see a
        // change.
        EXPECT_TRUE(object->property("changed").toBool());
    }
    // The engine is gone and the tracker with it untouched.
    EXPECT_TRUE(tracker.hasStateChanges());
}

} // namespace
