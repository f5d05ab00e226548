/*
 * Tests the QmlUtils singleton, reached through QmlUtils::instance(). It covers path
 * classification and conversion, loose comparison, size and hex formatting, regex extraction,
 * number and null checks, and colour alpha and accent helpers. It also covers key signals from a
 * window, the clipboard, the environment, window states, image files, cursors and use from QML.
 * Table-driven suites feed one input to several helpers and check each expected output. Every test
 * shares the one instance, which outlives the QML engines that use it.
 */
#include <qml-helpers/qmlutils.h>

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Every test goes through this one shared instance.
QmlUtils& utils()
{
    return *QmlUtils::instance();
}

// One path row: input goes to analyzePath, toUrl and normalizePath. path is expected from both
// analyzePath and normalizePath, and url from toUrl.
struct PathCase
{
    QString input;
    QString path;
    int type;
    bool valid;
    QString url;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << '"' << c.input.toStdString() << '"';
}

class QmlUtilsPath : public testing::TestWithParam<PathCase>
{};

TEST_P(QmlUtilsPath, ClassifiesAndConverts)
{
    const PathCase& c = GetParam();
    const PathDetails details = utils().analyzePath(c.input);
    EXPECT_EQ(details.path, c.path);
    EXPECT_EQ(details.type, c.type);
    EXPECT_EQ(details.valid, c.valid);
    EXPECT_EQ(utils().toUrl(c.input), c.url);
    EXPECT_EQ(utils().normalizePath(c.input), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QmlUtilsPath,
    testing::Values(PathCase{"C:/x", "C:/x", PathDetails::LocalFile, true, "file:///C:/x"},
                    PathCase{"/x", "/x", PathDetails::LocalFile, true, "file:///x"},
                    PathCase{"file:///C:/x", "C:/x", PathDetails::LocalFile, true, "file:///C:/x"},
                    PathCase{"file:///home/u/a.png", "/home/u/a.png", PathDetails::LocalFile, true,
                             "file:///home/u/a.png"},
                    PathCase{"file:///1:/x", "/1:/x", PathDetails::LocalFile, true, "file:///1:/x"},
                    PathCase{"file:///", "/", PathDetails::LocalFile, true, "file:///"},
                    PathCase{"file://host/share/x", "host/share/x", PathDetails::NetworkFile, true,
                             "file://host/share/x"},
                    PathCase{"qrc:/img/a.png", ":/img/a.png", PathDetails::Resource, true,
                             "qrc:/img/a.png"},
                    PathCase{":/a/b.png", ":/a/b.png", PathDetails::Resource, true, "qrc:/a/b.png"},
                    PathCase{"relative/x", "relative/x", PathDetails::Unknown, false, "relative/x"},
                    PathCase{"QRC:/x", "QRC:/x", PathDetails::Unknown, false, "QRC:/x"},
                    PathCase{"", "", PathDetails::Unknown, false, ""}));

// normalizePathUrl keeps a qrc URL as it is. extractFileName takes the last segment of both file
// and qrc URLs.
TEST(QmlUtils, PathHelpers)
{
    EXPECT_EQ(utils().normalizePathUrl(QStringLiteral("qrc:/a/b.png")), "qrc:/a/b.png");
    EXPECT_EQ(utils().extractFileName(QStringLiteral("file:///home/u/a.png")), "a.png");
    EXPECT_EQ(utils().extractFileName(QStringLiteral("qrc:/img/b.svg")), "b.svg");
}

struct CompareCase
{
    const char* name;
    QVariant a;
    QVariant b;
    bool equal;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class QmlUtilsCompare : public testing::TestWithParam<CompareCase>
{};

TEST_P(QmlUtilsCompare, ComparesLoosely)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(utils().compare(c.a, c.b), c.equal);
    // Each row is checked both ways round, so compare must be symmetric.
    EXPECT_EQ(utils().compare(c.b, c.a), c.equal);
}

// Numeric strings compare as numbers ("1" equals 1), and doubles compare fuzzily (0.1 + 0.2 equals
// 0.3), yet 1e-20 does not equal 0. Non-numeric text never equals a number, and two invalid
// variants count as equal.
INSTANTIATE_TEST_SUITE_P(
    Rows, QmlUtilsCompare,
    testing::Values(CompareCase{"IntAndDouble", 1, 1.0, true},
                    CompareCase{"NumericString", QStringLiteral("1"), 1, true},
                    CompareCase{"TinyAgainstZero", 0, 1e-20, false},
                    CompareCase{"FuzzySum", 0.1 + 0.2, 0.3, true},
                    CompareCase{"StepAboveOne", 1.5, 1, false},
                    CompareCase{"SameStrings", QStringLiteral("a"), QStringLiteral("a"), true},
                    CompareCase{"OtherStrings", QStringLiteral("a"), QStringLiteral("b"), false},
                    CompareCase{"TextAgainstNumber", QStringLiteral("x"), 0, false},
                    CompareCase{"BothInvalid", QVariant(), QVariant(), true}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST(QmlUtils, SizeConvRows)
{
    struct Row
    {
        int size;
        int limit;
        int decimals;
        const char* text;
    };
    // The rows show the value divided by 1024 while it is at least limit, up to Tb. For example,
    // 1536 / 1024 = 1.5 Kb, 999 stays in bytes, and 1000 gives 0.977, printed as 1.0 Kb. With
    // limit 1, 5000 climbs to 0.005 Mb, and with limit 0 even one byte reaches 0.0 Tb. Negatives
    // stay in bytes.
    const Row rows[] = {
        {0, 1000, 1, "0 bytes"},       {999, 1000, 1, "999 bytes"},  {1000, 1000, 1, "1.0 Kb"},
        {1536, 1000, 1, "1.5 Kb"},     {1048576, 1000, 1, "1.0 Mb"}, {-5, 1000, 1, "-5 bytes"},
        {1023, 1024, 1, "1023 bytes"}, {2000000, 1000, 0, "2 Mb"},   {INT_MAX, 1000, 2, "2.00 Gb"},
        {5000, 1, 3, "0.005 Mb"},      {INT_MAX, 1, 3, "0.002 Tb"},  {1, 0, 1, "0.0 Tb"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(utils().sizeConv(row.size, row.limit, row.decimals), row.text) << row.size;
    EXPECT_EQ(utils().sizeConv(1536), "1.5 Kb");
    EXPECT_EQ(utils().sizeConv(1023, 1024), "1023 bytes");
}

TEST(QmlUtils, ToHexRows)
{
    // Uppercase by default. The third argument pads with zeros but never truncates, so 0x1abc with
    // width 2 stays 1ABC.
    EXPECT_EQ(utils().toHex(255), "FF");
    EXPECT_EQ(utils().toHex(255, false), "ff");
    EXPECT_EQ(utils().toHex(255, false, 4), "00ff");
    EXPECT_EQ(utils().toHex(0x1abc, true, 2), "1ABC");
    EXPECT_EQ(utils().toHex(0), "0");
    EXPECT_EQ(utils().toHex(-1), "FFFFFFFFFFFFFFFF"); // as a 64-bit number
}

TEST(QmlUtils, RegularExpressions)
{
    const QString source = QStringLiteral("fw ab12cd");
    const QString pattern = QStringLiteral("([a-z]+)(\\d+)");
    // The whole first match is returned. A missing match, or a pattern that does not compile such
    // as "(", gives an empty string.
    EXPECT_EQ(utils().extractByRegex(source, pattern), "ab12");
    EXPECT_EQ(utils().extractByRegex(source, QStringLiteral("\\d{3}")), "");
    // Groups come back in the order requested. A missing match, a nonexistent group such as 3, or
    // a broken pattern gives an empty list instead of partial results.
    EXPECT_EQ(utils().extractByRegexGroups(source, pattern, {2, 1, 0}),
              QStringList({"12", "ab", "ab12"}));
    EXPECT_EQ(utils().extractByRegexGroups(source, QStringLiteral("z+"), {0}), QStringList());
    // Group 2 takes no part in the match: the whole result is empty.
    EXPECT_EQ(utils().extractByRegexGroups(QStringLiteral("ab"), QStringLiteral("(a)(x)?"), {1, 2}),
              QStringList());
    EXPECT_EQ(utils().extractByRegexGroups(source, pattern, {3}), QStringList());
    EXPECT_EQ(utils().extractByRegexGroups(source, QStringLiteral("("), {0}), QStringList());
    EXPECT_EQ(utils().extractByRegex(source, QStringLiteral("(")), "");
}

TEST(QmlUtils, NumbersAndNulls)
{
    // bound(min, value, max) clamps: 15 becomes 10, -3 becomes 0, and 4 stays.
    EXPECT_EQ(utils().bound(0, 15, 10), 10);
    EXPECT_EQ(utils().bound(0, -3, 10), 0);
    EXPECT_EQ(utils().bound(0, 4, 10), 4);

    EXPECT_TRUE(utils().isFloat(1.5));
    EXPECT_TRUE(utils().isFloat(1.5f));
    EXPECT_FALSE(utils().isFloat(1));
    // Every signed and unsigned integer width here counts as an integer, while char and bool below
    // do not.
    for (const QVariant& v :
         {QVariant(1), QVariant(1u), QVariant(qlonglong(1)), QVariant(qulonglong(1)),
          QVariant::fromValue(long(1)), QVariant::fromValue(short(1)),
          QVariant::fromValue(ulong(1)), QVariant::fromValue(ushort(1))})
        EXPECT_TRUE(utils().isInteger(v)) << v.typeName();
    EXPECT_FALSE(utils().isInteger(QVariant::fromValue(char(1))));
    EXPECT_FALSE(utils().isInteger(QVariant(true)));
    // Unlike compare, isNumber does not accept the string "1".
    EXPECT_FALSE(utils().isNumber(QStringLiteral("1")));
    EXPECT_TRUE(utils().isNumber(2.0));

    // With a tolerance of 0.1, 1.05 is 0.05 away and counts as equal, while 1.2 is 0.2 away and
    // does not.
    EXPECT_TRUE(utils().doublesEqual(1.0, 1.05, 0.1));
    EXPECT_FALSE(utils().doublesEqual(1.0, 1.2, 0.1));

    // An empty QString counts as null, while the number 0 does not.
    EXPECT_TRUE(utils().isNull(QVariant()));
    EXPECT_TRUE(utils().isNull(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(utils().isNull(QVariant(QString())));
    EXPECT_FALSE(utils().isNull(0));

    // 400x200 fits a 100x100 box as 100x50, keeping the 2:1 ratio. Scaling 3x5 by 0.5 gives 1.5
    // and 2.5, which become 2 and 3.
    EXPECT_EQ(utils().fitSize(QSize(400, 200), QSize(100, 100)), QSize(100, 50));
    EXPECT_EQ(utils().scaleSize(QSize(3, 5), 0.5), QSize(2, 3));
}

TEST(QmlUtils, ColorChangeAlphaKeepsTheSpec)
{
    const QColor rgb(255, 128, 0);
    // Each spec must survive with its RGB value intact while only alpha becomes 0.25.
    const QColor colours[] = {rgb, rgb.toHsv(), rgb.toCmyk(), rgb.toHsl()};
    for (const QColor& colour : colours) {
        const QColor changed = utils().colorChangeAlpha(colour, 0.25);
        EXPECT_EQ(changed.spec(), colour.spec());
        EXPECT_NEAR(changed.alphaF(), 0.25, 1e-4);
        EXPECT_EQ(changed.rgb(), colour.rgb()) << colour.spec();
    }

    // Its 64-bit value is kept, with the new alpha.
    const QColor extended = QColor::fromRgbF(1.5, 0.5, 0);
    ASSERT_EQ(extended.spec(), QColor::ExtendedRgb);
    const QColor changed = utils().colorChangeAlpha(extended, 0.5);
    // 0.5 of 65535 is 32767.5, which lands on 32767. An alpha of 3 is clamped to 65535.
    EXPECT_EQ(changed.rgba64().alpha(), 32767);
    EXPECT_EQ(changed.rgba64().red(), extended.rgba64().red());
    EXPECT_EQ(utils().colorChangeAlpha(extended, 3).rgba64().alpha(), 65535);

    // An invalid colour stays invalid.
    EXPECT_FALSE(utils().colorChangeAlpha(QColor(), 0.5).isValid());
}

TEST(QmlUtils, ColorMakeAccentByBranch)
{
    // Mostly transparent: only the alpha grows.
    const QColor faint(255, 0, 0, 51);
    // Alpha 51 is 0.2, and with factor 0.5 it is expected near 0.45 while the RGB stays the same.
    const QColor fainter = utils().colorMakeAccent(faint, 0.5);
    EXPECT_EQ(fainter.spec(), QColor::Rgb);
    EXPECT_NEAR(fainter.alphaF(), 0.2 + 0.25, 0.01);
    EXPECT_EQ(fainter.rgb(), faint.rgb());

    // Dark: brighter.
    const QColor dark = QColor::fromHsvF(0.5, 0.8, 0.4);
    // Value rises from 0.4 to 0.6, while saturation 0.8 and full alpha are kept.
    const QColor lighter = utils().colorMakeAccent(dark, 0.4);
    EXPECT_NEAR(lighter.valueF(), 0.6, 0.01);
    EXPECT_NEAR(lighter.hsvSaturationF(), 0.8, 0.01);
    EXPECT_NEAR(lighter.alphaF(), 1.0, 0.001);

    // Bright and pale: more saturated.
    const QColor pale = QColor::fromHsvF(0.5, 0.3, 0.9, 0.6);
    // Saturation rises from 0.3 to 0.5 and value stays 0.9, while alpha goes from 0.6 to 0.76.
    const QColor richer = utils().colorMakeAccent(pale, 0.4);
    EXPECT_NEAR(richer.hsvSaturationF(), 0.5, 0.01);
    EXPECT_NEAR(richer.valueF(), 0.9, 0.01);
    EXPECT_NEAR(richer.alphaF(), 0.6 + 0.4 * 0.4, 0.01);

    // Bright and saturated: paler.
    const QColor vivid = QColor::fromHsvF(0.5, 0.9, 0.9);
    // Saturation falls from 0.9 to 0.7.
    EXPECT_NEAR(utils().colorMakeAccent(vivid, 0.4).hsvSaturationF(), 0.7, 0.01);
}

TEST(QmlUtils, KeyEventsReachTheThreeSignals)
{
    // QSignalSpy can only store Qt::Key arguments once the type is registered.
    qRegisterMetaType<Qt::Key>();
    QSignalSpy pressed(&utils(), &QmlUtils::keyPressed);
    QSignalSpy released(&utils(), &QmlUtils::keyReleased);
    QSignalSpy modifiers(&utils(), &QmlUtils::keyModifiersChanged);
    QQuickWindow window;

    // Events sent to a QQuickWindow reach the singleton, even though the window is never shown. A
    // Shift press also reports the modifier once.
    QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_GE(pressed.count(), 1);
    EXPECT_EQ(pressed.first().first().value<Qt::Key>(), Qt::Key_Shift);
    ASSERT_EQ(modifiers.count(), 1);
    EXPECT_EQ(modifiers.first().first().toInt(), int(Qt::ShiftModifier));
    EXPECT_EQ(utils().keyModifiers(), int(Qt::ShiftModifier));

    QTest::keyRelease(&window, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_GE(released.count(), 1);
    EXPECT_EQ(released.first().first().value<Qt::Key>(), Qt::Key_Shift);
    EXPECT_EQ(utils().keyModifiers(), 0);

    pressed.clear();
    QTest::keyClick(&window, Qt::Key_A);
    ASSERT_GE(pressed.count(), 1);
    EXPECT_EQ(pressed.last().first().value<Qt::Key>(), Qt::Key_A);
    // The release already reported the change back to 0, and pressing A adds none, so there are
    // still two modifier signals.
    EXPECT_EQ(modifiers.count(), 2);
}

TEST(QmlUtils, Clipboard)
{
    utils().clipboardSetText(QStringLiteral("Lumo 2"));
    EXPECT_EQ(utils().clipboardGetText(), "Lumo 2");
}

TEST(QmlUtils, Environment)
{
    // Set and then unset, so a missing variable must read as a null string.
    qputenv("TESSEL_QMLUTILS_TEST", "value");
    EXPECT_EQ(utils().getEnvironentVariable(QStringLiteral("TESSEL_QMLUTILS_TEST")), "value");
    qunsetenv("TESSEL_QMLUTILS_TEST");
    EXPECT_TRUE(utils().getEnvironentVariable(QStringLiteral("TESSEL_QMLUTILS_TEST")).isNull());
}

TEST(QmlUtils, WindowStates)
{
    QQuickWindow window;
    window.show();
    // On a QQuickWindow, minimizeWindow sets the minimized state, and showWindow clears it and
    // leaves the window visible.
    utils().minimizeWindow(&window);
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);
    utils().showWindow(&window);
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());

    // Anything but a QQuickWindow is left alone.
    QWindow plain;
    utils().minimizeWindow(&plain);
    EXPECT_FALSE(plain.windowStates() & Qt::WindowMinimized);
    utils().showWindow(&plain);
    EXPECT_FALSE(plain.isVisible());
    // Null pointers must be accepted without effect.
    utils().showWindow(nullptr);
    utils().minimizeWindow(nullptr);
}

class QmlUtilsFiles : public testing::Test
{
protected:
    // Each test gets a 7x5 red PNG, a symlink to it, and a text file with a .png name, so content
    // rather than extension decides isImage.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        png = dir.filePath(QStringLiteral("image.png"));
        QImage image(7, 5, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(png));
        link = dir.filePath(QStringLiteral("link.png"));
        ASSERT_TRUE(QFile::link(png, link));
        text = dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }

    QTemporaryDir dir;
    QString png;
    QString link;
    QString text;
};

TEST_F(QmlUtilsFiles, ImageSizeThroughPathsAndLinks)
{
    EXPECT_EQ(utils().imageSize(png), QSize(7, 5));
    EXPECT_EQ(utils().imageSize(QStringLiteral("file://") + png), QSize(7, 5));
    EXPECT_EQ(utils().imageSize(link), QSize(7, 5));
    EXPECT_EQ(utils().realFileName(link), png);
    EXPECT_EQ(utils().realFileNameUrl(link), QStringLiteral("file://") + png);
    EXPECT_TRUE(utils().isImage(link));

    EXPECT_FALSE(utils().isImage(text));
    // Non-image content and missing files both give an invalid QSize.
    EXPECT_FALSE(utils().imageSize(text).isValid());
    EXPECT_FALSE(utils().imageSize(dir.filePath(QStringLiteral("missing.png"))).isValid());
}

TEST_F(QmlUtilsFiles, Existence)
{
    EXPECT_TRUE(utils().localFileExists(png));
    EXPECT_FALSE(utils().localFileExists(dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(utils().urlFileExists(QUrl::fromLocalFile(png)));
    EXPECT_FALSE(utils().urlFileExists(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no")))));
}

TEST_F(QmlUtilsFiles, Cursors)
{
    QQuickItem item;
    utils().setDefaultCursor(&item, Qt::PointingHandCursor);
    EXPECT_EQ(item.cursor().shape(), Qt::PointingHandCursor);

    // The PNG becomes a bitmap cursor of its own 7x5 size with the given hotspot, and resetCursor
    // returns to the arrow.
    utils().setCustomCursor(&item, png, QPoint(2, 3));
    EXPECT_EQ(item.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(item.cursor().hotSpot(), QPoint(2, 3));
    EXPECT_EQ(item.cursor().pixmap().size(), QSize(7, 5));

    utils().resetCursor(&item);
    EXPECT_EQ(item.cursor().shape(), Qt::ArrowCursor);
}

TEST(QmlUtils, SingletonFromQml)
{
    // Makes the QmlUtils singleton reachable from the QtTools import used below.
    QmlUtils::registerTypes();
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // isNull treats both undefined and null as null, and the object analyzePath returns
        // exposes its path field to QML.
        component.setData(R"(
            import QtQml 2.15
            import QtTools 1.0
            QtObject {
                property string size: QmlUtils.sizeConv(1536)
                property bool nothing: QmlUtils.isNull(undefined)
                property bool nullValue: QmlUtils.isNull(null)
                property string path: QmlUtils.analyzePath("qrc:/a.png").path
                property bool equal: QmlUtils.compare(1, 1.0)
                property string hex: QmlUtils.toHex(255, false, 4)
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("size").toString(), "1.5 Kb");
        EXPECT_TRUE(object->property("nothing").toBool());
        EXPECT_TRUE(object->property("nullValue").toBool());
        EXPECT_EQ(object->property("path").toString(), ":/a.png");
        EXPECT_TRUE(object->property("equal").toBool());
        EXPECT_EQ(object->property("hex").toString(), "00ff");
    }
    // Key signals reach QML handlers.
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import QtTools 1.0
            QtObject {
                property int lastKey: 0
                property Connections watch: Connections {
                    target: QmlUtils
                    function onKeyPressed(key) { lastKey = key }
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        QQuickWindow window;
        // The click reaches the QML handler through the singleton's keyPressed signal, although
        // this window is unrelated to the engine.
        QTest::keyClick(&window, Qt::Key_F5);
        EXPECT_EQ(object->property("lastKey").toInt(), int(Qt::Key_F5));
    }
    // The engine has gone; the instance lives on.
    EXPECT_EQ(utils().sizeConv(0), "0 bytes");
}

} // namespace
