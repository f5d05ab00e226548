/*
 * Tests how StructIO writes and reads records, meaning structs that list their fields through
 * ssFields, in both its JSON and binary forms. In JSON a record becomes a content/version object,
 * and each field sits under its name. Plain ints, bools and enums are written bare, while other
 * fields carry their own content/version pair. The cases cover round trips with protection off and
 * on, missing and extra keys, content that is not an object, and layout selection by version
 * through ssHistory and ssConvert. They also cover truncated binary input and a leaf type that
 * supplies its own save and load functions.
 */
#include "testsupport.h"
#include "testtypes.h"

#include <serialisation/structio.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// Every field is set away from its default, so a round trip that drops or resets any one of them
// fails the equality check.
Settings sampleSettings()
{
    Settings settings;
    settings.gain = -6;
    settings.name = QStringLiteral("Studio A");
    settings.delay = 1.25;
    settings.muted = true;
    settings.output = Enums::Output::Wide;
    settings.panels = {Panel{QStringLiteral("Left"), QPoint(0, 0)},
                       Panel{QStringLiteral("Right"), QPoint(1, 0)}};
    settings.since = QDate(2024, 1, 15);
    return settings;
}

TEST(RecordJsonTest, WritesEveryFieldUnderItsName)
{
    const Panel panel{QStringLiteral("Left"), QPoint(10, 2)};
    // Each field is wrapped in its own content/version pair, and the point's x and y sit inside
    // position's content; the false argument turns protection off.
    EXPECT_EQ(compactJson(ssJsonSave(panel, false)),
              "{\"content\":{\"displayName\":{\"content\":\"Left\",\"version\":0},"
              "\"position\":{\"content\":{\"x\":10,\"y\":2},\"version\":0}},\"version\":0}");
}

TEST(RecordJsonTest, PlainFieldsAreBareAndOthersVersioned)
{
    // Reaches into the record's content so each field's own stored form can be checked.
    const QJsonObject content =
        ssJsonSave(sampleSettings(), false).toObject().value("content").toObject();
    EXPECT_EQ(compactJson(content.value("gain")), "-6");
    EXPECT_EQ(compactJson(content.value("muted")), "true");
    // The enum is stored as its Q_ENUM key name, not as its numeric value 42.
    EXPECT_EQ(compactJson(content.value("output")), "\"Wide\"");
    EXPECT_EQ(compactJson(content.value("name")), "{\"content\":\"Studio A\",\"version\":0}");
    // The list is versioned, and its content is an array with one entry per panel.
    EXPECT_EQ(content.value("panels").toObject().value("content").toArray().size(), 2);
}

TEST(RecordJsonTest, RoundTripsWithAndWithoutProtection)
{
    for (bool protect : {false, true}) {
        const QJsonValue saved = ssJsonSave(sampleSettings(), protect);
        Settings loaded;
        // The save goes through compact text and back, so the load sees what a file would hold
        // rather than the in-memory QJsonValue.
        ssJsonLoad(parseJson(compactJson(saved).c_str()), loaded, protect);
        EXPECT_EQ(loaded, sampleSettings()) << protect;
    }
}

TEST(RecordJsonTest, MissingAndExtraKeys)
{
    QJsonObject content =
        ssJsonSave(sampleSettings(), false).toObject().value("content").toObject();
    // A key that Settings does not declare, to show that unknown keys are skipped.
    content.insert("addedLater", 5);
    content.remove("name");
    content.remove("delay");
    Settings loaded;
    ssJsonLoad(QJsonObject{{"content", content}, {"version", 0}}, loaded, false);
    // A missing text is empty and a missing number 0; extra keys are ignored.
    EXPECT_EQ(loaded.name, QString());
    EXPECT_EQ(loaded.delay, 0.0);
    EXPECT_EQ(loaded.gain, -6);

    // A missing integer is an error, and the target keeps its value.
    content.remove("gain");
    Settings kept = sampleSettings();
    // failureOf turns the thrown exception into its kind plus message, which is compared with
    // IntegrityFailure from testsupport.h.
    EXPECT_EQ(failureOf([&] {
                  ssJsonLoad(QJsonObject{{"content", content}, {"version", 0}}, kept, false);
              }),
              IntegrityFailure);
    EXPECT_EQ(kept, sampleSettings());
}

