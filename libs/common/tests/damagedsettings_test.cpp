/*
 * Tests velt::DamagedSettings::rescue, which checks the application's settings file before
 * QSettings uses it. The outcomes tested are: a file that cannot be read cleanly is copied aside
 * under a timestamped name and an error is logged; single values that must not be read are left
 * out and the other keys kept; readable files stay byte for byte; an unwritable folder leads to
 * warnings instead of copies; and only the newest copies are kept. The fixture points QSettings at
 * TemporarySettings folders and reads log lines from the process-wide LogCapture. It holds the
 * rescue result in an optional, because while that result lives the settings of the run may differ
 * from the file's own. Parameterised suites feed raw file bytes or values written through
 * QSettings.
 */
#include "analyticstestsupport.h"

#include <common/damagedsettings.h>

#include <tessel_test/logcapture.h>
#include <tessel_test/smallfilesystem.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>

#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include <unistd.h>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Passed as the clock to rescue. Its 42 milliseconds appear as "042" in a copy's name.
const QDateTime startTime(QDate(2026, 12, 14), QTime(19, 30, 5, 42));

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a copy that was never made compares
    // as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // Creates the "Velt" folder, since TemporarySettings only provides the temporary root. An
    // ASSERT failure here leaves only this helper, not the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A stored QVariant as QSettings writes it, every byte escaped.
QByteArray storedVariant(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // QSettings reads its @Variant values with this stream version. The type numbers the cases
        // write must be the ones this version uses, hence movedCore and movedGui below.
        stream.setVersion(QDataStream::Qt_4_0);
        write(stream);
    }
    QByteArray text("@Variant(");
    for (const char byte : bytes)
        text += "\\x" + QByteArray::number(uchar(byte), 16) + "\\x";
    // Drops the final "\x", so the example ends as "@Variant(\x1\x\xab)".
    text.chop(2);
    return text + ')';
}

class DamagedSettingsTest : public testing::Test
{
protected:
    // The capture is shared by the whole process, so lines from earlier tests are dropped first.
    void SetUp() override { log.clear(); }

    // The copy made; what the check leaves for the run stays until the next.
    QString rescue(const QDateTime& now = startTime)
    {
        // The previous result is destroyed before the next check runs, so that check sees the
        // file's own settings rather than those of the last run. The unwritable-folder test below
        // shows that the two differ while a result lives.
        rescued.reset();
        rescued.emplace(velt::DamagedSettings::rescue(QSettings(), now));
        // Empty when no copy was made, as for a readable or absent file.
        return rescued->copy();
    }

    std::vector<std::string> linesFrom(Logging::Severity least) const
    {
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto severities = log.severities();
        // messages and severities are read as parallel vectors. A line is kept when its severity
        // is least or above, so Warn also takes Error lines.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (severities[i] >= least)
                lines.push_back(messages[i]);
        }
        return lines;
    }

    std::vector<std::string> errors() const { return linesFrom(Logging::Error); }

    QStringList filesBeside(const QString& pattern = QStringLiteral("*")) const
    {
        // Names only, sorted by name. The copies' zero-padded timestamps then sort oldest first.
        return QFileInfo(file).absoluteDir().entryList({pattern}, QDir::Files, QDir::Name);
    }

    QStringList copies() const { return filesBeside(QStringLiteral("Tessel.conf.damaged-*")); }

    TemporarySettings settings;
    // Initialised after settings, which is declared above it. The unwritable-folder fixture
    // replaces it with a path on a mounted file system.
    QString file = settings.userFile();
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    // Holds the result for the rest of the test unless rescue or TearDown resets it first.
    std::optional<velt::DamagedSettings> rescued;
};

struct UnreadableCase
{
    const char* name;
    QByteArray file;
};

class DamagedSettingsUnreadable : public DamagedSettingsTest,
                                  public testing::WithParamInterface<UnreadableCase>
{};

