/*
 * Tests velt::AnalyticsSettings, which stores the user's analytics consent. SetUp builds a QML
 * component from consentUser that answers through the AnalyticsSettings singleton. The tests then
 * read the result four ways: the static C++ calls, the component's bindings, the signals, and the
 * settings file on disk. Each fixture test runs on its own TemporarySettings folders. The last
 * test checks the screen resolution reported by velt::Analytics.
 */
#include "analyticstestsupport.h"

#include <common/analytics.h>
#include <common/analyticssettings.h>

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <memory>

namespace {

// What the consent popup does, and what the rest of the interface reads.
const QByteArray consentUser = R"(
import QtQml 2.15
import CppTypes 1.0
QtObject {
    property QtObject settings: AnalyticsSettings
    property bool enabled: AnalyticsSettings.isAnalyticsEnabled
    property bool hasValue: AnalyticsSettings.hasValue
    function answer(allow) { AnalyticsSettings.isAnalyticsEnabled = allow }
}
)";

class AnalyticsSettingsTest : public testing::Test
{
protected:
    // Runs once, before the suite's first SetUp. The name given must match the module consentUser
    // imports, or component.create() in SetUp returns null.
    static void SetUpTestSuite() { velt::AnalyticsSettings::registerTypes("CppTypes"); }

    void SetUp() override
    {
        settings = std::make_unique<velt::AnalyticsSettings>();
        engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData(consentUser, QUrl(QStringLiteral("qrc:/ConsentUser.qml")));
        qml.reset(component.create());
        // On failure the component's error text is printed and SetUp stops, which also ends the
        // test.
        ASSERT_TRUE(qml) << component.errorString().toStdString();
        // impl is the object QML resolves AnalyticsSettings to. The isAnalyticsEnabledChanged
        // spies attach to it, while the consent spies attach to settings.
        impl = qml->property("settings").value<QObject*>();
        ASSERT_TRUE(impl);
    }

    void answer(bool allow)
    {
        // The QML function's untyped parameter is received as a QVariant, hence Q_ARG(QVariant,
        // ...). qml lives in this thread, so the call runs before invokeMethod returns.
        QMetaObject::invokeMethod(qml.get(), "answer", Q_ARG(QVariant, allow));
    }

    QString storedText() const
    {
        QFile file(store.userFile());
        // Gives an empty string when the file does not exist yet, as before any answer is written.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared first, so the application names and temporary paths exist before settings is built.
    // Members are destroyed in reverse order, so qml goes before engine, engine before settings,
    // and all of them before the folders.
    TemporarySettings store;
    std::unique_ptr<velt::AnalyticsSettings> settings;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> qml;
    QObject* impl = nullptr;
};

TEST_F(AnalyticsSettingsTest, AnEmptyStoreHasNoAnswer)
{
    // With nothing written, hasValue and isAnalyticsEnabled are both false, and the QML bindings
    // agree.
    EXPECT_FALSE(velt::AnalyticsSettings::hasValue());
    EXPECT_FALSE(velt::AnalyticsSettings::isAnalyticsEnabled());
    EXPECT_FALSE(qml->property("hasValue").toBool());
    EXPECT_FALSE(qml->property("enabled").toBool());
}

TEST_F(AnalyticsSettingsTest, AnAllowFromQmlIsStoredAndAnnouncedOnce)
{
    QSignalSpy consent(settings.get(), &velt::AnalyticsSettings::analyticsConsentChanged);
    QSignalSpy changed(impl, SIGNAL(isAnalyticsEnabledChanged(bool)));

    answer(true);

    EXPECT_TRUE(velt::AnalyticsSettings::hasValue());
    EXPECT_TRUE(velt::AnalyticsSettings::isAnalyticsEnabled());
    EXPECT_TRUE(qml->property("hasValue").toBool());
    EXPECT_TRUE(qml->property("enabled").toBool());
    // ASSERT guards the at(0) lookups below: exactly one announcement on each object, carrying
    // true.
    ASSERT_EQ(consent.count(), 1);
    EXPECT_EQ(consent.at(0).at(0), QVariant(true));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0), QVariant(true));
    // On disk at once, in the native (INI) form.
    EXPECT_TRUE(storedText().contains(QStringLiteral("[Analytics]\nenabled=true")))
        << storedText().toStdString();
}

