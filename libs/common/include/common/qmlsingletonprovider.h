#pragma once

#include <common/singleton.h>

#include <QObject>
#include <QQmlEngine>

class QJSEngine;

// Hands the live Singleton instance of T to QML, for
// qmlRegisterSingletonType:
//
//     qmlRegisterSingletonType<SwUpdateNotifier>(uri, 1, 0, "SwUpdateNotifier",
//                                                &qmlSingletonProvider<SwUpdateNotifier>);
//
// main() owns the object, so it is marked as owned by C++ and the engine
// never deletes it. Once the object is gone the provider hands out null.
template <typename T>
QObject* qmlSingletonProvider(QQmlEngine*, QJSEngine*)
{
    T* object = Singleton<T>::instance();
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}
