/*
 * Tests PathElider and PathEliderDecomposition. decomposePath splits a path into a root, reported
 * as protocol, a directory list, an optional separator and a name. combine joins those parts back,
 * showing each run of masked directories as one "...". The elider fits a path to a pixel width in
 * a given font by eliding directories, then the root, then the start of the name. Tests also check
 * that signals fire only on change, that a handler changing the width mid-signal is followed, and
 * that the types work from QML.
 */
#include <qml-helpers/pathelider.h>

#include <QFontMetrics>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// A fixed family and pixel size keep pixel widths stable, and the elider is given this same font
// so widths measured here match its own.
QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

// Builds a fresh QFontMetrics on each call.
int widthOf(const QString& text)
{
    return QFontMetrics(testFont()).horizontalAdvance(text);
}

// Turns 0/1 literals into the bool mask combine takes; nonzero marks a directory to elide.
std::vector<bool> mask(std::initializer_list<int> bits)
{
    std::vector<bool> result;
    for (const int bit : bits)
        result.push_back(bit != 0);
    return result;
}

// --- Decomposition ---------------------------------------------------------

struct DecomposeCase
{
    QString path;
    QString protocol;
    QStringList subdirs;
    QChar separator; // null: none
    QString name;
};

void PrintTo(const DecomposeCase& c, std::ostream* os)
{
    *os << '"' << c.path.toStdString() << '"';
}

class PathEliderDecompose : public testing::TestWithParam<DecomposeCase>
{};

