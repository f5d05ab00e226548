/*
 * Drives the model through QML as the registered singleton, then checks from C++ the rows the
 * script left behind and that the engine did not take ownership of the model. The script runs in
 * Component.onCompleted of a throw-away component, with the uid handed in as a context property.
 */
#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <common/qmlsingletonprovider.h>

#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gmock/gmock.h>

#include <memory>

namespace {

void registerOnce()
{
    // A static local's initialiser runs once per process, so later tests in the same binary do not
    // register the type again.
    static const bool registered = [] {
        PluginsListModel::registerTypes("CppTypes");
        return true;
    }();
    (void)registered;
}

// Runs script in a component that imports CppTypes; the uid to work with is
// the context property "someUid".
QString runInQml(QQmlEngine& engine, const QByteArray& script, const UidType& someUid)
{
    engine.rootContext()->setContextProperty(QStringLiteral("someUid"), someUid.toVariant());
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\nimport CppTypes 1.0\nQtObject { Component.onCompleted: {" + script +
            "} }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    // An empty string means the component was created and the script ran without error.
    return object ? QString() : component.errorString();
}

TEST(PluginsListModelQml, QmlWorksOnTheApplicationsModel)
{
    registerOnce();
    tessel_test::LogCapture::instance();
    auto model = std::make_unique<PluginsListModel>();
    QPointer<PluginsListModel> watch(model.get());
    UidType heron;
    heron.lowValue = 0xc1;
    {
        QQmlEngine engine;
        EXPECT_EQ(runInQml(engine,
                           "PluginsListModel.resizeByWidth(3);"
                           "PluginsListModel.addItem(someUid);"
                           "PluginsListModel.addItemInPosition(someUid, Qt.point(2, 0));"
                           "PluginsListModel.swap(Qt.point(0, 0), Qt.point(2, 0));"
                           "PluginsListModel.addToGroup(someUid, 4);",
                           heron),
                  QString());
        // The engine must not treat the model as its own, or collecting garbage could delete it.
        EXPECT_EQ(QQmlEngine::objectOwnership(model.get()), QQmlEngine::CppOwnership);
        engine.collectGarbage();
    }
    EXPECT_FALSE(watch.isNull()) << "the engine never deletes the model";
    // Traced: at width 3, addItem puts row 0 on (0,0), row 1 is placed on (2,0), the swap
    // exchanges them, and addToGroup reaches only row 0, the first item with that uid.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data(PluginsListModel::PositionRole), QVariant(QPoint(2, 0)));
    EXPECT_EQ(model->index(1).data(PluginsListModel::PositionRole), QVariant(QPoint(0, 0)));
    EXPECT_EQ(model->index(0).data(PluginsListModel::UidRole), heron.toVariant());
    EXPECT_EQ(model->index(0).data(PluginsListModel::GroupsRole).value<QVector<int>>(),
              QVector<int>{4});

    model.reset();
    // Once the model is destroyed, the provider is expected to hand QML no object.
    EXPECT_EQ(qmlSingletonProvider<PluginsListModel>(nullptr, nullptr), nullptr);
}

} // namespace
