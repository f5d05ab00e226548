/*
 * Checks ScreenAvailableGeometry against the running application's screens. The cases are
 * positions just inside and beyond the virtual desktop, the primary-screen pointer, singleton
 * lifetime, and QML use where the engine must delete neither the singleton nor the screen it is
 * handed. A QGuiApplication with at least one screen must exist.
 */
#include <qml-tools/screenavailablegeometry.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

#include <memory>

namespace {

struct PositionCase
{
    const char* what;
    int dx; // offset from the primary screen's top-left corner
    int dy;
    bool visible;
};

class ScreenAvailableGeometryTest : public ::testing::TestWithParam<PositionCase>
{};

TEST_P(ScreenAvailableGeometryTest, TestsTheFullScreenGeometry)
{
    ScreenAvailableGeometry geometry;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect all = screen->virtualGeometry();
    const PositionCase& c = GetParam();
    // A negative dx counts from past the right edge of the bounding rectangle of all screens. For
    // example, dx = -1 gives right() + 2 and dx = -5000 gives right() + 5001, both outside every
    // screen.
    const int x = c.dx >= 0 ? all.left() + c.dx : all.right() + 1 - c.dx;
    // y is the top of all screens plus dy, so dy = -100000 lies above every screen.
    EXPECT_EQ(geometry.isVisibleVirtualPosition(x, all.top() + c.dy), c.visible) << c.what;
}

// Each case runs as its own test and prints its what text on failure.
INSTANTIATE_TEST_SUITE_P(
    Positions, ScreenAvailableGeometryTest,
    ::testing::Values(PositionCase{"origin", 0, 0, true}, PositionCase{"inside", 100, 50, true},
                      PositionCase{"just beyond every right edge", -1, 0, false},
                      PositionCase{"far beyond every right edge", -5000, 10, false},
                      PositionCase{"above every screen", 10, -100000, false}));

TEST(ScreenAvailableGeometry, HandsOutTheApplicationsPrimaryScreen)
{
    ScreenAvailableGeometry geometry;
    // QML gets the application's own screen object, not a copy.
    EXPECT_EQ(geometry.primaryScreen(), QGuiApplication::primaryScreen());
}

TEST(ScreenAvailableGeometry, IsTheSingletonWhileItLives)
{
    {
        ScreenAvailableGeometry geometry;
        // The singleton pointer follows the object's lifetime: set on construction, cleared on
        // destruction.
        EXPECT_EQ(ScreenAvailableGeometry::instance(), &geometry);
    }
    EXPECT_EQ(ScreenAvailableGeometry::instance(), nullptr);
}

TEST(ScreenAvailableGeometry, ReachesQmlAsASingletonInstanceTheEngineDoesNotOwn)
{
    auto geometry = std::make_unique<ScreenAvailableGeometry>();
    // Registration follows construction because it hands over instance().
    ScreenAvailableGeometry::registerTypes("ScreenGeometryTest");
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\nimport ScreenGeometryTest 1.0\n"
            "QtObject {\n"
            "  property bool origin: ScreenAvailableGeometry.isVisibleVirtualPosition(0, 0)\n"
            "  property int width: "
            "ScreenAvailableGeometry.primaryScreen().availableGeometry.width\n"
            "}\n",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        EXPECT_TRUE(object->property("origin").toBool());
        // Reading availableGeometry from QML works only because registerTypes registered the
        // QScreen* metatype.
        EXPECT_EQ(object->property("width").toInt(),
                  QGuiApplication::primaryScreen()->availableGeometry().width());

        // The screen QML was handed stays the application's.
        QPointer<QScreen> screen = QGuiApplication::primaryScreen();
        // Destroying the object, collecting garbage and running deferred deletes gives the engine
        // every chance to delete the screen, which primaryScreen marked as C++-owned.
        object.reset();
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(screen.isNull());
    }
    // The engine is gone and did not delete the object.
    EXPECT_EQ(ScreenAvailableGeometry::instance(), geometry.get());
}

} // namespace