TEST_P(DamagedSettingsUnreadable, IsCopiedAsideBeforeTheFirstWrite)
{
    writeAll(settings.userFile(), GetParam().file);

    const QString copy = rescue();

    // The copy's name is the file's name plus ".damaged-" and the time as year-month-day,
    // underscore, then hours, minutes, seconds and milliseconds, each joined by '-'.
    const QString expected = settings.userFile() + ".damaged-2026-12-14_19-30-05-042";
    EXPECT_EQ(copy, expected);
    // The copy holds the damaged bytes unchanged.
    EXPECT_EQ(readAll(copy), GetParam().file);
    EXPECT_THAT(errors(),
                ElementsAre("The settings file \"" + settings.userFile().toStdString() +
                            "\" could not be read without error; it was copied to \"" +
                            expected.toStdString() + "\""));
    // The application goes on with what could be read; the copy stays.
    QSettings after;
    // A write after the check goes to the settings file, not to the copy.
    after.setValue(QStringLiteral("written"), 1);
    after.sync();
    EXPECT_EQ(readAll(copy), GetParam().file);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsUnreadable,
    testing::Values(
        UnreadableCase{"RandomBytes", QByteArray::fromHex("8f00c3ff5b0a13e7d2a97c01ff0a5d3d22")},
        UnreadableCase{"JunkLinesAppended",
                       "[General]\ntutorialShown=true\n\n[Analytics]\nenabled=true\n"
                       "these are no settings\nnor this\n"},
        UnreadableCase{"CutInAKey", "[General]\ntutorialShown=true\nsnapsh"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });
// clang-format on

TEST_F(DamagedSettingsTest, ReadableFileIsLeftAlone)
{
    {
        // Scoped so the QSettings destructor writes the file before its bytes are read.
        QSettings written;
        written.setValue(QStringLiteral("snapshots"),
                         QVariant::fromValue(QJsonValue(QJsonObject{
                             {"hash", "1"}, {"content", QJsonArray{1, ",;=\" x", QJsonValue()}}})));
        written.setValue(QStringLiteral("names"), QStringList{"a, b", "", "\\x41"});
        written.setValue(QStringLiteral("list"),
                         QVariantList{1, QStringList{"x"}, QVariantMap{{"k", QVariantList{}}}});
        written.setValue(QStringLiteral("Devices/1/Features/BPEQ/value"),
                         QByteArray::fromHex("000000ff7fffffff0000000b2c22"));
        written.setValue(QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        written.setValue(QStringLiteral("tutorialShown"), true);
    }
    const QByteArray before = readAll(settings.userFile());

    // A file QSettings itself wrote, with JSON, lists, binary data and a date, counts as readable:
    // no copy is made and the bytes are left unchanged.
    EXPECT_EQ(rescue(), QString());
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(readAll(settings.userFile()), before);
    EXPECT_THAT(copies(), IsEmpty());
}

TEST_F(DamagedSettingsTest, NothingStoredIsNoDamage)
{
    // With no file at all there is nothing to copy and nothing to log.
    EXPECT_EQ(rescue(), QString());
    EXPECT_THAT(errors(), IsEmpty());
}

struct UnreadableValueCase
{
    const char* name;
    QByteArray file;
    // The keys left.
    QStringList kept;
    // As the line writes it.
    const char* key = "bomb";
};

// The value stored under "bomb", between others.
UnreadableValueCase amongOthers(const char* name, const QByteArray& value)
{
    // Places the value under "bomb" in [General], after tutorialShown and before an [Analytics]
    // section. The expected keys are the other two, in the order allKeys gives them.
    return {name,
            "[General]\ntutorialShown=true\nbomb=" + value + "\n\n[Analytics]\nenabled=true\n",
            {QStringLiteral("Analytics/enabled"), QStringLiteral("tutorialShown")}};
}

class DamagedSettingsUnreadableValue : public DamagedSettingsTest,
                                       public testing::WithParamInterface<UnreadableValueCase>
{};

// QSettings would give the value to Qt's reader of the type it names, which
// for a count far beyond the bytes ends the program; the types the
// application never stores are not read at all.
TEST_P(DamagedSettingsUnreadableValue, IsLeftOutAndTheRestKept)
{
    writeAll(file, GetParam().file);

    // A copy is still made; it holds the original bytes, including the bad value.
    const QString copy = rescue();

    EXPECT_EQ(readAll(copy), GetParam().file);
    // Two errors are expected. Only the second, naming the key that was left out, is compared
    // here.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1],
              std::string("A stored setting could not be read and was left out: \"") +
                  GetParam().key + '"');
    QSettings after;
    // Only the key holding the bad value is gone, and what remains reads without error.
    EXPECT_EQ(after.allKeys(), GetParam().kept);
    EXPECT_EQ(after.status(), QSettings::NoError);
    // Nothing of the check stays beside the file.
    EXPECT_EQ(filesBeside(),
              (QStringList{QStringLiteral("Tessel.conf"), QFileInfo(copy).fileName()}));
}

// The count written right after a list's type number: the largest qint32, with no elements
// following it.
constexpr quint32 announced = 0x7fffffff;
// A QRegion whose point array announces 2^31-1 points, as a file held it.
const QByteArray regionBomb("@Variant(\\0\\0\\0H\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)");
// Type numbers of QDataStream::Qt_4_0: the core types from QMetaType::Long
// on moved up by 97, QKeySequence up to QQuaternion by 1.
constexpr quint32 movedCore = 97;
constexpr quint32 movedGui = 1;
constexpr quint32 typeByName = 127;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedSettingsUnreadableValue,
    testing::Values(
        amongOthers("StringList", storedVariant([](QDataStream& s) { s << quint32(QMetaType::QStringList) << announced; })),
        amongOthers("VariantList", storedVariant([](QDataStream& s) { s << quint32(QMetaType::QVariantList) << announced; })),
        amongOthers("ByteArrayList", storedVariant([](QDataStream& s) { s << quint32(QMetaType::QByteArrayList + movedCore) << announced; })),
        amongOthers("InsideAList", storedVariant([](QDataStream& s) {
            // The first element, an Int, is readable, yet the whole value is dropped because of
            // the second.
            s << quint32(QMetaType::QVariantList) << quint32(2) << quint32(QMetaType::Int) << qint32(5)
              << quint32(QMetaType::QStringList) << announced; })),
        amongOthers("InsideAMap", storedVariant([](QDataStream& s) {
            // A one-entry map whose value under "k" is the oversized list.
            s << quint32(QMetaType::QVariantMap) << quint32(1) << QStringLiteral("k")
              << quint32(QMetaType::QVariantList) << announced; })),
        amongOthers("VectorByName", storedVariant([](QDataStream& s) {
            s << typeByName << QByteArray("QVector<int>") << announced; })),
        amongOthers("RegionBomb", regionBomb),
        amongOthers("Region", storedVariant([](QDataStream& s) {
            // A region with little data, stored in the same way as the harmless image, pixmap,
            // polygon, bit array, pen, brush and transform cases that follow. Each is left out for
            // its type alone.
            s << quint32(QMetaType::QRegion) << QByteArray::fromHex("0000000100000000"); })),
        amongOthers("Image", storedVariant([](QDataStream& s) { s << quint32(QMetaType::QImage) << qint32(0); })),
        amongOthers("Pixmap", storedVariant([](QDataStream& s) { s << quint32(QMetaType::QPixmap) << qint32(0); })),
        amongOthers("Polygon", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QPolygon) << quint32(1) << qint32(3) << qint32(4); })),
        amongOthers("BitArray", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QBitArray) << quint32(8) << quint8(0xa5); })),
        amongOthers("Pen", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QPen + movedGui) << quint8(1) << quint8(0) << double(1); })),
        amongOthers("Brush", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QBrush) << quint8(1) << quint8(1) << quint16(0xffff); })),
        amongOthers("Transform", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QTransform + movedGui);
            // Nine doubles, true where i % 4 == 0: i = 0, 4 and 8 give 1, the rest give 0.
            for (int i = 0; i < 9; ++i)
                s << double(i % 4 == 0); })),
        // A key of an odd length fails without taking its bytes: the value
        // is read from them.
        amongOthers("ValueAfterAKeyOfOddLength", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QVariantMap) << quint32(1) << quint32(3)
              << quint32(QMetaType::QStringList) << announced; })),
        amongOthers("UnknownTypeByName", storedVariant([](QDataStream& s) {
            // Both a type name Qt does not know and one it does, QPolygonF below, are left out.
            s << typeByName << QByteArray("NoSuchType") << quint32(0); })),
        amongOthers("KnownTypeByName", storedVariant([](QDataStream& s) {
            s << typeByName << QByteArray("QPolygonF") << quint32(0); })),
        amongOthers("RegionInAList", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QVariantList) << quint32(2) << quint32(QMetaType::Int) << qint32(5)
              << quint32(QMetaType::QRegion) << QByteArray::fromHex("0000000100000000"); })),
        amongOthers("ImageInAMapInAList", storedVariant([](QDataStream& s) {
            // An image two levels deep, inside a map inside a list, is still found.
            s << quint32(QMetaType::QVariantList) << quint32(1) << quint32(QMetaType::QVariantMap)
              << quint32(1) << QStringLiteral("k") << quint32(QMetaType::QImage) << qint32(0); })),
        amongOthers("JsonValueOfNoKind", storedVariant([](QDataStream& s) {
            s << quint32(QMetaType::QJsonValue + movedCore) << quint8(9); })),
        amongOthers("ListsTooDeep", storedVariant([](QDataStream& s) {
            // One hundred single-element lists nested in one another, ending in a plain Int; the
            // value is left out for its depth.
            for (int i = 0; i < 100; ++i)
                s << quint32(QMetaType::QVariantList) << quint32(1);
            s << quint32(QMetaType::Int) << qint32(1); })),
        // QSettings keeps a QDateTime so, and reads whatever type it names.
        amongOthers("RegionAsDateTime", "@DateTime(\\0\\0\\0H\\0\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)"),
        amongOthers("SecondOfAList", "1, " + regionBomb),
        // A time spec of no known value reads as one of a time zone without
        // the zone, and ends the program once written back.
        amongOthers("DateTimeOfAnUnknownSpec", "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8e\\xcd\\0\\0\\0\\0/)"),
        amongOthers("DateTimeOfAZone", "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8e\\xcd\\0\\0\\0\\0\\x3\\0\\0\\0\\0)")),
    [](const testing::TestParamInfo<UnreadableValueCase>& info) { return info.param.name; });
