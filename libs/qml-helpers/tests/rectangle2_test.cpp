#include <QImage>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>
#include <tessel_test/eventloop.h>

#include "modulefixture.h"

namespace {

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
}

bool isBlue(QRgb pixel)
{
    return qRed(pixel) < 30 && qGreen(pixel) < 30 && qBlue(pixel) > 200;
}

// A Rectangle2 at (10, 10), 120 x 60, red border of width 4 over a blue
// window, drawn by the software renderer.
class Rectangle2Test : public ModuleFixture
{
protected:
    QImage render(const QByteArray& dash)
    {
        item = create("import QtQuick 2.15\nimport QtTools 1.0\n"
                      "Rectangle2 { x: 10; y: 10; width: 120; height: 60; color: \"white\";"
                      " borderColor: \"#ff0000\"; borderWidth: 4; dash: " +
                      dash + " }");
        auto* quickItem = qobject_cast<QQuickItem*>(item.get());
        if (!quickItem)
            return {};
        window.setColor(Qt::blue);
        window.resize(140, 80);
        quickItem->setParentItem(window.contentItem());
        window.show();
        EXPECT_TRUE(tessel_test::waitFor([this] { return window.isExposed(); }));
        // The canvas paints on a later frame: wait for the border to show.
        QImage image;
        tessel_test::waitFor([&] {
            image = grab();
            return topBorder(image).first > 0;
        });
        return image;
    }

    // What the software renderer put into the window's backing store (the
    // offscreen platform reads nothing back from QQuickWindow::grabWindow).
    QImage grab() { return window.screen()->grabWindow(window.winId()).toImage(); }

    // Red and other pixels along the middle of the top border, away from
    // the corners.
    static std::pair<int, int> topBorder(const QImage& image)
    {
        int red = 0;
        int other = 0;
        for (int x = 30; x < 110; ++x)
            (isRed(image.pixel(x, 11)) ? red : other) += 1;
        return {red, other};
    }

    // The window goes first and takes the item's scene-graph nodes along.
    std::unique_ptr<QObject> item;
    QQuickWindow window;
};

TEST_F(Rectangle2Test, SolidBorderAndFill)
{
    const QImage image = render("null");
    ASSERT_FALSE(image.isNull());
    const auto [red, other] = topBorder(image);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(red, 80);
    // Left border, fill, and the window outside.
    EXPECT_TRUE(isRed(image.pixel(11, 40)));
    EXPECT_TRUE(isWhite(image.pixel(70, 40)));
    EXPECT_TRUE(isBlue(image.pixel(5, 5)));
    EXPECT_TRUE(isBlue(image.pixel(135, 75)));
}

TEST_F(Rectangle2Test, DashedBorder)
{
    const QImage image = render("[2, 2]");
    ASSERT_FALSE(image.isNull());
    const auto [red, other] = topBorder(image);
    // About half of the border is gap, in several dashes.
    EXPECT_GT(red, 20);
    EXPECT_GT(other, 20);
    int changes = 0;
    for (int x = 31; x < 110; ++x)
        changes += isRed(image.pixel(x, 11)) != isRed(image.pixel(x - 1, 11));
    EXPECT_GE(changes, 4);
    EXPECT_TRUE(isWhite(image.pixel(70, 40)));
}

TEST_F(Rectangle2Test, RepaintsOnChange)
{
    ASSERT_FALSE(render("null").isNull());
    item->setProperty("borderColor", QColor(Qt::green));
    QImage image;
    EXPECT_TRUE(tessel_test::waitFor([&] {
        image = grab();
        const QRgb pixel = image.pixel(70, 11);
        return qGreen(pixel) > 100 && qRed(pixel) < 80;
    }));
}

} // namespace