// separatorChar is compared against a null QChar for rows whose separator has no value.
TEST_P(PathEliderDecompose, SplitsRootDirectoriesAndName)
{
    const DecomposeCase& c = GetParam();
    const PathElider elider;
    const PathEliderDecomposition parts = elider.decomposePath(c.path);
    EXPECT_EQ(parts.protocol, c.protocol);
    EXPECT_EQ(parts.subdirs, c.subdirs);
    EXPECT_EQ(parts.separator.has_value(), !c.separator.isNull());
    EXPECT_EQ(parts.separatorChar(), c.separator);
    EXPECT_EQ(parts.name, c.name);
    // Without elision the parts give back the text they came from, when
    // one separator kind joins the directories.
    const bool mixed = c.path.contains('/') && c.path.contains('\\');
    // Rows with neither name nor directories, such as "/" and the line-break row, are also left
    // out of the round trip.
    if (!mixed && (!c.name.isEmpty() || !c.subdirs.isEmpty()))
        EXPECT_EQ(parts.combine({}), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PathEliderDecompose,
    testing::Values(
        DecomposeCase{"/Users/me/Documents/a.txt", "/", {"Users", "me", "Documents"}, '/', "a.txt"},
        DecomposeCase{"C:\\dir\\sub\\f.txt", "C:\\", {"dir", "sub"}, '\\', "f.txt"},
        DecomposeCase{"C:\\\\dir\\f.txt", "C:\\\\", {"dir"}, '\\', "f.txt"},
        DecomposeCase{"C:/dir/f.txt", "C:/", {"dir"}, '/', "f.txt"},
        DecomposeCase{"file:///a/b.txt", "file:/", {"", "", "a"}, '/', "b.txt"},
        DecomposeCase{"qrc:/img/a.png", "qrc:/", {"img"}, '/', "a.png"},
        DecomposeCase{":/img/a.png", ":/", {"img"}, '/', "a.png"},
        DecomposeCase{"//server/share/f", "//", {"server", "share"}, '/', "f"},
        DecomposeCase{"dir\\sub/f", "", {"dir", "sub"}, '/', "f"},
        DecomposeCase{"a//b/", "", {"a", "", "b"}, '/', ""},
        DecomposeCase{"/", "/", {}, QChar(), ""},
        DecomposeCase{"name.txt", "", {}, QChar(), "name.txt"},
        DecomposeCase{"", "", {}, QChar(), ""},
        // No match: a line break stops both the directories and the name.
        DecomposeCase{"a\nb/c", "", {}, QChar(), ""}));

// separator is reachable as a gadget property. Reading it while unset yields a null QChar, and
// writing it stores the value in the optional.
TEST(PathEliderDecomposition, SeparatorPropertyReadsNullAndWrites)
{
    PathEliderDecomposition parts;
    const QMetaObject& meta = PathEliderDecomposition::staticMetaObject;
    const QMetaProperty separator = meta.property(meta.indexOfProperty("separator"));
    EXPECT_EQ(separator.readOnGadget(&parts).value<QChar>(), QChar());
    EXPECT_TRUE(separator.writeOnGadget(&parts, QVariant::fromValue(QChar('\\'))));
    EXPECT_EQ(parts.separator, QChar('\\'));
}

// --- combine ---------------------------------------------------------------

struct CombineCase
{
    const char* name;
    std::vector<bool> elide;
    QString expected;
};

void PrintTo(const CombineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathEliderCombine : public testing::TestWithParam<CombineCase>
{};

// Each contiguous run of true over the five directories becomes a single "..." segment.
TEST_P(PathEliderCombine, ShowsEachRunOfElidedDirectoriesOnce)
{
    PathEliderDecomposition parts;
    parts.protocol = QStringLiteral("/");
    parts.subdirs = QStringList{"a", "b", "c", "d", "e"};
    parts.separator = QChar('/');
    parts.name = QStringLiteral("f.txt");
    EXPECT_EQ(parts.combine(GetParam().elide), GetParam().expected);
}

// A mask shorter than the directory list leaves the uncovered directories shown.
INSTANTIATE_TEST_SUITE_P(
    Rows, PathEliderCombine,
    testing::Values(CombineCase{"none", {}, "/a/b/c/d/e/f.txt"},
                    CombineCase{"middle", mask({0, 0, 1, 0, 0}), "/a/b/.../d/e/f.txt"},
                    CombineCase{"first", mask({1, 0, 0, 0, 0}), "/.../b/c/d/e/f.txt"},
                    CombineCase{"last", mask({0, 0, 0, 0, 1}), "/a/b/c/d/.../f.txt"},
                    CombineCase{"run", mask({0, 1, 1, 1, 0}), "/a/.../e/f.txt"},
                    CombineCase{"two runs", mask({1, 1, 0, 1, 1}), "/.../c/.../f.txt"},
                    CombineCase{"all", mask({1, 1, 1, 1, 1}), "/.../f.txt"},
                    CombineCase{"short mask", mask({0, 1}), "/a/.../c/d/e/f.txt"}));

TEST(PathEliderDecomposition, CombineWithoutSeparatorOrDirectories)
{
    PathEliderDecomposition parts;
    parts.protocol = QStringLiteral("C:\\");
    parts.name = QStringLiteral("f.txt");
    // With no directories the mask has nothing to act on and the root is joined straight to the
    // name.
    EXPECT_EQ(parts.combine(mask({1})), "C:\\f.txt");

    // A separator absent from a hand-made decomposition joins with nothing.
    parts.subdirs = QStringList{"a", "b"};
    EXPECT_EQ(parts.combine(mask({1, 0})), "C:\\...bf.txt");
}

// --- Elision ---------------------------------------------------------------

// The distinct results while the width shrinks one pixel at a time from
// the full text's width to 0.
QStringList narrow(const QString& path)
{
    // The font must be set for any result to appear; see EmptyWithoutFontOrWidth.
    PathElider elider;
    elider.setFont(testFont());
    elider.setSourceText(path);
    QStringList results;
    // Consecutive equal results are stored once, so the list holds each distinct result in order,
    // ending with the empty text at width 0.
    for (int limit = widthOf(path); limit >= 0; --limit) {
        elider.setWidthLimit(limit);
        if (results.isEmpty() || results.last() != elider.elidedText())
            results << elider.elidedText();
    }
    return results;
}

struct NarrowCase
{
    const char* name;
    QStringList steps; // from the full text down to the empty text
};

void PrintTo(const NarrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathEliderNarrow : public testing::TestWithParam<NarrowCase>
{};

// The last step, the empty text, is left out of the width check.
TEST_P(PathEliderNarrow, GivesUpDirectoriesThenRootThenNameStart)
{
    const QStringList& steps = GetParam().steps;
    // Each step must be narrower than the one before, or it could never show.
    for (int i = 1; i + 1 < steps.size(); ++i)
        ASSERT_LT(widthOf(steps.at(i)), widthOf(steps.at(i - 1))) << steps.at(i).toStdString();
    // The sequence from narrow must match the table exactly, so no extra intermediate result may
    // appear.
    EXPECT_EQ(narrow(steps.first()), steps);
}

// With three directories the middle one goes first, then the run grows to the first directory,
// then the last. With four, the third goes first, then the run grows left to the second, then
// right to the fourth, then to the first. Then the root goes, then the separator before the name,
// then the name's characters from the front, while "..." stays to the end.
INSTANTIATE_TEST_SUITE_P(
    Rows, PathEliderNarrow,
    testing::Values(NarrowCase{"three directories",
                               {"/alpha/bravo/charlie/name.txt", "/alpha/.../charlie/name.txt",
                                "/.../charlie/name.txt", "/.../name.txt", ".../name.txt",
                                "...name.txt", "...ame.txt", "...me.txt", "...e.txt", "....txt",
                                "...txt", "...xt", "...t", ""}},
                    NarrowCase{"four directories, left first",
                               {"/alpha/bravo/charlie/delta/n.txt", "/alpha/bravo/.../delta/n.txt",
                                "/alpha/.../delta/n.txt", "/alpha/.../n.txt", "/.../n.txt",
                                ".../n.txt", "...n.txt", "....txt", "...txt", "...xt", "...t", ""}},
                    NarrowCase{"windows path",
                               {"C:\\dir\\sub\\f.txt", "C:\\dir\\...\\f.txt", "C:\\...\\f.txt",
                                "...\\f.txt", "...f.txt", "....txt", "...txt", "...xt", "...t",
                                ""}}));

TEST(PathElider, RootWithoutDirectoriesGoesToNameEnd)
{
    // ".../name" is wider than "/name" itself, so the name's end is next.
    const QString path = QStringLiteral("/verylongname.txt");
    // Only the first and last steps and the shape of the second are checked; the exact cut depends
    // on the font's widths.
    const QStringList steps = narrow(path);
    ASSERT_GE(steps.size(), 3);
    EXPECT_EQ(steps.at(0), path);
    EXPECT_TRUE(steps.at(1).startsWith(QLatin1String("...")));
    EXPECT_TRUE(path.endsWith(steps.at(1).mid(3)));
    EXPECT_EQ(steps.last(), QString());
}

// One pixel short of the full name forces elision. The result must be "..." plus the longest tail
// of the name that still fits.
TEST(PathElider, BareNameKeepsItsEnd)
{
    const QString name = QStringLiteral("averyverylongfilename.txt");
    PathElider elider;
    elider.setFont(testFont());
    elider.setSourceText(name);
    const int limit = widthOf(name) - 1;
    elider.setWidthLimit(limit);
    const QString result = elider.elidedText();
    ASSERT_TRUE(result.startsWith(QLatin1String("..."))) << result.toStdString();
    const QString tail = result.mid(3);
    EXPECT_TRUE(name.endsWith(tail));
    EXPECT_LE(widthOf(result), limit);
    // The longest end of the name that fits.
    EXPECT_GT(widthOf(QLatin1String("...") + name.right(tail.size() + 1)), limit);
}

TEST(PathElider, FitsUnchanged)
{
    PathElider elider;
    elider.setFont(testFont());
    elider.setWidthLimit(10000);
    elider.setSourceText(QStringLiteral("/a/b/c.txt"));
    EXPECT_EQ(elider.elidedText(), "/a/b/c.txt");
}

// Nothing is produced and nothing is signalled until a font different from a default QFont is set.
// A width of 0 or a null source text then gives a null result.
TEST(PathElider, EmptyWithoutFontOrWidth)
{
    PathElider elider;
    QSignalSpy elided(&elider, &PathElider::elidedTextChanged);
    elider.setSourceText(QStringLiteral("/a/b/c.txt"));
    elider.setWidthLimit(10000);
    EXPECT_EQ(elider.elidedText(), QString());

    // A font equal to the initial one gives no metrics yet.
    elider.setFont(QFont());
    EXPECT_EQ(elider.elidedText(), QString());
    EXPECT_EQ(elided.count(), 0);

    elider.setFont(testFont());
    EXPECT_EQ(elider.elidedText(), "/a/b/c.txt");

    // The result is null, not merely empty.
    elider.setWidthLimit(0);
    EXPECT_TRUE(elider.elidedText().isNull());
    elider.setSourceText(QString());
    EXPECT_TRUE(elider.elidedText().isNull());
}

// Each setter signals only on a real change. elidedTextChanged fires once for the first real
// result.
TEST(PathElider, SettersNotifyOnlyChanges)
{
    PathElider elider;
    QSignalSpy source(&elider, &PathElider::sourceTextChanged);
    QSignalSpy font(&elider, &PathElider::fontChanged);
    QSignalSpy width(&elider, &PathElider::widthLimitChanged);
    QSignalSpy elided(&elider, &PathElider::elidedTextChanged);

    elider.setFont(testFont());
    elider.setFont(testFont());
    elider.setWidthLimit(10000);
    elider.setWidthLimit(10000);
    elider.setSourceText(QStringLiteral("/a/b.txt"));
    elider.setSourceText(QStringLiteral("/a/b.txt"));
    EXPECT_EQ(font.count(), 1);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(source.count(), 1);
    // The pass that follows a stored result computes it again and stays quiet.
    ASSERT_EQ(elided.count(), 1);
    EXPECT_EQ(elided.at(0).at(0).toString(), "/a/b.txt");

    // A width change that leaves the result as it is says nothing either.
    elider.setWidthLimit(9000);
    EXPECT_EQ(elided.count(), 1);
}

// Writing elidedText emits for the written value, then the elider recomputes, restores "/a/b.txt"
// and emits again, hence two signals.
TEST(PathElider, StoredTextIsPutBack)
{
    PathElider elider;
    elider.setFont(testFont());
    elider.setWidthLimit(10000);
    elider.setSourceText(QStringLiteral("/a/b.txt"));
    QSignalSpy elided(&elider, &PathElider::elidedTextChanged);
    // A value different from the computed one is written so that both emissions happen.
    elider.setElidedText(QStringLiteral("other"));
    EXPECT_EQ(elider.elidedText(), "/a/b.txt");
    EXPECT_EQ(elided.count(), 2);
}

// The handler changes the width while elidedTextChanged is being delivered. The elider still
// computes and emits the narrower result, and that result is the one it keeps.
TEST(PathElider, FollowsInputChangedByHandler)
{
    const QString path = QStringLiteral("/alpha/bravo/charlie/name.txt");
    const QString narrower = QStringLiteral("/alpha/.../charlie/name.txt");
    PathElider elider;
    elider.setFont(testFont());
    elider.setSourceText(path);
    QStringList seen;
    int calls = 0;
    QObject::connect(&elider, &PathElider::elidedTextChanged, &elider, [&](const QString& text) {
        seen << text;
        // The first result makes the handler narrow the width once.
        if (++calls == 1)
            elider.setWidthLimit(widthOf(narrower));
    });
    // Setting this width gives the first result, the full path, whose handler then narrows the
    // width.
    elider.setWidthLimit(widthOf(path));
    EXPECT_EQ(seen, QStringList({path, narrower}));
    EXPECT_EQ(elider.elidedText(), narrower);
}

// decomposePath is callable from QML and returns a gadget whose fields read as properties. The
// grouped font properties set the elider's font.
TEST(PathElider, FromQml)
{
    PathElider::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import QtTools 1.0
        PathElider {
            property var parts: decomposePath("C:\\dir\\sub\\f.txt")
            property string root: parts.protocol
            property var dirs: parts.subdirs
            property string name: parts.name
            font.family: "DejaVu Sans"
            font.pixelSize: 14
            widthLimit: 10000
            sourceText: "/a/b.txt"
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("root").toString(), "C:\\");
    EXPECT_EQ(object->property("dirs").toStringList(), QStringList({"dir", "sub"}));
    EXPECT_EQ(object->property("name").toString(), "f.txt");
    EXPECT_EQ(object->property("elidedText").toString(), "/a/b.txt");
}

} // namespace