// clang-format on

// Files that split into lines otherwise than at each '\n': the value
// QSettings would read is found all the same.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    LineForms, DamagedSettingsUnreadableValue,
    testing::Values(
        UnreadableValueCase{"CarriageReturns", "[General]\rshown=true\rbomb=" + regionBomb + "\rlast=1\r", {"last", "shown"}},
        UnreadableValueCase{"CarriageReturnLineFeeds", "[General]\r\nshown=true\r\nbomb=" + regionBomb + "\r\nlast=1\r\n", {"last", "shown"}},
        UnreadableValueCase{"ContinuedAfterABackslash",
                            "[General]\nshown=true\nbomb=@Variant(\\0\\0\\0H\\\n\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)\nlast=1\n",
                            {"last", "shown"}},
        UnreadableValueCase{"CommentAfterTheValue", "[General]\nbomb=" + regionBomb + ";note\nlast=1\n", {"last"}},
        UnreadableValueCase{"QuotedLineEnd", "[General]\nbomb=\"\n\", " + regionBomb + "\nlast=1\n", {"last"}},
        UnreadableValueCase{"QuotedValue", "[General]\nbomb=\"" + regionBomb + "\"\nlast=1\n", {"last"}},
        UnreadableValueCase{"SpacesAround", "[General]\n  bomb  =  " + regionBomb + "  \nlast=1\n", {"last"}},
        UnreadableValueCase{"InASection", "[Other]\nbomb=" + regionBomb + "\n[General]\nlast=1\n", {"last"}},
        UnreadableValueCase{"SectionWrittenTwice",
                            "[Other]\nfirst=1\n[General]\nlast=1\n[Other]\nbomb=" + regionBomb + "\n",
                            {"Other/first", "last"}},
        UnreadableValueCase{"AtSignEscaped", "[General]\nbomb=\\x40" + regionBomb.mid(1) + "\nlast=1\n", {"last"}},
        // Qt skips only spaces, tabs and line ends before a line: these
        // lines are keys of the section above, not sections.
        UnreadableValueCase{"VerticalTabBeforeABracket",
                            "\v[y]=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n[General]\nlast=1\n",
                            {"last"}, "\v[y]"},
        UnreadableValueCase{"FormFeedBeforeABracket",
                            "\f[y]=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n[General]\nlast=1\n",
                            {"last"}, "\f[y]"},
        // Under a byte-order mark the values are UTF-8: C3 BF is one byte,
        // and the list's second element names a list of 2^31-1. The mark
        // goes with the first line, which QSettings reads as part of its key.
        UnreadableValueCase{"ByteOrderMark",
                            "\xef\xbb\xbf" "k=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\f\\0\\0\\0\\b"
                            "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\\0\\0\\0\\0\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "last=1\n",
                            {"last"}, "\xc3\xaf\xc2\xbb\xc2\xbf" "k"},
        UnreadableValueCase{"ByteOrderMarkKept",
                            "\xef\xbb\xbf" "shown=1\nbomb=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\f\\0\\0\\0\\b"
                            "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\\0\\0\\0\\0\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n",
                            {QString::fromLatin1("\xef\xbb\xbfshown")}}),
    [](const testing::TestParamInfo<UnreadableValueCase>& info) { return info.param.name; });
