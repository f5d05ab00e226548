/*
 * Test fixture that owns a QQmlEngine with the QtTools QML types registered and builds object
 * trees from QML source. create() turns component errors into a test failure and then returns
 * null; find() looks up a named descendant and flags a miss. The destructor clears JsTransformer's
 * static engine pointer so it does not go on pointing at this engine once it is destroyed.
 */
#pragma once

// A QML engine with the whole QtTools module registered, making objects
// from inline QML.

#include <qml-helpers/jstransformer.h>
#include <qml-helpers/qttoolsqml.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

class ModuleFixture : public testing::Test
{
protected:
    ModuleFixture() { QtTools::Qml::registerAll(engine); }
    ~ModuleFixture() override { JsTransformer::s_jsEngine = nullptr; }

    std::unique_ptr<QObject> create(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    template <typename T = QObject>
    static T* find(QObject* root, const char* name)
    {
        auto* child = root->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(child) << name;
        return child;
    }

    QQmlEngine engine;
};
