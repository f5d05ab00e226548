/*
 * Checks that QML importing CppTypes reaches the application's SoundIdController as a singleton.
 * Enum values, state, a parse of a missing file URL, both list models, the profiles path, apply
 * and AudioSystemSettings.mode are all read from QML. The controller made in C++ must keep C++
 * ownership and survive garbage collection and the engine's destruction. Once it is destroyed, the
 * singleton provider returns null.
 */
#include "audiosystemtest.h"
#include "datafolder.h"

#include <L09-c-soundid-controller/soundidcontroller.h>

#include <common/qmlsingletonprovider.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gmock/gmock.h>

namespace {

using namespace audiosystem_test;

class SoundIdControllerQml : public SystemTest
{
protected:
    // Registration happens once per suite, after the base set-up.
    static void SetUpTestSuite()
    {
        SystemTest::SetUpTestSuite();
        AudioSystemSettings::registerTypes("CppTypes");
        SoundIdController::registerTypes("CppTypes");
    }

    Loudspeakers system;
    AudioSystemSettings settings;
};

TEST_F(SoundIdControllerQml, QmlUsesTheApplicationsController)
{
    auto controller = std::make_unique<SoundIdController>();
    QPointer<SoundIdController> watch(controller.get());
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\nimport CppTypes 1.0\n"
            "QtObject {\n"
            "  property var keys: [SoundIdController.Initial, SoundIdController.Inactive,\n"
            "      SoundIdController.Load_Success, SoundIdController.Load_StabilityCheckFailed,\n"
            "      SoundIdController.Apply_Success, SoundIdController.Apply_ProfileMissing]\n"
            "  property var results\n"
            "  Component.onCompleted: {\n"
            "    results = [SoundIdController.state,\n"
            "        SoundIdController.parseSoundIdProfile('file:///nowhere/none.velt'),\n"
            "        SoundIdController.channels.rowCount(),\n"
            "        SoundIdController.availableDevices.rowCount(),\n"
            "        SoundIdController.defaultProfilesPath,\n"
            "        SoundIdController.apply(), SoundIdController.state,\n"
            "        AudioSystemSettings.mode]\n"
            "  }\n"
            "}",
            QUrl());
        const std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        // The enum values as QML sees them: Initial 0, Inactive 2, Load_Success 1,
        // Load_StabilityCheckFailed 3, Apply_Success 0 and Apply_ProfileMissing 2.
        EXPECT_EQ(object->property("keys").toList(), (QVariantList{0, 2, 1, 3, 0, 2}));
        // State 0 comes first, and the missing file gives 2. There are no channel rows, and the
        // device list has only its placeholder row. The path is empty because no profiles folder
        // exists. apply returns 0, the state right after it is 0, and the mode reads 3.
        EXPECT_EQ(object->property("results").toList(),
                  (QVariantList{0, 2, 0, 1, QString(), 0, 0, 3}));
        EXPECT_EQ(QQmlEngine::objectOwnership(controller.get()), QQmlEngine::CppOwnership);
        // Garbage collection runs while the engine is alive, so a QML-owned controller would be
        // deleted here.
        engine.collectGarbage();
    }
    EXPECT_FALSE(watch.isNull()) << "the engine never deletes the controller";

    controller.reset();
    // With the controller gone, the provider has no instance to give.
    EXPECT_EQ(qmlSingletonProvider<SoundIdController>(nullptr, nullptr), nullptr);
}

} // namespace