// clang-format on

// What the application stores loads as it was: alone, and inside lists and
// a map, where QSettings stores it as a QVariant.
struct WrittenValueCase
{
    const char* name;
    QVariant value;
};

class DamagedSettingsWrittenValue : public DamagedSettingsTest,
                                    public testing::WithParamInterface<WrittenValueCase>
{};

TEST_P(DamagedSettingsWrittenValue, LoadsUntouched)
{
    // Each value is stored four ways: alone, as the only element of a list, under a key of a map,
    // and twice in one list.
    const QVariant& value = GetParam().value;
    {
        QSettings written;
        written.setValue(QStringLiteral("alone"), value);
        written.setValue(QStringLiteral("inAList"), QVariantList{value});
        written.setValue(QStringLiteral("inAMap"), QVariantMap{{QStringLiteral("k"), value}});
        written.setValue(QStringLiteral("inAPair"), QVariantList{value, value});
    }
    const QByteArray before = readAll(file);

    EXPECT_EQ(rescue(), QString());

    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(readAll(file), before);
    // No copy and no other file is left beside the settings.
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("Tessel.conf")});
    QSettings after;
    // All four keys survive the check.
    EXPECT_EQ(after.allKeys().size(), 4);
    const QVariant inAList = after.value(QStringLiteral("inAList")).toList().value(0);
    // The element read back from the list is compared through toJsonValue, so JSON content is
    // compared rather than the QVariant holding it.
    if (value.userType() == QMetaType::QJsonValue)
        EXPECT_EQ(inAList.toJsonValue(), value.toJsonValue());
    else
        EXPECT_EQ(inAList, value);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsWrittenValue,
    testing::Values(
        WrittenValueCase{"Bool", true},
        WrittenValueCase{"Int", -42},
        WrittenValueCase{"UInt", 42u},
        WrittenValueCase{"LongLong", -(qlonglong(1) << 40)},
        WrittenValueCase{"ULongLong", qulonglong(1) << 63},
        WrittenValueCase{"Double", 0.1},
        WrittenValueCase{"String", QStringLiteral("a, \"b\"; c=d\n")},
        WrittenValueCase{"StringLikeAStoredValue", QStringLiteral("@Variant(\\0\\0\\0H)")},
        WrittenValueCase{"ByteArray", QByteArray::fromHex("000000ff7fffffff0000000b2c22")},
        WrittenValueCase{"StringList", QStringList{"a, b", "", "\\x41"}},
        // Each element stepped over to the next.
        WrittenValueCase{"VariantList",
                         QVariantList{1, QStringLiteral("x"), QDateTime::fromMSecsSinceEpoch(5, Qt::UTC),
                                      QRect(1, 2, 3, 4), QSize(5, 6), QPoint(7, 8), 0.5, true,
                                      QByteArray("b"), QVariantList{QVariant()},
                                      QJsonValue(QStringLiteral("j")), QJsonObject{{"k", 1}}, 9}},
        WrittenValueCase{"VariantMap", QVariantMap{{"k", QVariantList{}}, {"l", QStringList{"x"}}}},
        WrittenValueCase{"DateTime", QDateTime(QDate(2026, 12, 14), QTime(19, 30, 5, 42), Qt::UTC)},
        WrittenValueCase{"LocalDateTime", QDateTime(QDate(2026, 12, 14), QTime(19, 30, 5, 42))},
        WrittenValueCase{"DateTimeWithAnOffset", QDateTime::fromMSecsSinceEpoch(5, Qt::OffsetFromUTC, 3600)},
        WrittenValueCase{"Rect", QRect(1, -2, 3, 4)},
        WrittenValueCase{"Size", QSize(5, 6)},
        WrittenValueCase{"Point", QPoint(-7, 8)},
        WrittenValueCase{"Empty", QVariant()},
        WrittenValueCase{"JsonObject", QJsonObject{{"hash", "1"}, {"content", QJsonArray{1, "x"}}}},
        WrittenValueCase{"JsonValueObject", QJsonValue(QJsonObject{{"hash", "1"}})},
        WrittenValueCase{"JsonValueArray", QJsonValue(QJsonArray{1, ",;=\\" " x", QJsonValue()})},
        WrittenValueCase{"JsonValueString", QJsonValue(QStringLiteral("x"))},
        WrittenValueCase{"JsonValueDouble", QJsonValue(2.5)},
        WrittenValueCase{"JsonValueBool", QJsonValue(true)},
        WrittenValueCase{"JsonValueNull", QJsonValue()},
        // Qt's file dialog keeps its favourite folders so.
        WrittenValueCase{"Url", QUrl(QStringLiteral("file:///home/user/other, room"))},
        WrittenValueCase{"Urls", QVariantList{QUrl(QStringLiteral("file:///home/user/profiles")),
                                              QUrl(QStringLiteral("file:///a"))}}),
    [](const testing::TestParamInfo<WrittenValueCase>& info) { return info.param.name; });