TEST(RecordJsonTest, NonObjectContentReadsAsEmptyRecord)
{
    // The panel's point then lacks its coordinates...
    Panel panel{QStringLiteral("x"), QPoint(1, 1)};
    EXPECT_EQ(failureOf([&] { ssJsonLoad(QJsonValue(5), panel, false); }), IntegrityFailure);
    // ...while a text simply reads as empty.
    QString text = QStringLiteral("kept");
    ssJsonLoad(QJsonValue(QJsonArray()), text, false);
    EXPECT_EQ(text, QString());
}

TEST(RecordJsonTest, RecordWithoutHistoryIgnoresItsVersion)
{
    const QJsonObject content = ssJsonSave(Panel{QStringLiteral("Left"), QPoint(3, 4)}, false)
                                    .toObject()
                                    .value("content")
                                    .toObject();
    // Panel declares no ssHistory, so a version of 7, of 0, or none at all loads the same content.
    for (const QJsonValue& version :
         {QJsonValue(7), QJsonValue(0), QJsonValue(QJsonValue::Undefined)}) {
        QJsonObject stored{{"content", content}};
        // Undefined marks the case where the version key is left out entirely.
        if (!version.isUndefined())
            stored.insert("version", version);
        Panel loaded;
        ssJsonLoad(stored, loaded, false);
        EXPECT_EQ(loaded, (Panel{QStringLiteral("Left"), QPoint(3, 4)}));
    }
}

// A record with one older layout, stored in every version a file may hold.
struct HistoryCase
{
    // Also becomes the gtest name of the case, through the lambda passed to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // The raw JSON stored under "version"; some cases put a fraction or a text here.
    QJsonValue version;
    QJsonValue content;
    Devices expected;

    // Lets gtest print a failing case by its name instead of its bytes.
    friend void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }
};

// The version-0 layout: a bare list of names, each one itself a versioned string.
const QJsonArray OldNames{QJsonObject{{"content", "a"}, {"version", 0}},
                          QJsonObject{{"content", "b"}, {"version", 0}}};
// The version-1 layout. Its count of 9 differs from the two names, so a converted load (count 2)
// can be told apart from a direct one (count 9).
const QJsonObject CurrentContent{{"names", QJsonObject{{"content", OldNames}, {"version", 0}}},
                                 {"count", 9}};

class RecordJsonHistory : public testing::TestWithParam<HistoryCase>
{};

TEST_P(RecordJsonHistory, SelectsTheLayoutByVersion)
{
    const HistoryCase& c = GetParam();
    // Starts away from the default, so the unknown-version case shows the record reset to
    // Devices{} rather than left alone.
    Devices loaded{{QStringLiteral("old")}, 1};
    ssJsonLoad(QJsonObject{{"content", c.content}, {"version", c.version}}, loaded, false);
    EXPECT_EQ(loaded, c.expected);
}

