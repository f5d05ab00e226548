/*
 * Checks that constructing the notifier makes it the singleton and that registerTypes exposes it
 * to QML. It also checks that neither signal fires, counted both in C++ with QSignalSpy and in QML
 * through Connections. Finally it checks that the engine's teardown leaves the object alone and
 * that destroying it clears the singleton.
 */
#include <qml-tools/macosscreengeometrynotifier.h>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

namespace {

TEST(MacOSScreenGeometryNotifier, IsRegisteredAndStaysSilentWithoutAPlatformSource)
{
    auto notifier = std::make_unique<MacOSScreenGeometryNotifier>();
    // Construction alone sets the instance, which registerTypes then hands to QML.
    EXPECT_EQ(MacOSScreenGeometryNotifier::instance(), notifier.get());
    MacOSScreenGeometryNotifier::registerTypes("NotifierTest");

    QSignalSpy started(notifier.get(), &MacOSScreenGeometryNotifier::liveResizeAboutToStart);
    QSignalSpy ended(notifier.get(), &MacOSScreenGeometryNotifier::liveResizeEnded);
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport NotifierTest 1.0\n"
                          "QtObject {\n"
                          "  property int events: 0\n"
                          "  property bool found: MacOSScreenGeometryNotifier !== null\n"
                          "  property Connections c: Connections {\n"
                          "    target: MacOSScreenGeometryNotifier\n"
                          "    function onLiveResizeAboutToStart() { events++ }\n"
                          "    function onLiveResizeEnded() { events++ }\n"
                          "  }\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        EXPECT_TRUE(object->property("found").toBool());
        // Lets any queued delivery run before the QML count is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(object->property("events").toInt(), 0);
    }
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(ended.count(), 0);
    // The engine is gone here, yet the object lives on, because registerTypes gave it C++
    // ownership.
    EXPECT_EQ(MacOSScreenGeometryNotifier::instance(), notifier.get());
    notifier.reset();
    // Destroying the object clears the singleton pointer.
    EXPECT_EQ(MacOSScreenGeometryNotifier::instance(), nullptr);
}

} // namespace