// clang-format on

// The settings' folder takes no new file: the file can neither be checked
// nor copied beside itself, nor written again.
struct UnwritableFolderCase
{
    const char* name;
    QByteArray file;
    // Logged after the file's name, the first line of Warn or above.
    const char* line;
    // The lines after it.
    std::vector<std::string> more;
    // What QSettings reads in this run.
    QStringList read;
};

class DamagedSettingsUnwritableFolder : public DamagedSettingsTest,
                                        public testing::WithParamInterface<UnwritableFolderCase>
{
protected:
    void SetUp() override
    {
        // The base SetUp clears the shared log first.
        DamagedSettingsTest::SetUp();
        // Run again on a read-only file system by the test below.
        const QString mounted = tessel_test::smallFileSystem();
        if (!mounted.isEmpty()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mounted);
            file = mounted + QStringLiteral("/Velt/Tessel.conf");
        } else if (::geteuid() == 0) {
            // A skip here leaves folder empty, which TearDown takes as nothing to undo.
            GTEST_SKIP() << "a folder cannot be made unwritable for root by its permissions";
        }
        // Written before the folder is locked, so the case's bytes are in place.
        writeAll(file, GetParam().file);
        folder = QFileInfo(file).absolutePath();
        if (mounted.isEmpty())
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        else
            ASSERT_TRUE(tessel_test::remountSmallFileSystem(true));
    }

    void TearDown() override
    {
        // The check's result is released before the folder is made writable again or removed.
        rescued.reset();
        if (folder.isEmpty())
            return;
        if (tessel_test::smallFileSystem().isEmpty()) {
            // Write permission is restored so the temporary folder can be deleted later.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            tessel_test::remountSmallFileSystem(false);
            // The mounted folder is not one of the TemporarySettings folders, so it is emptied
            // here once writable.
            QDir(folder).removeRecursively();
        }
    }

    QString folder;
};

