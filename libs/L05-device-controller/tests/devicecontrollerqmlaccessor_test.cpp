// The accessor and the enumeration holders as QML sees them under
// "CppTypes".

#include "devicetest.h"

#include <L05-device-controller/devicecontrollerqmlaccessor.h>

#include <QQmlComponent>
#include <QQmlEngine>

using namespace device_test;

namespace {

// Fixture for the QML-side registrations. Its static suite setup registers the types once, and
// each test gets its own engine that sees them.
class CppTypes : public testing::Test
{
protected:
    // Registration runs in the static suite setup, before any test of the suite, because QML type
    // registration is global to the process and needs doing only once.
    static void SetUpTestSuite()
    {
        // Registers the accessor and the enumeration holders that the QML texts below import as
        // CppTypes 1.0.
        DeviceControllerQMLAccessor::registerTypes("CppTypes");
        // The devices list model registers "DeviceState" once more.
        StateHandler::registerTypes("CppTypes");
    }

    // The object of a QML text, or null with the component's errors.
    std::unique_ptr<QObject> create(const QByteArray& body, QString* errors = nullptr)
    {
        // The component is given no URL, so the text compiles with no file behind it.
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport CppTypes 1.0\n" + body, QUrl());
        // create() returns null when the text fails to compile or instantiate. The caller owns the
        // object, which goes out of scope in the test body, before the fixture's engine does.
        std::unique_ptr<QObject> object(component.create());
        // The errors are read after create(), so they include failures at instantiation as well as
        // at parsing.
        if (errors)
            *errors = component.errorString();
        return object;
    }

    // A member engine outlives every object create() hands out during the test.
    QQmlEngine engine;
};

// Each property is true only when QML reads the enumerator through its holder's name and it
// carries that exact number. The strict === rejects a string or any other type.
TEST_F(CppTypes, EnumerationHoldersNameTheValues)
{
    const std::unique_ptr<QObject> values = create(R"(QtObject {
        property bool off: DeviceMode.Off === 4
        property bool backplate: DeviceMode.Backplate === 1
        property bool ready: DeviceState.IsReady === 2
        property bool sendError: DeviceState.SendCommandError === 5
        property bool updateFailed: FwUpdaterState.UpdateFailed === 3
        property bool updatePending: FwUpdaterState.UpdatePending === 0
    })");
    // A null object means the text did not compile. Stopping here keeps the loop below from
    // dereferencing it.
    ASSERT_NE(values, nullptr);
    for (const char* name :
         {"off", "backplate", "ready", "sendError", "updateFailed", "updatePending"})
        EXPECT_TRUE(values->property(name).toBool()) << name;
}

// One holder type, and a fragment of the message QML must give when asked to instantiate that
// type.
struct HolderCase
{
    const char* type;
    const char* reason;
};

// Inherits the static suite setup, so the types are registered for this suite as well.
class Holder : public CppTypes, public testing::WithParamInterface<HolderCase>
{};

// Writing the holder as an object must fail at creation. The error must contain the reason
// registered for that type, which shows the type is known but uncreatable rather than unknown.
TEST_P(Holder, CannotBeCreated)
{
    QString errors;
    const std::unique_ptr<QObject> object = create(QByteArray(GetParam().type) + " {}", &errors);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(errors.contains(QString::fromLatin1(GetParam().reason))) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    CppTypes, Holder,
    testing::Values(HolderCase{"DeviceState", "Used only to register DeviceState enum"},
                    HolderCase{"DeviceMode", "Used only to register DeviceMode enum"},
                    HolderCase{"VoiceType", "Used only to register VoiceTye enum"},
                    HolderCase{"FwUpdaterState", "Used only to register FwUpdaterState enum"}),
    [](const auto& info) { return std::string(info.param.type); });

// Looking up the short names must give the same metatype ids as the nested C++ enum types. The
// qualified StateHandler name must be known too.
TEST_F(CppTypes, EnumerationsKnownByTheirShortNames)
{
    EXPECT_EQ(QMetaType::type("DeviceState"), qMetaTypeId<StateHandler::DeviceState>());
    EXPECT_EQ(QMetaType::type("DeviceMode"), qMetaTypeId<ModeController::DeviceMode>());
    EXPECT_EQ(QMetaType::type("VoiceType"),
              qMetaTypeId<BackplateModeSubcontrollerData::VoiceType>());
    EXPECT_EQ(QMetaType::type("FwUpdaterState"), qMetaTypeId<FwDeviceUpdater::State>());
    EXPECT_NE(QMetaType::type("StateHandler::DeviceState"), QMetaType::UnknownType);
}

