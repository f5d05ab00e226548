#include <L05-device-controller/statehandler.h>

#include <tessel_test/printers.h>

#include <QSignalSpy>

#include <gmock/gmock.h>

namespace {

TEST(StateHandler, StartsInitializingWithoutText)
{
    StateHandler handler(nullptr);
    EXPECT_EQ(handler.state(), StateHandler::Initializing);
    EXPECT_EQ(handler.property("state").value<StateHandler::DeviceState>(),
              StateHandler::Initializing);
    EXPECT_EQ(handler.textMessage(), QString());
}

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
    EXPECT_EQ(order, (QStringList{QStringLiteral("state"), QStringLiteral("text")}));

    order.clear();
    handler.setState(StateHandler::IsReady);
    EXPECT_TRUE(order.isEmpty());
}

TEST(StateHandler, StateTravelsInAVariant)
{
    StateHandler handler(nullptr);
    EXPECT_EQ(QMetaType::type("StateHandler::DeviceState"),
              qMetaTypeId<StateHandler::DeviceState>());
    const QVariant value = QVariant::fromValue(StateHandler::SendCommandError);
    EXPECT_EQ(value.toInt(), 5);
    EXPECT_EQ(value.toString(), QStringLiteral("SendCommandError"));
}

} // namespace
