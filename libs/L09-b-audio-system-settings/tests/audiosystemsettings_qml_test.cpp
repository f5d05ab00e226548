/*
 * Runs the settings object through QML: the registered singleton exposes the enum keys as numbers
 * and the mode, busy and blocked properties. Writes made in QML reach the C++ object. The engine
 * gives the object C++ ownership, so even a garbage collection leaves it alive. Once its C++ owner
 * destroys it, the provider has no instance to hand out.
 */
#include "audiosystemtest.h"

#include <common/qmlsingletonprovider.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gmock/gmock.h>

namespace {

using namespace audiosystem_test;

class AudioSystemSettingsQml : public SystemTest
{
protected:
    static void SetUpTestSuite()
    {
        // Registration is global to the process, so it runs once for the whole suite rather than
        // once per test.
        SystemTest::SetUpTestSuite();
        AudioSystemSettings::registerTypes("CppTypes");
    }

    Loudspeakers system;
};

TEST_F(AudioSystemSettingsQml, QmlReadsAndWritesTheApplicationsSettings)
{
    auto settings = std::make_unique<AudioSystemSettings>();
    // The guarded pointer becomes null if anything deletes the object, which is how the check
    // after the engine's scope detects deletion.
    QPointer<AudioSystemSettings> watch(settings.get());
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport CppTypes 1.0\n"
                          "QtObject {\n"
                          "  property var keys: [AudioSystemSettings.Simple,\n"
                          "      AudioSystemSettings.SoundID, AudioSystemSettings.DMSIZE,\n"
                          "      AudioSystemSettings.Zel, AudioSystemSettings.VSSIZE]\n"
                          "  property var before\n"
                          "  Component.onCompleted: {\n"
                          "    before = [AudioSystemSettings.mode, AudioSystemSettings.busy,\n"
                          "              AudioSystemSettings.blocked]\n"
                          "    AudioSystemSettings.mode = AudioSystemSettings.Extended\n"
                          "    AudioSystemSettings.voicing = AudioSystemSettings.Zel\n"
                          "    AudioSystemSettings.sleepState = true\n"
                          "  }\n"
                          "}",
                          QUrl());
        // onCompleted runs inside create(), so "before" captures the starting state ahead of the
        // three writes.
        const std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        // The enum keys arrive as plain numbers: Simple 1, SoundID 3, DMSIZE 5, Zel 1, VSSIZE 2.
        EXPECT_EQ(object->property("keys").toList(), (QVariantList{1, 3, 5, 1, 2}));
        // No loudspeaker is busy and no update is pending, so mode is Simple (1) and both flags
        // are false.
        EXPECT_EQ(object->property("before").toList(), (QVariantList{1, false, false}));
        EXPECT_EQ(QQmlEngine::objectOwnership(settings.get()), QQmlEngine::CppOwnership);
        // The collection runs while the engine still holds the singleton. The engine itself is
        // then destroyed at the end of the block.
        engine.collectGarbage();
    }
    EXPECT_FALSE(watch.isNull()) << "the engine never deletes the settings";
    EXPECT_EQ(settings->mode(), AudioSystemSettings::Extended);
    EXPECT_EQ(settings->voicing(), AudioSystemSettings::Zel);
    EXPECT_TRUE(settings->sleepState());

    settings.reset();
    // After the only instance is destroyed, the provider returns null instead of creating one.
    EXPECT_EQ(qmlSingletonProvider<AudioSystemSettings>(nullptr, nullptr), nullptr);
}

} // namespace
