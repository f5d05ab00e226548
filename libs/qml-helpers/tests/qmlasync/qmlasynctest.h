#pragma once

#include <qml-helpers/qmlasync/qmlasync.h>

#include <QCoreApplication>
#include <QFutureInterface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace QmlAsyncTest {

// Delivers what is posted now and what that posts in turn: watcher
// callouts, the queued connections behind them and deferred releases.
inline void processEvents(int passes = 4)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

// A future that the test drives by hand.
template <typename T>
class Source
{
public:
    QFuture<T> future() { return m_interface.future(); }
    QVariant variant() { return QVariant::fromValue(future()); }

    Source& start()
    {
        m_interface.reportStarted();
        return *this;
    }
    template <typename V = T>
    Source& finish(const V& value)
    {
        m_interface.reportResult(value);
        m_interface.reportFinished();
        return *this;
    }
    Source& finish()
    {
        m_interface.reportFinished();
        return *this;
    }
    Source& cancel()
    {
        m_interface.reportCanceled();
        m_interface.reportFinished();
        return *this;
    }
    Source& setPaused(bool paused)
    {
        m_interface.setPaused(paused);
        return *this;
    }
    QFutureInterface<T>& interface() { return m_interface; }

private:
    QFutureInterface<T> m_interface;
};

// Readable forms of signal arguments for an ordered log.
inline QString text(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("undefined");
    if (value.userType() == QMetaType::Nullptr)
        return QStringLiteral("null");
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromLatin1(value.typeName());
}
inline QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString text(int value)
{
    return QString::number(value);
}
inline QString text(QmlAsync::QF::WatcherState value)
{
    return QString::number(int(value));
}
inline QString text(const QmlAsync::ConditionPtr& value)
{
    return value ? QStringLiteral("condition") : QStringLiteral("empty");
}

// Appends "name(arg,...)" to log for every emission of signal.
template <typename Obj, typename... Args>
void record(QStringList& log, Obj* object, void (Obj::*signal)(Args...), const QString& name)
{
    QObject::connect(object, signal, [&log, name](Args... args) {
        QStringList parts{text(args)...};
        log << (parts.isEmpty() ? name : name + '(' + parts.join(',') + ')');
    });
}

// An engine with the module set up, and QML made from inline text.
class QmlAsyncFixture : public testing::Test
{
protected:
    QmlAsyncFixture() { init = std::make_unique<QmlAsync::Init>(engine); }
    ~QmlAsyncFixture() override
    {
        objects.clear();
        init.reset();
    }

    // An object of the component in qml, kept until the fixture ends.
    QObject* create(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport QmlAsync 1.0\n" + qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        objects.push_back(std::move(object));
        return objects.back().get();
    }

    QmlAsync::Init& registry() { return *init; }

    QQmlEngine engine;
    std::unique_ptr<QmlAsync::Init> init;
    std::vector<std::unique_ptr<QObject>> objects;
};

} // namespace QmlAsyncTest