// The accessor over a controller of fake features.

class Accessor : public DeviceControllerTest
{
protected:
    // Registers the types again because this fixture does not derive from CppTypes. It then builds
    // the controller and waits for the fake features to bring it to IsReady; the ASSERT ends the
    // test if that never happens.
    void SetUp() override
    {
        DeviceControllerQMLAccessor::registerTypes("CppTypes");
        build();
        ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    }

    QQmlEngine engine;
};

// A default-built accessor holds nothing, and every getter answers empty or null. controller()
// still returns a QVariant typed as DeviceControllerPtr that holds null, rather than an invalid
// QVariant.
TEST_F(Accessor, NewAccessorIsEmpty)
{
    DeviceControllerQMLAccessor accessor;
    EXPECT_FALSE(accessor.hasInstance());
    EXPECT_EQ(accessor.codename(), QString());
    EXPECT_EQ(accessor.modeController(), nullptr);
    EXPECT_EQ(accessor.commonSettings(), nullptr);
    EXPECT_EQ(accessor.stateHandler(), nullptr);
    EXPECT_EQ(accessor.fwUpdater(), nullptr);
    EXPECT_EQ(accessor.uid().lowValue, 0u);
    EXPECT_EQ(accessor.uid().highValue, 0u);
    EXPECT_FALSE(accessor.uid().isSyntheticId);
    EXPECT_EQ(accessor.controller().userType(), qMetaTypeId<DeviceControllerPtr>());
    EXPECT_EQ(accessor.controller().value<DeviceControllerPtr>(), nullptr);
}

// One value written to the controller property. It gives how to make the value from the fixture's
// controller, and whether the accessor should end up holding the controller.
struct WriteCase
{
    const char* name;
    std::function<QVariant(const DeviceControllerPtr&)> value;
    bool holds;
};

// Lets gtest print the case by its name, since the std::function member cannot be printed.
void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccessorWrite : public Accessor, public testing::WithParamInterface<WriteCase>
{};

