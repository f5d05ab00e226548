#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The futures that QML can hold, under the names QML code and the registry
// know them by.
Q_DECLARE_METATYPE(QFuture<QString>)
Q_DECLARE_METATYPE(QFuture<int>)
Q_DECLARE_METATYPE(QFuture<void>)
Q_DECLARE_METATYPE(QFuture<bool>)
Q_DECLARE_METATYPE(QFuture<float>)
Q_DECLARE_METATYPE(QFuture<double>)
Q_DECLARE_METATYPE(QFuture<QByteArray>)
Q_DECLARE_METATYPE(QFuture<QVariant>)
Q_DECLARE_METATYPE(QFuture<QVariantMap>)
Q_DECLARE_METATYPE(QFuture<QSize>)
