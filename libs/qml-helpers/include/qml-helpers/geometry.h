#pragma once

#include <QObject>
#include <QPolygonF>
#include <QVector>

// Plane geometry for QML: scaling polygons and telling an axis-aligned
// rectangle from any other polygon. Stateless; one process-wide instance.
class Geometry : public QObject
{
    Q_OBJECT
public:
    // Made on first call, destroyed at program exit.
    static Geometry* instance();
    static void registerTypes();

    Q_INVOKABLE QPolygonF polygonScale(const QPolygonF& polygon, double xFactor,
                                       double yFactor) const;
    Q_INVOKABLE QVector<QPolygonF> polygonsScale(const QVector<QPolygonF>& polygons, double xFactor,
                                                 double yFactor) const;
    Q_INVOKABLE void polygonScaleRef(QPolygonF& polygon, double xFactor, double yFactor) const;
    Q_INVOKABLE void polygonsScaleRef(QVector<QPolygonF>& polygons, double xFactor,
                                      double yFactor) const;
    // Whether the polygon's area equals its bounding rectangle's, which for
    // a simple polygon means an axis-aligned rectangle.
    Q_INVOKABLE bool isPolygonRectangular(const QPolygonF& polygon) const;

private:
    Geometry() = default;
};
