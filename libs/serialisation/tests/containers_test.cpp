/*
 * Tests how sequences, optionals and maps are written and read back, both as binary buffers and as
 * JSON, through ssSave/ssLoad and ssJsonSave/ssJsonLoad with and without the protect flag. The two
 * local helpers load a stored value into a caller-chosen starting value, so a test can show that
 * loading replaces data rather than merging with it. Failure tests run the load inside failureOf,
 * compare the failure name, and check that a protected load left its target unchanged. Each JSON
 * form checked here wraps its payload in an object with content and version keys.
 */
#include "testsupport.h"
#include "testtypes.h"

#include <serialisation/structio.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// Loads one T from stored, starting from value so a test can seed the target with data the load
// must replace. The EXPECT_TRUE requires the load to consume every byte, so trailing bytes fail
// the calling test. protect must match the flag the bytes were saved with.
template <typename T>
T loadBinary(const Buffer& stored, T value = T(), bool protect = false)
{
    BufferReader reader(stored);
    ssLoad(reader, value, protect);
    EXPECT_TRUE(reader.atEnd());
    return value;
}

// Parses text and loads it unprotected into a copy of value. Unlike loadBinary it makes no check
// of its own, so each caller compares the result.
template <typename T>
T loadJson(const char* text, T value = T())
{
    ssJsonLoad(parseJson(text), value, false);
    return value;
}

// A sequence of ints stores bare numbers under content, while each QString element gets its own
// content/version wrapper, so the nesting follows the element type. An empty list still writes an
// empty array and does not drop the key.
TEST(SequenceTest, JsonForms)
{
    EXPECT_EQ(compactJson(ssJsonSave(QVector<int>{1, 2}, false)),
              "{\"content\":[1,2],\"version\":0}");
    EXPECT_EQ(compactJson(ssJsonSave(QList<int>(), false)), "{\"content\":[],\"version\":0}");
    EXPECT_EQ(compactJson(ssJsonSave(QList<QString>{"a"}, false)),
              "{\"content\":[{\"content\":\"a\",\"version\":0}],\"version\":0}");
}

// Exact byte strings pin the binary layout, so any change to how counts or elements are written
// fails here.
TEST(SequenceTest, BinaryForms)
{
    EXPECT_EQ(toHex(ssSave(QList<int>(), false)), "00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(toHex(ssSave(QVector<int>{1, 2}, false)),
              "00 02 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00");
    EXPECT_EQ(toHex(ssSave(QList<QPoint>{QPoint(1, 2)}, false)),
              "00 01 00 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00");
}

// Both readers clear the target first: before holds three items and each result holds only what
// was stored. A JSON content that is an object rather than an array gives an empty sequence, not a
// failure, and before is still discarded.
TEST(SequenceTest, LoadReplacesTheWholeSequence)
{
    const QVector<int> before{7, 8, 9};
    EXPECT_EQ(loadBinary(ssSave(QVector<int>{1}, false), before), QVector<int>{1});
    EXPECT_EQ(loadJson("{\"content\":[1],\"version\":0}", before), QVector<int>{1});
    EXPECT_EQ(loadJson("{\"content\":{\"0\":1},\"version\":0}", before), QVector<int>());
}

// overcounted claims more elements than its bytes hold, and huge claims a count far beyond the
// buffer. Each is tried plain and wrapped by Internal::protect, and both ways must report
// OutOfRange.
TEST(SequenceTest, CountBeyondTheElementsIsOutOfRange)
{
    const Buffer overcounted = fromHex("00 03 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00");
    const Buffer huge = fromHex("00 00 00 00 00 00 00 00 10 01 00 00 00");
    for (const Buffer* stored : {&overcounted, &huge}) {
        for (bool protect : {false, true}) {
            // The wrapper is built around the broken bytes, so the envelope is consistent and the
            // failure has to come from the count.
            const Buffer buffer = protect ? Internal::protect(Buffer(*stored)) : *stored;
            BufferReader reader(buffer);
            QVector<int> target{5};
            EXPECT_EQ(failureOf([&] { ssLoad(reader, target, protect); }), OutOfRange);
            // Only the protected load is required to leave target as it was; the unprotected case
            // is not checked for this.
            if (protect)
                EXPECT_EQ(target, QVector<int>{5});
        }
    }
}