TEST_F(AnalyticsSettingsTest, EveryWriteIsAnnouncedAlsoOfTheStoredValue)
{
    QSignalSpy consent(settings.get(), &velt::AnalyticsSettings::analyticsConsentChanged);
    QSignalSpy changed(impl, SIGNAL(isAnalyticsEnabledChanged(bool)));

    // Both writes store false, the second through the static setter rather than QML. Each still
    // emits, so both counts reach 2 although the value never changes after the first write. A
    // refusal also counts as an answer, so hasValue is true.
    answer(false);
    velt::AnalyticsSettings::setAnalyticsEnabled(false);

    EXPECT_TRUE(velt::AnalyticsSettings::hasValue());
    EXPECT_FALSE(velt::AnalyticsSettings::isAnalyticsEnabled());
    ASSERT_EQ(consent.count(), 2);
    EXPECT_EQ(consent.at(1).at(0), QVariant(false));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0), QVariant(false));
}

TEST_F(AnalyticsSettingsTest, NewObjectsReadTheStoredValue)
{
    answer(true);
    // Destroyed in reverse order of creation, so no QML object outlives its engine before the next
    // instance is built.
    qml.reset();
    engine.reset();
    settings.reset();

    velt::AnalyticsSettings nextRun;
    EXPECT_TRUE(velt::AnalyticsSettings::hasValue());
    EXPECT_TRUE(velt::AnalyticsSettings::isAnalyticsEnabled());
    // A plain QSettings, using the names TemporarySettings set, reads the same key.
    EXPECT_EQ(QSettings().value(QStringLiteral("Analytics/enabled")), QVariant(true));
}

TEST_F(AnalyticsSettingsTest, OnlyTheApplicationsOwnStoreCounts)
{
    // Both fallback files say true, yet no answer is expected: only the user-scope application
    // file is consulted.
    TemporarySettings::write(store.organisationFile(), QStringLiteral("Analytics/enabled"), true);
    TemporarySettings::write(store.systemFile(), QStringLiteral("Analytics/enabled"), true);
    velt::AnalyticsSettings fresh;
    EXPECT_FALSE(velt::AnalyticsSettings::hasValue());
    EXPECT_FALSE(velt::AnalyticsSettings::isAnalyticsEnabled());
}

TEST_F(AnalyticsSettingsTest, QmlSeesTheOneObjectAndNeverDeletesIt)
{
    // watched becomes null if impl is ever deleted, which the check after the engine's destruction
    // relies on.
    QPointer<QObject> watched(impl);
    EXPECT_EQ(QQmlEngine::objectOwnership(impl), QQmlEngine::CppOwnership);

    // A second engine gets the same object.
    {
        QQmlEngine second;
        QQmlComponent component(&second);
        component.setData(consentUser, QUrl(QStringLiteral("qrc:/ConsentUser.qml")));
        std::unique_ptr<QObject> other(component.create());
        ASSERT_TRUE(other);
        // A second engine gets the same pointer, so every engine shares one object.
        EXPECT_EQ(other->property("settings").value<QObject*>(), impl);
    }

    qml.reset();
    // Forces a collection, so an object owned by JavaScript would be deleted here.
    engine->collectGarbage();
    engine.reset();
    EXPECT_TRUE(watched);
    velt::AnalyticsSettings::setAnalyticsEnabled(true);
    // The object outlives its engines and reflects a write made through the static setter.
    EXPECT_TRUE(watched->property("isAnalyticsEnabled").toBool());
}

// Offscreen, the one screen is 800 by 600.
TEST(AnalyticsResolution, IsThePrimaryScreensSize)
{
    // resolution() gives the size as width, "x", height.
    EXPECT_EQ(velt::Analytics::resolution(), "800x600");
}

} // namespace
