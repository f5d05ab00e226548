/*
 * Offers a QML singleton of polygon helpers: scaling one or many polygons per axis, either into a
 * copy or in place, and a test for whether a polygon fills its bounding rectangle.
 */
#include <qml-helpers/geometry.h>

#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <cmath>

Geometry* Geometry::instance()
{
    // One function-local static, shared by C++ callers and by every QML engine.
    static Geometry geometry;
    return &geometry;
}

void Geometry::registerTypes()
{
    qmlRegisterSingletonType<Geometry>(
        "QtTools", 1, 0, "Geometry", [](QQmlEngine*, QJSEngine*) -> QObject* {
            // Without C++ ownership the QML engine would treat the returned object as its own and
            // could try to delete a static.
            QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
            return instance();
        });
}

QPolygonF Geometry::polygonScale(const QPolygonF& polygon, double xFactor, double yFactor) const
{
    QPolygonF result = polygon;
    polygonScaleRef(result, xFactor, yFactor);
    return result;
}

QVector<QPolygonF> Geometry::polygonsScale(const QVector<QPolygonF>& polygons, double xFactor,
                                           double yFactor) const
{
    QVector<QPolygonF> result = polygons;
    polygonsScaleRef(result, xFactor, yFactor);
    return result;
}

void Geometry::polygonScaleRef(QPolygonF& polygon, double xFactor, double yFactor) const
{
    for (QPointF& point : polygon) {
        point.rx() *= xFactor;
        point.ry() *= yFactor;
    }
}

void Geometry::polygonsScaleRef(QVector<QPolygonF>& polygons, double xFactor, double yFactor) const
{
    for (QPolygonF& polygon : polygons)
        polygonScaleRef(polygon, xFactor, yFactor);
}

bool Geometry::isPolygonRectangular(const QPolygonF& polygon) const
{
    // Shoelace area against the area of the bounding rectangle.
    double sum = 0;
    // j trails i by one and starts at the last vertex, so the closing edge from the last point
    // back to the first is included.
    for (int i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const QPointF& pi = polygon.at(i);
        const QPointF& pj = polygon.at(j);
        sum += (pj.x() + pi.x()) * (pj.y() - pi.y());
    }
    const QRectF box = polygon.boundingRect();
    // abs removes the sign that comes from winding order. The square (0,0),(2,0),(2,2),(0,2) gives
    // sum -8, area 4 and box 4, so true. The diamond (1,0),(2,1),(1,2),(0,1) has area 2 against a
    // box of 4, so a rotated rectangle gives false.
    return qFuzzyCompare(std::abs(sum / 2), box.width() * box.height());
}
