// The loudspeaker's state for the panels: its changes and signals, the
// user's text per state, reboot and factory reset, and the QML type.

#include <L05-device-controller/statehandler.h>

#include <fake_features/fakefeatures.h>

#include <qml-helpers/qmlasync/futuremetatypes.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/printers.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <memory>

namespace {

using fake_features::FakeFeatureSet;
using State = StateHandler::DeviceState;

TEST(StateHandler, StartsInitializing)
{
    StateHandler handler(nullptr);
    EXPECT_EQ(handler.state(), StateHandler::Initializing);
    EXPECT_EQ(handler.property("state").value<StateHandler::DeviceState>(),
              StateHandler::Initializing);
    EXPECT_EQ(handler.textMessage(),
              QStringLiteral("The device initializes and prepares for work."));
}

// Each signal appends its own tag to the list, so the list records the order in which the two
// signals fire.
TEST(StateHandler, NewStateAnnouncedThenItsText)
{
    StateHandler handler(nullptr);
    QStringList order;
    QObject::connect(&handler, &StateHandler::stateChanged,
                     [&] { order << QStringLiteral("state"); });
    QObject::connect(&handler, &StateHandler::textMessageChanged,
                     [&] { order << QStringLiteral("text"); });

    handler.setState(StateHandler::IsReady);
    EXPECT_EQ(handler.state(), StateHandler::IsReady);
    // stateChanged must fire before textMessageChanged, so a listener to the text can already read
    // the new state.
    EXPECT_EQ(order, (QStringList{QStringLiteral("state"), QStringLiteral("text")}));

    order.clear();
    // Setting the state the handler already holds emits neither signal, and the list stays empty.
    handler.setState(StateHandler::IsReady);
    EXPECT_TRUE(order.isEmpty());

    handler.setState(StateHandler::SendCommandError);
    // Two real changes, SendCommandError and then Initializing, give four entries: each change
    // emits state, then text.
    handler.setState(StateHandler::Initializing);
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("state"), QStringLiteral("text"), QStringLiteral("state"),
                           QStringLiteral("text")}));
}

TEST(StateHandler, StateTravelsInAVariant)
{
    StateHandler handler(nullptr);
    // The enum must be registered under its qualified name; otherwise QMetaType::type finds no id
    // and the two sides differ.
    EXPECT_EQ(QMetaType::type("StateHandler::DeviceState"),
              qMetaTypeId<StateHandler::DeviceState>());
    const QVariant value = QVariant::fromValue(StateHandler::SendCommandError);
    // Through QVariant the enum converts both to its number, 5 for SendCommandError, and to its
    // enumerator name.
    EXPECT_EQ(value.toInt(), 5);
    EXPECT_EQ(value.toString(), QStringLiteral("SendCommandError"));
}

struct TextCase
{
    State state;
    const char* text;
};

// GoogleTest uses this to print a case in failure messages; it prints only the state's integer,
// not the expected text.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << int(c.state);
}

class StateHandlerText : public testing::TestWithParam<TextCase>
{};

