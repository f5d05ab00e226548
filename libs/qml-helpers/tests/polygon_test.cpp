/*
 * Checks the Polygon hit test: points and rectangles are tested against a list of polygons shifted
 * by an offset, and the negative-offset flag flips the offset's sign. Setters must emit their
 * change signals only when the stored value really differs. A changed polygon list must be
 * hit-tested again. The last test creates the type from QML and calls the hit test through the
 * meta-object.
 */
#include <qml-helpers/polygon.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Ten-by-ten square with corners (0,0) and (10,10), shared by every test.
const QPolygonF square(QRectF(0, 0, 10, 10));

TEST(Polygon, HitsFollowTheOffset)
{
    Polygon polygon;
    polygon.setPolygons({square});
    // With offset (5,5) the square covers 5..15 on both axes, so (12,12) hits and (2,2) misses;
    // the rectangle 14..18 overlaps it while 0..4 does not.
    polygon.setOffset(QPointF(5, 5));
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(12, 12)));
    EXPECT_FALSE(polygon.intersectsWithPoint(QPointF(2, 2)));
    EXPECT_TRUE(polygon.intersectsWithRect(QRectF(14, 14, 4, 4)));
    EXPECT_FALSE(polygon.intersectsWithRect(QRectF(0, 0, 4, 4)));

    // The flag subtracts the offset instead, so the square covers -5..5: (-2,-2) hits, (7,7) and
    // the rectangle 6..10 miss, and -8..-4 overlaps.
    polygon.setNegativeOffset(true);
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(-2, -2)));
    EXPECT_FALSE(polygon.intersectsWithPoint(QPointF(7, 7)));
    EXPECT_TRUE(polygon.intersectsWithRect(QRectF(-8, -8, 4, 4)));
    EXPECT_FALSE(polygon.intersectsWithRect(QRectF(6, 6, 4, 4)));
}

TEST(Polygon, OverlapCountsAsInside)
{
    Polygon polygon;
    polygon.setPolygons({square, QPolygonF(QRectF(5, 5, 10, 10))});
    // Odd-even over the separate squares would leave the overlap out.
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(7, 7)));
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(2, 2)));
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(13, 13)));
    // (13,2) lies right of the first square and below the second one's lower edge at 5, so it is
    // in neither.
    EXPECT_FALSE(polygon.intersectsWithPoint(QPointF(13, 2)));
}

TEST(Polygon, NothingHitsNoPolygons)
{
    Polygon polygon;
    EXPECT_FALSE(polygon.intersectsWithPoint(QPointF(0, 0)));
    EXPECT_FALSE(polygon.intersectsWithRect(QRectF(-100, -100, 200, 200)));
}

TEST(Polygon, RectangleAgainstEachPolygon)
{
    Polygon polygon;
    polygon.setPolygons({square, QPolygonF(QRectF(20, 0, 10, 10))});
    EXPECT_TRUE(polygon.intersectsWithRect(QRectF(25, 2, 2, 2)));
    // The rectangle 12..16 lies in the gap between the squares at 0..10 and 20..30.
    EXPECT_FALSE(polygon.intersectsWithRect(QRectF(12, 2, 4, 4)));
}

TEST(Polygon, SettersNotifyOnlyChanges)
{
    Polygon polygon;
    QSignalSpy polygons(&polygon, &Polygon::polygonsChanged);
    QSignalSpy offset(&polygon, &Polygon::offsetChanged);
    QSignalSpy negative(&polygon, &Polygon::negativeOffsetChanged);

    const QVector<QPolygonF> one{square};
    polygon.setPolygons(one);
    polygon.setPolygons(one);                                       // the same data
    polygon.setPolygons({QPolygonF(QRectF(0, 0, 10, 10))});         // equal copy
    polygon.setPolygons({QPolygonF(QRectF(0, 0, 10, 1e-13 + 10))}); // fuzzily equal
    // The same vector, an equal copy and a height off by 1e-13 all count as unchanged, so only the
    // first call signals.
    EXPECT_EQ(polygons.count(), 1);
    polygon.setPolygons({QPolygonF(QRectF(0, 0, 10, 11))});
    polygon.setPolygons({square, square});
    polygon.setPolygons({});
    // Height 11, two squares and the empty list each differ from the value before, so the count is
    // 1 + 3 = 4.
    EXPECT_EQ(polygons.count(), 4);

    polygon.setOffset(QPointF(0, 1e-13));
    // The default offset is the origin, and (0, 1e-13) is taken as equal to it.
    EXPECT_EQ(offset.count(), 0);
    polygon.setOffset(QPointF(1, 1));
    polygon.setOffset(QPointF(1 + 1e-14, 1));
    EXPECT_EQ(offset.count(), 1);
    EXPECT_EQ(offset.at(0).at(0).toPointF(), QPointF(1, 1));

    // The flag starts false, so only the switch to true signals.
    polygon.setNegativeOffset(false);
    polygon.setNegativeOffset(true);
    polygon.setNegativeOffset(true);
    EXPECT_EQ(negative.count(), 1);
}

TEST(Polygon, ChangedPolygonsAreHitTestedAnew)
{
    Polygon polygon;
    polygon.setPolygons({square});
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(5, 5)));
    polygon.setPolygons({QPolygonF(QRectF(50, 50, 10, 10))});
    EXPECT_FALSE(polygon.intersectsWithPoint(QPointF(5, 5)));
    EXPECT_TRUE(polygon.intersectsWithPoint(QPointF(55, 55)));
}

TEST(Polygon, FromQml)
{
    // Registration comes before the component is created so that the QtTools import can resolve
    // Polygon.
    Polygon::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import QtTools 1.0
        Polygon {
            offset: Qt.point(5, 5)
            negativeOffset: true
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* polygon = qobject_cast<Polygon*>(object.get());
    ASSERT_TRUE(polygon);
    polygon->setPolygons({square});
    bool hit = false;
    // invokeMethod succeeds only for an invokable method; with the negative offset (5,5) the
    // square spans -5..5 and contains (-2,-2).
    ASSERT_TRUE(QMetaObject::invokeMethod(polygon, "intersectsWithPoint", Q_RETURN_ARG(bool, hit),
                                          Q_ARG(QPointF, QPointF(-2, -2))));
    EXPECT_TRUE(hit);
}

} // namespace