// Only a weak pointer that can still be locked fills the accessor. Nothing, an expired weak
// pointer, a strong shared pointer or an integer all leave it empty. Every write emits
// controllerChanged once, even when the accessor ends empty.
TEST_P(AccessorWrite, HoldsOnlyALiveWeakPointer)
{
    const WriteCase& c = GetParam();
    // Made by QML and written through its property, as a panel does.
    QQmlComponent component(&engine);
    // Built without the fixture's create(), so only the CppTypes import is present, as in a panel
    // that makes the accessor.
    component.setData("import CppTypes 1.0\nDeviceControllerQMLAccessor {}", QUrl());
    std::unique_ptr<QObject> object(component.create());
    auto* accessor = qobject_cast<DeviceControllerQMLAccessor*>(object.get());
    ASSERT_NE(accessor, nullptr) << component.errorString().toStdString();
    // The spy is attached before the write, so its count covers just that one write.
    QSignalSpy changed(accessor, &DeviceControllerQMLAccessor::controllerChanged);

    // setProperty succeeds for every case. The property takes any QVariant and decides for itself
    // what to keep.
    ASSERT_TRUE(accessor->setProperty("controller", c.value(controller)));

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(accessor->property("hasInstance"), QVariant(c.holds));
    const QVariant held = accessor->property("controller");
    // The value reads back under the strong pointer's type name, whatever was written.
    EXPECT_STREQ(held.typeName(), "DeviceControllerPtr");
    EXPECT_EQ(held.value<DeviceControllerPtr>(), c.holds ? controller : nullptr);
    EXPECT_EQ(accessor->uid(), c.holds ? info.uid : UidType());
    EXPECT_EQ(accessor->property("codename"),
              QVariant(c.holds ? QStringLiteral("lumo-8") : QString()));
    EXPECT_EQ(accessor->modeController(), c.holds ? controller->modeController() : nullptr);
    EXPECT_EQ(accessor->commonSettings(), c.holds ? controller->commonSettings() : nullptr);
    EXPECT_EQ(accessor->stateHandler(), c.holds ? controller->stateHandler() : nullptr);
    EXPECT_EQ(accessor->fwUpdater(), c.holds ? controller->updater() : nullptr);
    // soundController read through the meta-object is the mode controller object itself.
    EXPECT_EQ(accessor->property("soundController").value<QObject*>(),
              c.holds ? controller->modeController() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceControllerQMLAccessor, AccessorWrite,
    testing::Values(
        WriteCase{"Nothing", [](const DeviceControllerPtr&) { return QVariant(); }, false},
        WriteCase{"LiveWeakPointer",
                  [](const DeviceControllerPtr& controller) {
                      // The fixture's controller is alive here, so this weak pointer can be
                      // locked.
                      return QVariant::fromValue(DeviceControllerWPtr(controller));
                  },
                  true},
        WriteCase{
            "ExpiredWeakPointer",
            [](const DeviceControllerPtr&) { return QVariant::fromValue(DeviceControllerWPtr()); },
            false},
        WriteCase{
            "StrongPointer",
            [](const DeviceControllerPtr& controller) { return QVariant::fromValue(controller); },
            false},
        WriteCase{"Integer", [](const DeviceControllerPtr&) { return QVariant(5); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing the same weak pointer twice signals twice, so controllerChanged is emitted on each
// write, not only on a change. The accessor keeps the controller alive after the fixture lets go,
// until an empty write releases it. The four writes give the final count of 4.
TEST_F(Accessor, HoldsTheControllerUntilTheNextWrite)
{
    DeviceControllerQMLAccessor accessor;
    QSignalSpy changed(&accessor, &DeviceControllerQMLAccessor::controllerChanged);
    const QVariant weak = QVariant::fromValue(DeviceControllerWPtr(controller));
    accessor.setController(weak);
    accessor.setController(weak);
    EXPECT_EQ(changed.count(), 2);

    // The device list lets go; the accessor keeps it alive.
    const std::weak_ptr<DeviceController> watch = controller;
    // After this the accessor is the only owner the test can see.
    controller.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(accessor.hasInstance());

    // The same weak pointer still reaches it, as long as it is held.
    accessor.setController(weak);
    EXPECT_TRUE(accessor.hasInstance());
    accessor.setController(QVariant());
    // The watch expires as soon as the accessor lets go, so no other owner remained.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(accessor.hasInstance());
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(Accessor, ExpiredWeakPointerEmptiesTheAccessor)
{
    // A second controller over the same info and fake pool. It is dropped at once, leaving the
    // weak pointer in the QVariant expired.
    auto other = std::make_shared<DeviceController>(info, device.pool);
    const QVariant weak = QVariant::fromValue(DeviceControllerWPtr(other));
    other.reset();
    // Runs pending events so the dropped controller's teardown completes before the accessor is
    // used.
    settle();

    DeviceControllerQMLAccessor accessor;
    accessor.setController(QVariant::fromValue(DeviceControllerWPtr(controller)));
    QSignalSpy changed(&accessor, &DeviceControllerQMLAccessor::controllerChanged);
    // Writing the expired pointer over a live one empties the accessor and signals once.
    accessor.setController(weak);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(accessor.hasInstance());
}

// The controller reaches the accessor through a plain var property and a binding. The bindings
// read the state, the mode, the sub-objects and the codename. The controller's objects stay in C++
// ownership, so destroying the QML object leaves them working.
TEST_F(Accessor, QmlBindsToTheControllersObjects)
{
    QQmlComponent component(&engine);
    component.setData(R"(import QtQml 2.15
import CppTypes 1.0
DeviceControllerQMLAccessor {
    property var held
    controller: held
    property bool ready: hasInstance && stateHandler.state === DeviceState.IsReady
    property bool modeKnown: soundController !== null && soundController.mode === DeviceMode.Invalid
    property bool pending: fwUpdater !== null && commonSettings !== null
    property string name: codename
})",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    // hasInstance is false, and && stops before stateHandler, which is null here, is dereferenced.
    EXPECT_FALSE(object->property("ready").toBool());
    EXPECT_EQ(object->property("name").toString(), QString());

    // Writing held re-evaluates the controller binding, which writes the weak pointer to the
    // accessor and updates the dependent bindings.
    object->setProperty("held", QVariant::fromValue(DeviceControllerWPtr(controller)));
    EXPECT_TRUE(object->property("ready").toBool());
    EXPECT_TRUE(object->property("modeKnown").toBool());
    EXPECT_TRUE(object->property("pending").toBool());
    EXPECT_EQ(object->property("name").toString(), QStringLiteral("lumo-8"));
    // QML does not own the controller's objects.
    EXPECT_EQ(QQmlEngine::objectOwnership(controller->stateHandler()), QQmlEngine::CppOwnership);

    // Destroying the QML accessor drops only its reference; the fixture still owns the controller.
    // The state handler must still answer, which shows QML did not delete it.
    object.reset();
    EXPECT_EQ(controller->stateHandler()->state(), StateHandler::IsReady);
}

} // namespace
