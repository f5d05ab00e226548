/*
 * Holds a set of polygons for hit testing from QML, shifted by an offset whose sign negativeOffset
 * can flip. Every setter stores its value and calls recalculate, and only then emits, so a handler
 * already sees the rebuilt shapes. recalculate keeps two derived forms: the union of all polygons
 * for point tests, and each polygon translated on its own for rectangle tests.
 */
#include <qml-helpers/polygon.h>

#include <QtQml/qqml.h>

struct Polygon::Private
{
    QPolygonF united;
    QVector<QPolygonF> translated;
    QVector<QPolygonF> polygons;
    QPointF offset;
    bool negativeOffset = false;
};

Polygon::Polygon(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

Polygon::~Polygon() = default;

void Polygon::registerTypes()
{
    qmlRegisterType<Polygon>("QtTools", 1, 0, "Polygon");
}

QVector<QPolygonF> Polygon::polygons() const
{
    return d->polygons;
}

QPointF Polygon::offset() const
{
    return d->offset;
}

bool Polygon::negativeOffset() const
{
    return d->negativeOffset;
}

bool Polygon::intersectsWithPoint(const QPointF& value) const
{
    return d->united.containsPoint(value, Qt::OddEvenFill);
}

bool Polygon::intersectsWithRect(const QRectF& value) const
{
    const QPolygonF rect(value);
    for (const QPolygonF& polygon : qAsConst(d->translated)) {
        if (polygon.intersects(rect))
            return true;
    }
    return false;
}

void Polygon::setPolygons(const QVector<QPolygonF>& value)
{
    // A vector that shares its data with the stored one is the same list, so the element
    // comparison is skipped.
    if (value.isSharedWith(d->polygons))
        return;
    // QPointF compares by Qt's fuzzy rule, and so do the polygons.
    if (value.size() == d->polygons.size() && value == d->polygons)
        return;
    d->polygons = value;
    recalculate();
    Q_EMIT polygonsChanged(d->polygons);
}

void Polygon::setOffset(const QPointF& value)
{
    if (value == d->offset)
        return;
    d->offset = value;
    recalculate();
    Q_EMIT offsetChanged(d->offset);
}

void Polygon::setNegativeOffset(bool value)
{
    if (value == d->negativeOffset)
        return;
    d->negativeOffset = value;
    recalculate();
    Q_EMIT negativeOffsetChanged(d->negativeOffset);
}

void Polygon::recalculate()
{
    // With negativeOffset set, an offset of (10, 5) becomes a shift of (-10, -5).
    const QPointF shift = d->offset * (d->negativeOffset ? -1 : 1);
    d->united.clear();
    d->translated = d->polygons;
    // The union first, so that overlaps count as inside for odd-even tests.
    for (const QPolygonF& polygon : qAsConst(d->polygons))
        d->united = d->united.united(polygon);
    d->united.translate(shift);
    for (QPolygonF& polygon : d->translated)
        polygon.translate(shift);
}
