/*
 * Checks that qmlSingletonProvider gives QML the Controller instance that is currently alive,
 * without the engine taking it over, and gives null while no instance exists.
 */
#include <common/qmlsingletonprovider.h>
#include <common/singleton.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gmock/gmock.h>

#include <memory>

namespace {

class Controller : public QObject, public Singleton<Controller>
{
public:
    Controller() { setObjectName(QStringLiteral("the controller")); }
};

void registerController()
{
    // The static makes the registration happen once per process, even when several tests call
    // this.
    static const int id = qmlRegisterSingletonType<Controller>("ProviderTest", 1, 0, "Controller",
                                                               &qmlSingletonProvider<Controller>);
    ASSERT_GE(id, 0);
}

QVariant readInQml(QQmlEngine& engine, const QByteArray& expression)
{
    QQmlComponent component(&engine);
    // The expression is placed into a one-property QML object and evaluated there. On a failed
    // create, the error text is returned in place of the value.
    component.setData(
        "import QtQml 2.15\nimport ProviderTest 1.0\nQtObject { property var value: " + expression +
            " }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        return QStringLiteral("error: ") + component.errorString();
    return object->property("value");
}

TEST(QmlSingletonProvider, HandsTheLiveInstanceToQmlWithoutGivingItAway)
{
    registerController();
    auto controller = std::make_unique<Controller>();
    QPointer<Controller> watch(controller.get());
    {
        QQmlEngine engine;
        EXPECT_EQ(readInQml(engine, "Controller.objectName"), QVariant("the controller"));
        EXPECT_EQ(QQmlEngine::objectOwnership(controller.get()), QQmlEngine::CppOwnership);
        // If the engine owned the object, this collection could delete it, and watch would then
        // become null.
        engine.collectGarbage();
    }
    // The engine is gone; the object stays with its owner.
    EXPECT_FALSE(watch.isNull());
    controller.reset();
    EXPECT_TRUE(watch.isNull());
}

TEST(QmlSingletonProvider, HandsOutNullOnceTheObjectIsGone)
{
    // The provider is called here without an engine. With no Controller alive it gives null, and
    // with one alive it gives that object.
    EXPECT_EQ(qmlSingletonProvider<Controller>(nullptr, nullptr), nullptr);
    {
        Controller controller;
        EXPECT_EQ(qmlSingletonProvider<Controller>(nullptr, nullptr), &controller);
    }
    EXPECT_EQ(qmlSingletonProvider<Controller>(nullptr, nullptr), nullptr);
}

} // namespace