// The text fits the state it stands beside; the lost connection's text is
// never shown, as no state stands for it.
TEST_P(StateHandlerText, SaysWhatTheStateMeans)
{
    StateHandler handler(nullptr);
    handler.setState(GetParam().state);
    EXPECT_EQ(handler.textMessage(), QString::fromUtf8(GetParam().text));
    // Reading through the "textMessage" property checks the meta-object path that QML bindings
    // use, not only the C++ getter.
    EXPECT_EQ(handler.property("textMessage").toString(), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    States, StateHandlerText,
    testing::Values(
        TextCase{StateHandler::NotInitialized, "The device initializes and prepares for work."},
        TextCase{StateHandler::Initializing, "The device initializes and prepares for work."},
        TextCase{StateHandler::IsReady, "The device is ready to use"},
        TextCase{StateHandler::ConnectingError, "The application could not connect to the device."},
        TextCase{StateHandler::InitializingError,
                 "The application failed to read the device settings during initialization."},
        TextCase{StateHandler::SendCommandError,
                 "The application failed to update the value on the device."}),
    [](const auto& info) { return std::to_string(int(info.param.state)); });

// Reboot and factory reset are the loudspeaker's: its answer, as it comes.
TEST(StateHandlerServices, PassTheLoudspeakersAnswerOn)
{
    // The fake set provides only the device services, and the handler is handed those services.
    FakeFeatureSet device(FakeFeatureSet::DeviceServices);
    StateHandler handler(device.deviceServices);
    auto& reboot = device.deviceServices->reply<bool>(QStringLiteral("reboot"));
    auto& reset = device.deviceServices->reply<bool>(QStringLiteral("reset"));

    // With answerLater, the handler's future stays pending until the fake's reply is finished by
    // hand.
    reboot.answerLater();
    const QFuture<bool> rebooted = handler.reboot();
    EXPECT_FALSE(rebooted.isFinished());
    // Finishing the fake's reply with true finishes the handler's future at once, with the same
    // value.
    ASSERT_TRUE(reboot.finish(true));
    ASSERT_TRUE(rebooted.isFinished());
    EXPECT_TRUE(rebooted.result());

    // A refusal that is already answered gives an already finished future with false; it is not
    // turned into a cancellation.
    reset.answerNow(false);
    const QFuture<bool> refused = handler.resetToDefault();
    ASSERT_TRUE(refused.isFinished());
    EXPECT_FALSE(refused.result());

    // A canceled reply from the loudspeaker gives a canceled future, not a false one.
    reset.answerCanceled();
    EXPECT_TRUE(handler.resetToDefault().isCanceled());

    // Each service call reaches the device once, in call order; the two reset calls are logged
    // separately.
    EXPECT_EQ(device.log->calls(),
              (QStringList{QStringLiteral("reboot()"), QStringLiteral("reset()"),
                           QStringLiteral("reset()")}));
    // Calling the services does not move the handler out of its starting state.
    EXPECT_EQ(handler.state(), StateHandler::Initializing);
}

TEST(StateHandlerServices, CanceledWithoutTheFeature)
{
    StateHandler handler(nullptr);
    // Without device services, both calls return a future that is already finished and canceled,
    // so callers never wait.
    for (const QFuture<bool>& answer : {handler.reboot(), handler.resetToDefault()}) {
        EXPECT_TRUE(answer.isFinished());
        EXPECT_TRUE(answer.isCanceled());
    }
}

TEST(StateHandlerQml, ReadsTheStateAndCallsTheServices)
{
    FakeFeatureSet device(FakeFeatureSet::DeviceServices);
    StateHandler handler(device.deviceServices);
    // The type has to be registered under the URI that the QML below imports at version 1.0,
    // before the component is compiled.
    StateHandler::registerTypes("StateHandlerTest");
    // As the application's QML futures registry does.
    qRegisterMetaType<QFuture<bool>>("QFuture<bool>");
    QQmlEngine engine;
    // The context property exposes this very handler instance, which the typed property then holds
    // as a StateHandler.
    engine.rootContext()->setContextProperty(QStringLiteral("handler"), &handler);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml 2.15
import StateHandlerTest 1.0
QtObject {
    property StateHandler typed: handler
    property int state: typed.state
    property string text: typed.textMessage
    function rebootNow() { return handler.reboot() }
})",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    // QML reads the enum state as a plain int, so the comparison uses the int value.
    EXPECT_EQ(object->property("state"), QVariant(int(StateHandler::Initializing)));

    handler.setState(StateHandler::IsReady);
    // The bindings follow setState through the changed signals, without being read again by hand.
    EXPECT_EQ(object->property("state"), QVariant(int(StateHandler::IsReady)));
    EXPECT_EQ(object->property("text"), QVariant(QStringLiteral("The device is ready to use")));

    QVariant rebooted;
    // The QML function hands the QFuture back wrapped in a QVariant; no reply was set up, and the
    // test expects true.
    QMetaObject::invokeMethod(object.get(), "rebootNow", Q_RETURN_ARG(QVariant, rebooted));
    EXPECT_TRUE(rebooted.value<QFuture<bool>>().result());
    EXPECT_EQ(device.log->calls(), QStringList{QStringLiteral("reboot()")});

    QQmlComponent creating(&engine);
    // Creating a StateHandler from QML must fail with a reason that names the device controller as
    // its maker.
    creating.setData("import StateHandlerTest 1.0\nStateHandler {}", QUrl());
    EXPECT_TRUE(creating.isError());
    EXPECT_THAT(creating.errorString().toStdString(),
                testing::HasSubstr("made by the loudspeaker's device controller"));
}

} // namespace