TEST_P(DamagedSettingsUnwritableFolder, SaysWhatItCouldNotDo)
{
    // Nothing could be copied, so no copy's name is returned.
    EXPECT_EQ(rescue(), QString());

    std::vector<std::string> lines{"The settings file \"" + file.toStdString() + "\"" +
                                   GetParam().line};
    lines.insert(lines.end(), GetParam().more.cbegin(), GetParam().more.cend());
    // Compares every line of Warn or above, in order: the file's line, then the case's further
    // lines.
    EXPECT_EQ(linesFrom(Logging::Warn), lines);
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("Tessel.conf")});
    // The file keeps its original bytes, even when a value was skipped for this run.
    EXPECT_EQ(readAll(file), GetParam().file);
    EXPECT_EQ(QSettings().allKeys(), GetParam().read);
    // Once the check's result is gone, the settings are the file's again.
    rescued.reset();
    // fileName() is back to the settings file once the result has been released.
    EXPECT_EQ(QSettings().fileName(), file);
}

// Used both for a readable file and for one with a skipped value, since neither needs a copy.
const char* const notKept =
    " is in a folder that cannot be written: changed settings will not be kept";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsUnwritableFolder,
    testing::Values(
        UnwritableFolderCase{"Readable", "[General]\ntutorialShown=true\n", notKept, {}, {"tutorialShown"}},
        UnwritableFolderCase{"Damaged", "[General]\ntutorialShown=true\nno setting\n",
                             " could not be read without error, and no copy of it could be made", {},
                             {"tutorialShown"}},
        // Read without the value for this run; the file keeps it.
        UnwritableFolderCase{"ValueThatMustNotBeRead",
                             "[General]\ntutorialShown=true\nbomb=" + regionBomb + "\n\n[Analytics]\nenabled=true\n",
                             notKept,
                             {"A stored setting could not be read and is skipped in this run: \"bomb\""},
                             {"Analytics/enabled", "tutorialShown"}}),
    [](const testing::TestParamInfo<UnwritableFolderCase>& info) { return info.param.name; });
