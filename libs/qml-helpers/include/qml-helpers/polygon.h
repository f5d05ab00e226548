#pragma once

#include <QObject>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include <memory>

// A set of polygons shifted by an offset, hit-tested by point or rectangle.
class Polygon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVector<QPolygonF> polygons READ polygons WRITE setPolygons NOTIFY polygonsChanged)
    Q_PROPERTY(QPointF offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(bool negativeOffset READ negativeOffset WRITE setNegativeOffset NOTIFY
                   negativeOffsetChanged)
public:
    explicit Polygon(QObject* parent = nullptr);
    ~Polygon() override;

    static void registerTypes();

    QVector<QPolygonF> polygons() const;
    QPointF offset() const;
    // Whether the polygons are shifted by minus the offset.
    bool negativeOffset() const;

    // Against the union of the shifted polygons, odd-even fill.
    Q_INVOKABLE bool intersectsWithPoint(const QPointF& value) const;
    Q_INVOKABLE bool intersectsWithRect(const QRectF& value) const;

public Q_SLOTS:
    void setPolygons(const QVector<QPolygonF>& value);
    void setOffset(const QPointF& value);
    void setNegativeOffset(bool value);

Q_SIGNALS:
    void polygonsChanged(QVector<QPolygonF> polygons);
    void offsetChanged(QPointF offset);
    void negativeOffsetChanged(bool negativeOffset);

private:
    void recalculate();

    struct Private;
    const std::unique_ptr<Private> d;
};
