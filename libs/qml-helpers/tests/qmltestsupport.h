/*
 * Provides a fixture base that registers the helper QML types, points JsTransformer at its own
 * engine for the test's lifetime, and builds objects from inline QML with three imports prepended.
 * find then looks up a named object in a created tree.
 */
#pragma once

// A QML engine with the helper types registered, making components from
// inline QML.

#include <qml-helpers/jstransformer.h>
#include <qml-helpers/multibinding.h>
#include <qml-helpers/multibindingitem.h>
#include <qml-helpers/scalenum.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include "messagerecorder.h"
#include "testtarget.h"

#include <memory>

class QmlFixture : public testing::Test
{
protected:
    QmlFixture()
    {
        Multibinding::registerTypes();
        MultibindingItem::registerTypes();
        AbstractTransformer::registerTypes();
        JsTransformer::registerTypes();
        ScaleNum::registerTypes();
        TestTarget::registerTypes();
        // The engine is a member that dies with the fixture, so the destructor clears this pointer
        // again.
        JsTransformer::s_jsEngine = &engine;
    }

    ~QmlFixture() override { JsTransformer::s_jsEngine = nullptr; }

    std::unique_ptr<QObject> create(const QByteArray& body)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nimport QtTools 1.0\nimport TesselTest 1.0\n" + body,
                          QUrl());
        // A failed create yields an empty pointer after the expectation reports the component's
        // errors, so callers must check it before use.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    template <typename T = QObject>
    T* find(QObject* root, const char* name)
    {
        // The root matches first, otherwise a recursive findChild runs by name. If the root's name
        // matches but its type is not T, null is returned without a recorded failure.
        if (root->objectName() == QLatin1String(name))
            return qobject_cast<T*>(root);
        auto* child = root->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(child) << name;
        return child;
    }

    QQmlEngine engine;
};