// clang-format on

// The cases above where permissions do not bind (root), on a read-only
// file system in a user and mount namespace.
TEST(DamagedSettingsOnAReadOnlyFileSystem, UnwritableFolderCases)
{
    // Re-runs the three unwritable-folder cases in a child process where the folder sits on a
    // read-only mount.
    const tessel_test::SmallFileSystemRun run = tessel_test::runOnSmallFileSystem(
        QStringLiteral("Cases/DamagedSettingsUnwritableFolder.*"));
    // skipped carries the reason when such a mount cannot be made here.
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    // All three cases must pass. The child's output is printed on failure.
    EXPECT_TRUE(run.passed(3)) << run.output.toStdString();
}

TEST_F(DamagedSettingsTest, OnlyTheNewestCopiesAreKept)
{
    // Two more damaged files than copies are kept, each with its own content.
    for (int i = 0; i < velt::DamagedSettings::keptCopies + 2; ++i) {
        writeAll(settings.userFile(), "[General]\nnot a setting " + QByteArray::number(i) + '\n');
        // Each check runs one day later than the last, so every copy gets a distinct name.
        rescue(startTime.addDays(i));
    }

    const QStringList kept = copies();
    ASSERT_EQ(kept.size(), velt::DamagedSettings::keptCopies);
    // The two oldest copies, from days 0 and 1, are removed. The first kept is from day 2 and the
    // last from day keptCopies + 1.
    EXPECT_EQ(kept.first(), QStringLiteral("Tessel.conf.damaged-2026-12-16_19-30-05-042"));
    EXPECT_EQ(kept.last(), QStringLiteral("Tessel.conf.damaged-2026-12-20_19-30-05-042"));
}

} // namespace
