#include <qml-helpers/imageproviderscaled.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tessel_test/eventloop.h>

#include "modulefixture.h"

#include <ostream>

namespace {

// The size of the a.png resource. The stretch test asserts it first, so a changed resource fails
// there instead of in every comparison that follows.
const QSize fileSize(4, 2);

// The stretch test compares pixels exactly. This reference scaling must therefore match the
// provider's result in both aspect handling and transformation mode.
QImage scaled(const QImage& image, const QSize& size)
{
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct NoSizeCase
{
    const char* name;
    QSize requested;
};

void PrintTo(const NoSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageProviderScaledNoSize : public testing::TestWithParam<NoSizeCase>
{};

// Each row is a null size or a size with a side that is zero or negative.
TEST_P(ImageProviderScaledNoSize, GivesOnePixelAndTheTrueSize)
{
    ImageProviderScaled provider;
    QSize size;
    const QImage image =
        provider.requestImage(QStringLiteral(":/img/a.png"), &size, GetParam().requested);
    EXPECT_EQ(size, fileSize);
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageProviderScaledNoSize,
                         testing::Values(NoSizeCase{"invalid", QSize()},
                                         NoSizeCase{"zero width", QSize(0, 5)},
                                         NoSizeCase{"zero height", QSize(5, 0)},
                                         NoSizeCase{"negative", QSize(-3, 4)}));

TEST(ImageProviderScaled, StretchesToTheRequestedSize)
{
    ImageProviderScaled provider;
    const QImage original(QStringLiteral(":/img/a.png"));
    ASSERT_EQ(original.size(), fileSize);
    // (1,7) forces a different aspect ratio. (4,2) equals the file size, so even a request that
    // needs no scaling must return the same pixels as the reference.
    for (const QSize requested : {QSize(10, 10), QSize(1, 7), QSize(4, 2)}) {
        QSize size;
        const QImage image = provider.requestImage(QStringLiteral(":/img/a.png"), &size, requested);
        EXPECT_EQ(size, fileSize);
        EXPECT_EQ(image.size(), requested);
        EXPECT_EQ(image, scaled(original, requested));
    }
}

TEST(ImageProviderScaled, SameImageByEveryName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.filePath(QStringLiteral("a.png"));
    // Copies the resource to a real file, so the same bytes can be reached by a plain path and by
    // a file URL.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/img/a.png"), local));

    ImageProviderScaled provider;
    const QSize requested(6, 3);
    const QImage expected =
        provider.requestImage(QStringLiteral(":/img/a.png"), nullptr, requested);
    ASSERT_FALSE(expected.isNull());
    for (const QString& id :
         {QStringLiteral("qrc:/img/a.png"), local, QUrl::fromLocalFile(local).toString()}) {
        QSize size;
        EXPECT_EQ(provider.requestImage(id, &size, requested), expected) << id.toStdString();
        EXPECT_EQ(size, fileSize) << id.toStdString();
    }
}

TEST(ImageProviderScaled, NoImageGivesInvalidSizeAndNullImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gives a file with a .png name whose content cannot be decoded.
    file.write("not an image");
    file.close();

    ImageProviderScaled provider;
    for (const QString& id : {garbage, dir.filePath(QStringLiteral("missing.png")),
                              QStringLiteral(":/img/missing.png")}) {
        // Starts from a valid size, so the check shows the provider overwrote it with an invalid
        // one rather than leaving it untouched.
        QSize size(1, 1);
        EXPECT_TRUE(provider.requestImage(id, &size, QSize(5, 5)).isNull()) << id.toStdString();
        EXPECT_FALSE(size.isValid()) << id.toStdString();
    }
}

class ImageProviderScaledQml : public ModuleFixture, public testing::WithParamInterface<bool>
{
protected:
    // An Image through the provider, loaded in the image-loader thread
    // when asynchronous.
    std::unique_ptr<QObject> image(const QByteArray& source, const QByteArray& extra = {})
    {
        // The test parameter picks asynchronous: true or false, so every QML test runs in both
        // loading modes.
        auto object =
            create("import QtQuick 2.15\nImage { source: \"image://QtTools-Scaled/" + source +
                   "\"; asynchronous: " + (GetParam() ? "true" : "false") + "; " + extra + " }");
        if (object) {
            // Image.Status is Null 0, Ready 1, Loading 2 and Error 3. The wait ends only on a
            // final state, so Loading keeps it spinning.
            EXPECT_TRUE(tessel_test::waitFor([&] {
                const int status = object->property("status").toInt();
                return status == 1 /* Ready */ || status == 3 /* Error */;
            }));
        }
        return object;
    }
};

TEST_P(ImageProviderScaledQml, ImageGetsTheRequestedSize)
{
    // sourceSize becomes the requested size. The implicit size should therefore be the requested
    // 8x6, not the file's 4x2.
    const auto object = image("qrc:/img/a.png", "sourceSize: Qt.size(8, 6)");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("status").toInt(), 1);
    EXPECT_EQ(object->property("implicitWidth").toReal(), 8);
    EXPECT_EQ(object->property("implicitHeight").toReal(), 6);
}

TEST_P(ImageProviderScaledQml, ImageWithoutSourceSizeGetsOnePixel)
{
    // Without sourceSize the request carries a null size, which gives the 1x1 image. The source
    // here has no qrc: scheme.
    const auto object = image(":/img/a.png");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("status").toInt(), 1);
    EXPECT_EQ(object->property("implicitWidth").toReal(), 1);
    EXPECT_EQ(object->property("implicitHeight").toReal(), 1);
}

TEST_P(ImageProviderScaledQml, MissingImageFails)
{
    // A missing resource should end in Error (3) rather than Ready.
    const auto object = image(":/img/missing.png", "sourceSize: Qt.size(8, 6)");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("status").toInt(), 3);
}

// Names the two instantiations by loading mode instead of by the raw boolean.
INSTANTIATE_TEST_SUITE_P(Loading, ImageProviderScaledQml, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "asynchronous" : "synchronous");
});

} // namespace
