/*
 * Checks the polygon helpers on the shared Geometry object. A parameterized table pairs polygons
 * with the answer isPolygonRectangular should give. Plain tests check that polygonScale and
 * polygonsScale return scaled copies and leave their input alone, and that the Ref variants
 * rewrite their argument. One test calls polygonScaleRef by name through QMetaObject, which
 * succeeds only if the meta-object can invoke it. Every test reaches the object through
 * Geometry::instance(), and the last test expects the same parentless pointer on each call.
 */
#include <qml-helpers/geometry.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Dereferences the shared instance, so every test relies on instance() returning a non-null
// pointer.
Geometry& geometry()
{
    return *Geometry::instance();
}

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

struct RectangularCase
{
    const char* name;
    QPolygonF polygon;
    bool rectangular;
};

// gtest calls this to name a parameter in its output, so a failing row shows its label instead of
// a dump of the struct's bytes.
void PrintTo(const RectangularCase& c, std::ostream* os)
{
    *os << c.name;
}

class GeometryRectangular : public testing::TestWithParam<RectangularCase>
{};

TEST_P(GeometryRectangular, ComparesAreaWithBoundingBox)
{
    // The rows include degenerate inputs. An empty polygon and a horizontal two-point line are
    // expected to count as rectangular, and a diagonal line is not. The closed rectangle built
    // from QRectF has five points, because Qt repeats the first corner at the end.
    EXPECT_EQ(geometry().isPolygonRectangular(GetParam().polygon), GetParam().rectangular);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GeometryRectangular,
    testing::Values(
        RectangularCase{"square", poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), true},
        RectangularCase{"square, other winding", poly({{0, 0}, {0, 2}, {2, 2}, {2, 0}}), true},
        RectangularCase{"closed rectangle", QPolygonF(QRectF(1, 1, 3, 5)), true},
        RectangularCase{"triangle", poly({{0, 0}, {2, 0}, {0, 2}}), false},
        RectangularCase{"rotated square", poly({{1, 0}, {2, 1}, {1, 2}, {0, 1}}), false},
        RectangularCase{"empty", QPolygonF(), true},
        RectangularCase{"horizontal line", poly({{0, 0}, {2, 0}}), true},
        RectangularCase{"diagonal line", poly({{0, 0}, {2, 2}}), false}));

TEST(Geometry, ScalesCopies)
{
    const QPolygonF polygon = poly({{1, 2}, {3, 4}});
    // The x factor comes first and the y factor second: (1,2) becomes (2*1, 0.5*2) = (2,1), and
    // (3,4) becomes (6,2).
    EXPECT_EQ(geometry().polygonScale(polygon, 2, 0.5), poly({{2, 1}, {6, 2}}));
    // The input must be unchanged, which shows the non-Ref version works on a copy.
    EXPECT_EQ(polygon, poly({{1, 2}, {3, 4}}));

    const QVector<QPolygonF> polygons{polygon, poly({{-1, 0}})};
    EXPECT_EQ(geometry().polygonsScale(polygons, 2, 0.5),
              QVector<QPolygonF>({poly({{2, 1}, {6, 2}}), poly({{-2, 0}})}));
}

TEST(Geometry, ScalesInPlace)
{
    QPolygonF polygon = poly({{1, 2}, {3, 4}});
    geometry().polygonScaleRef(polygon, 2, 0.5);
    EXPECT_EQ(polygon, poly({{2, 1}, {6, 2}}));

    QVector<QPolygonF> polygons{poly({{1, 1}}), poly({{2, 3}})};
    // A negative factor flips x: (1,1) becomes (-1,3) and (2,3) becomes (-2,9).
    geometry().polygonsScaleRef(polygons, -1, 3);
    EXPECT_EQ(polygons, QVector<QPolygonF>({poly({{-1, 3}}), poly({{-2, 9}})}));
}

TEST(Geometry, ScalesThroughMetaObject)
{
    QPolygonF polygon = poly({{1, 2}});
    // invokeMethod returns false when no invokable method matches the name and argument types. The
    // assertion therefore fails if polygonScaleRef is not exposed to the meta-object with a
    // QPolygonF& parameter.
    ASSERT_TRUE(QMetaObject::invokeMethod(&geometry(), "polygonScaleRef",
                                          Q_ARG(QPolygonF&, polygon), Q_ARG(double, 3),
                                          Q_ARG(double, 4)));
    EXPECT_EQ(polygon, poly({{3, 8}}));
}

TEST(Geometry, OneInstance)
{
    EXPECT_EQ(Geometry::instance(), Geometry::instance());
    // The shared instance has no QObject parent.
    EXPECT_EQ(Geometry::instance()->parent(), nullptr);
}

} // namespace