// Version 257 loads like version 1. A fractional version or a text version loads like 0, and
// ssConvert then sets count to the list length 2.
INSTANTIATE_TEST_SUITE_P(
    Versions, RecordJsonHistory,
    testing::Values(HistoryCase{"version0Converted", 0, OldNames, Devices{{"a", "b"}, 2}},
                    HistoryCase{"version1Current", 1, CurrentContent, Devices{{"a", "b"}, 9}},
                    HistoryCase{"version2Unknown", 2, CurrentContent, Devices{}},
                    HistoryCase{"version257IsVersion1", 257, CurrentContent,
                                Devices{{"a", "b"}, 9}},
                    HistoryCase{"fractionalVersionIs0", 1.5, OldNames, Devices{{"a", "b"}, 2}},
                    HistoryCase{"textVersionIs0", "1", OldNames, Devices{{"a", "b"}, 2}}),
    [](const testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

TEST(RecordJsonTest, SavesTheNewestVersion)
{
    // Devices has one older layout in ssHistory, so its current layout saves as version 1.
    const QJsonObject saved = ssJsonSave(Devices{{"a"}, 1}, false).toObject();
    EXPECT_EQ(saved.value("version"), QJsonValue(1));
}

TEST(RecordBinaryTest, StoresFieldsInDeclaredOrderWithoutNames)
{
    const Panel panel{QStringLiteral("Left"), QPoint(10, 2)};
    // The expected bytes hold only the values in declared order, with no field names.
    EXPECT_EQ(toHex(ssSave(panel, false)),
              "00"
              " 00 04 00 00 00 00 00 00 00 4c 65 66 74"
              " 00 0a 00 00 00 02 00 00 00");
}

TEST(RecordBinaryTest, RoundTripsWithAndWithoutProtection)
{
    for (bool protect : {false, true}) {
        const Buffer saved = ssSave(sampleSettings(), protect);
        BufferReader reader(saved);
        Settings loaded;
        ssLoad(reader, loaded, protect);
        EXPECT_EQ(loaded, sampleSettings());
        // Confirms the load consumed exactly the bytes the save wrote.
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(RecordBinaryTest, SelectsTheLayoutByVersion)
{
    // The three stored forms share this list of names; only version1 and version2 add a count
    // after it.
    const char* const names = "02 00 00 00 00 00 00 00"
                              " 00 01 00 00 00 00 00 00 00 61"
                              " 00 01 00 00 00 00 00 00 00 62";
    const std::string version0 = std::string("00 ") + names;
    const std::string version1 = std::string("01 00 ") + names + " 09 00 00 00";
    const std::string version2 = std::string("02 00 ") + names + " 09 00 00 00";

    // Applies Internal::protect when protecting, so both read paths see the same payload. The
    // target starts away from its default.
    const auto load = [](const std::string& hex, bool protect) {
        Buffer stored = fromHex(hex.c_str());
        if (protect)
            stored = Internal::protect(std::move(stored));
        BufferReader reader(stored);
        Devices loaded{{QStringLiteral("old")}, 1};
        ssLoad(reader, loaded, protect);
        return loaded;
    };
    // The saved current record must equal the hand-built version1 bytes, which ties these fixtures
    // to the real format.
    EXPECT_EQ(toHex(ssSave(Devices{{"a", "b"}, 9}, false)), toHex(fromHex(version1.c_str())));
    for (bool protect : {false, true}) {
        EXPECT_EQ(load(version0, protect), (Devices{{"a", "b"}, 2}));
        EXPECT_EQ(load(version1, protect), (Devices{{"a", "b"}, 9}));
    }
    // An unknown version reads nothing: a protected load gives a fresh
    // record, an unprotected one leaves the target alone.
    EXPECT_EQ(load(version2, true), Devices{});
    EXPECT_EQ(load(version2, false), (Devices{{QStringLiteral("old")}, 1}));
}

TEST(RecordBinaryTest, EveryTruncationFails)
{
    const QByteArray saved = ssSave(sampleSettings(), false).toQByteArray();
    // Every proper prefix, including the empty one, must throw out_of_range; none of them may read
    // as a shorter valid record.
    for (int length = 0; length < saved.size(); ++length) {
        const Buffer truncated(saved.left(length));
        BufferReader reader(truncated);
        Settings loaded;
        EXPECT_EQ(failureOf([&] { ssLoad(reader, loaded, false); }), OutOfRange) << length;
    }
}

} // namespace

namespace {

// Coefficients has no ssFields; the library reaches its four Impl functions by argument-dependent
// lookup.
TEST(OwnLeafTypeTest, IsVersionedLikeTheLibrarysLeaves)
{
    const QVector<Coefficients> bank{{1, 0.5f}, {2, -2.0f}};
    // Each element gets the same content/version wrapper as a library leaf. QJsonObject sorts its
    // keys, so b0 comes before index.
    EXPECT_EQ(compactJson(ssJsonSave(bank, false)),
              "{\"content\":[{\"content\":{\"b0\":0.5,\"index\":1},\"version\":0},"
              "{\"content\":{\"b0\":-2,\"index\":2},\"version\":0}],\"version\":0}");
    // These bytes come from ssSaveImpl, so changing that function's order or field widths changes
    // them.
    EXPECT_EQ(toHex(ssSave(bank[0], false)), "00 01 00 00 00 00 00 00 3f");

    QVector<Coefficients> fromJson;
    ssJsonLoad(ssJsonSave(bank, true), fromJson, true);
    EXPECT_EQ(fromJson, bank);

    // The vector round-trips under protection in binary just as it does in JSON above.
    const Buffer saved = ssSave(bank, true);
    BufferReader reader(saved);
    QVector<Coefficients> fromBinary;
    ssLoad(reader, fromBinary, true);
    EXPECT_EQ(fromBinary, bank);
}

} // namespace