// The empty inner vector sits between two non-empty ones, so a wrong count for one inner sequence
// would shift every later element and break the comparison.
TEST(SequenceTest, RoundTripsNestedSequences)
{
    const QList<QVector<QString>> nested{{"a", "b"}, {}, {"c"}};
    EXPECT_EQ(loadBinary(ssSave(nested, true), QList<QVector<QString>>(), true), nested);
    QList<QVector<QString>> fromJson;
    ssJsonLoad(ssJsonSave(nested, true), fromJson, true);
    EXPECT_EQ(fromJson, nested);
}

// An absent optional writes only hasValue false, with no content key. A present one adds content,
// and a QDate inside nests its own content/version wrapper.
TEST(OptionalTest, JsonForms)
{
    EXPECT_EQ(compactJson(ssJsonSave(std::optional<int>(), false)),
              "{\"content\":{\"hasValue\":false},\"version\":0}");
    EXPECT_EQ(compactJson(ssJsonSave(std::optional<int>(4), false)),
              "{\"content\":{\"content\":4,\"hasValue\":true},\"version\":0}");
    EXPECT_EQ(compactJson(ssJsonSave(std::optional<QDate>(QDate(2024, 1, 15)), false)),
              "{\"content\":{\"content\":{\"content\":\"2024-01-15\",\"version\":0},"
              "\"hasValue\":true},\"version\":0}");
}

// Only hasValue set to the JSON boolean true keeps the content. A missing hasValue, the string
// "true", the number 1, false and a top-level array all clear the optional without failing.
TEST(OptionalTest, JsonPresenceNeedsTheBooleanTrue)
{
    const std::optional<int> before(1);
    EXPECT_EQ(loadJson("{\"content\":{\"content\":4,\"hasValue\":true},\"version\":0}", before), 4);
    for (const char* stored : {"{\"content\":{\"content\":4},\"version\":0}",
                               "{\"content\":{\"content\":4,\"hasValue\":\"true\"},\"version\":0}",
                               "{\"content\":{\"content\":4,\"hasValue\":1},\"version\":0}",
                               "{\"content\":{\"hasValue\":false},\"version\":0}", "[]"}) {
        EXPECT_EQ(loadJson(stored, before), std::nullopt) << stored;
    }
}

TEST(OptionalTest, BinaryForms)
{
    const QDate date(2024, 1, 15);
    EXPECT_EQ(toHex(ssSave(std::optional<QDate>(), false)), "00 00");
    EXPECT_EQ(toHex(ssSave(std::optional<QDate>(date), false)), "00 01 00 a5 8a 25 00 00 00 00 00");
    // Loading the absent form into an optional that holds a date resets it to nullopt.
    EXPECT_EQ(loadBinary(fromHex("00 00"), std::optional<QDate>(date)), std::nullopt);
    // Any non-zero presence byte means a value follows.
    EXPECT_EQ(loadBinary<std::optional<QDate>>(fromHex("00 05 00 a5 8a 25 00 00 00 00 00")), date);
}

// The map is stored as its list of keys followed by its list of values, not as pairs. Loading
// replaces the seeded z entry, and a protected save round-trips as well.
TEST(MapTest, BinaryFormIsKeysThenValues)
{
    const QMap<QString, int> map{{"a", 1}, {"b", 2}};
    const Buffer saved = ssSave(map, false);
    EXPECT_EQ(toHex(saved),
              "00"
              " 00 02 00 00 00 00 00 00 00"
              " 00 01 00 00 00 00 00 00 00 61"
              " 00 01 00 00 00 00 00 00 00 62"
              " 00 02 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00");
    EXPECT_EQ(loadBinary(saved, QMap<QString, int>{{"z", 0}}), map);
    EXPECT_EQ(loadBinary(ssSave(map, true), QMap<QString, int>(), true), map);
}

// Each input holds a key list and a value list of different lengths. Internal::protect makes the
// envelope consistent, so the mismatch itself must give IntegrityFailure, and the target must keep
// its single entry.
TEST(MapTest, ListsOfDifferentLengthsAreAnIntegrityFailure)
{
    for (const char* stored : {"00 00 01 00 00 00 00 00 00 00 05 00 00 00"
                               " 00 00 00 00 00 00 00 00 00",
                               "00 00 00 00 00 00 00 00 00 00"
                               " 00 01 00 00 00 00 00 00 00 05 00 00 00"}) {
        QMap<int, int> target{{1, 1}};
        const Buffer buffer = Internal::protect(fromHex(stored));
        BufferReader reader(buffer);
        EXPECT_EQ(failureOf([&] { ssLoad(reader, target, true); }), IntegrityFailure) << stored;
        EXPECT_EQ(target, (QMap<int, int>{{1, 1}}));
    }
}

} // namespace
