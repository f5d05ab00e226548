/*
 * Checks what QML sees of the extended devices lists and the firmware update controller. Each test
 * registers both types once under the CppTypes module, builds a QML object from inline text in a
 * fresh engine, and compares that object's properties with the C++ singletons. The singletons are
 * created before the engine and must outlive it: the engine is collected and destroyed, QPointers
 * confirm the objects survived, and once the test deletes them the singleton provider must return
 * null.
 */
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>

#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <common/qmlsingletonprovider.h>

#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardItemModel>

#include <gmock/gmock.h>

#include <memory>

namespace {

using testing::HasSubstr;

// A function-local static initialised by a lambda runs exactly once per process, as the C++
// standard guarantees, so every fixture may call this and the types are registered only once.
void registerOnce()
{
    static const bool registered = [] {
        ExtendedDevicesLists::registerTypes("CppTypes");
        FwUpdateController::registerTypes("CppTypes");
        return true;
    }();
    (void)registered;
}

// The object a component of body makes, or the component's errors.
struct QmlObject
{
    // Owns whatever the component made; null when creation failed.
    std::unique_ptr<QObject> object;
    // Empty on success, otherwise the component's error string, used as the assertion message.
    QString errors;
};

// Prefixes body with the QtQml and CppTypes imports and loads it with an empty URL. The unique_ptr
// takes the created object, so it is deleted when the result goes out of scope rather than left to
// the engine.
QmlObject create(QQmlEngine& engine, const QByteArray& body)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport CppTypes 1.0\n" + body, QUrl());
    QmlObject made{std::unique_ptr<QObject>(component.create()), QString()};
    // Errors are read only when nothing was made, so a successful creation carries an empty
    // string.
    if (!made.object)
        made.errors = component.errorString();
    return made;
}

class ExtendedDevicesListsQml : public testing::Test
{
protected:
    ExtendedDevicesListsQml()
    {
        registerOnce();
        // Creates the log capture before the objects under test are built.
        tessel_test::LogCapture::instance();
    }

    // Two grids stand in for the devices and the panels: the lists only
    // need their "uid".
    PluginsListModel devices;
    PluginsListModel panels;
};

TEST_F(ExtendedDevicesListsQml, QmlReadsTheListsAndTheSections)
{
    // The lists outlive the engine block below. The QPointer turns null if anything deletes the
    // object, which is how the test detects whether the engine took it.
    auto lists = std::make_unique<ExtendedDevicesLists>(devices, panels);
    QPointer<ExtendedDevicesLists> watch(lists.get());
    {
        QQmlEngine engine;
        // Reads five lists through the singleton's properties and the five section values through
        // the registered DevicesListSections enum.
        const QmlObject made = create(engine, R"(QtObject {
            property var lists: [ExtendedDevicesLists.model, ExtendedDevicesLists.sorted,
                                 ExtendedDevicesLists.inSystem, ExtendedDevicesLists.onlineInSystem,
                                 ExtendedDevicesLists.offlineInSystem]
            property var hidden: ExtendedDevicesLists.onlineInSystemReady
            property var sections: [DevicesListSections.FwUpdateScheduled,
                                    DevicesListSections.Missing, DevicesListSections.InSystem,
                                    DevicesListSections.Available, DevicesListSections.NotShown]
        })");
        ASSERT_TRUE(made.object) << made.errors.toStdString();
        const QVariantList models = made.object->property("lists").toList();
        const QList<QAbstractItemModel*> expected{lists->model(), lists->sorted(),
                                                  lists->inSystem(), lists->onlineInSystem(),
                                                  lists->offlineInSystem()};
        ASSERT_EQ(models.size(), expected.size());
        for (int i = 0; i < models.size(); ++i)
            EXPECT_EQ(models.at(i).value<QObject*>(), expected.at(i)) << "list " << i;
        // A property the singleton does not expose reads back as an invalid variant.
        EXPECT_FALSE(made.object->property("hidden").isValid())
            << "the ready lists are not for QML";
        // The sections are numbered in the order listed, from FwUpdateScheduled as 0 to NotShown
        // as 4.
        EXPECT_EQ(made.object->property("sections").toList(), (QVariantList{0, 1, 2, 3, 4}));
        // C++ ownership is what keeps collectGarbage below from deleting the lists.
        EXPECT_EQ(QQmlEngine::objectOwnership(lists.get()), QQmlEngine::CppOwnership);

        // DevicesListSections is registered as uncreatable: instantiating it makes no object, and
        // the registration's reason text shows up in the error.
        const QmlObject holder = create(engine, "DevicesListSections {}");
        EXPECT_FALSE(holder.object);
        EXPECT_THAT(holder.errors.toStdString(),
                    HasSubstr("Used only to register ExtendedDeviceSections enum"));
        // Gives the engine a chance to delete anything it owns, so the survival check below is
        // meaningful.
        engine.collectGarbage();
    }
    EXPECT_FALSE(watch.isNull()) << "the engine never deletes the lists";
    lists.reset();
    // With the lists deleted, the provider has no instance to hand out.
    EXPECT_EQ(qmlSingletonProvider<ExtendedDevicesLists>(nullptr, nullptr), nullptr);
}

TEST_F(ExtendedDevicesListsQml, SectionsAreAMetaType)
{
    // Looking the enum up by its registered name gives the same type id as the C++ type.
    EXPECT_EQ(QMetaType::type("DevicesListSections"),
              qMetaTypeId<ExtendedDevicesLists::DevicesListSections>());
}

// A plain test rather than the fixture, so it repeats the registration and the log setup itself.
TEST(FwUpdateControllerQml, QmlReadsTheStateAndStartsARun)
{
    registerOnce();
    tessel_test::LogCapture::instance();
    // An empty model, so the controller has no rows and nothing to schedule.
    QStandardItemModel devices;
    auto controller = std::make_unique<FwUpdateController>(devices);
    QPointer<FwUpdateController> watch(controller.get());
    {
        QQmlEngine engine;
        // Connections appends every updateFinished argument to finished. Component.onCompleted
        // starts a run as soon as the object is made, so that record is already filled when create
        // returns.
        const QmlObject made = create(engine, R"(QtObject {
            property var before: [FwUpdateController.updateAvailable,
                                  FwUpdateController.updateInProgress,
                                  FwUpdateController.updateFailedDevices.length]
            property var finished: []
            property var connections: Connections {
                target: FwUpdateController
                function onUpdateFinished(success) { finished = finished.concat([success]) }
            }
            Component.onCompleted: FwUpdateController.updateScheduledDevices()
        })");
        ASSERT_TRUE(made.object) << made.errors.toStdString();
        // With no rows, both flags are false and the failed list has length 0.
        EXPECT_EQ(made.object->property("before").toList(), (QVariantList{false, false, 0}));
        EXPECT_EQ(made.object->property("finished").toList(), QVariantList{true})
            << "a run with nothing to update ends at once";
        EXPECT_EQ(QQmlEngine::objectOwnership(controller.get()), QQmlEngine::CppOwnership);
        engine.collectGarbage();
    }
    EXPECT_FALSE(watch.isNull()) << "the engine never deletes the controller";
    controller.reset();
    EXPECT_EQ(qmlSingletonProvider<FwUpdateController>(nullptr, nullptr), nullptr);
}

} // namespace
