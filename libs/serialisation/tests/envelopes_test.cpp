/*
 * Tests the protected envelope that ssJsonSave, ssSave and their loaders use when protect is true.
 * In JSON the envelope is an object whose content is the unprotected form and whose hash is qHash
 * of that form, written as decimal text. In binary it is a quint64 length and a quint32 hash
 * placed before the unprotected bytes. Loaders must reject any mismatch with IntegrityFailure or
 * OutOfRange and leave the target unchanged, while accepting layout changes that leave the parsed
 * JSON the same. envelopeSample supplies the shared payload.
 */
#include "testsupport.h"
#include "testtypes.h"

#include <serialisation/structio.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// The fixed sample every test uses. The reordered JSON text further down spells out its whole
// content, so changing a field here means updating that text too.
Settings envelopeSample()
{
    Settings settings;
    settings.gain = 3;
    settings.name = QStringLiteral("Desk");
    settings.panels = {Panel{QStringLiteral("Left"), QPoint(0, 1)}};
    return settings;
}

// Protected JSON form of the sample, returned as an object so tests can edit its content and hash
// keys.
QJsonObject protectedSample()
{
    return ssJsonSave(envelopeSample(), true).toObject();
}

// The envelope holds exactly the content and hash keys. Its content equals the unprotected save,
// and its hash is qHash of that content with seed 0, written as decimal text.
TEST(JsonEnvelopeTest, WrapsTheBodyWithItsHash)
{
    const QJsonObject saved = protectedSample();
    const QJsonValue body = ssJsonSave(envelopeSample(), false);
    EXPECT_EQ(saved.keys(), (QStringList{"content", "hash"}));
    EXPECT_EQ(saved.value("content"), body);
    EXPECT_EQ(saved.value("hash"), QJsonValue(QString::number(qHash(body, 0))));

    // A plain value is hashed bare.
    const QJsonObject plain = ssJsonSave(5, true).toObject();
    EXPECT_EQ(plain.value("content"), QJsonValue(5));
    EXPECT_EQ(plain.value("hash"), QJsonValue(QString::number(qHash(QJsonValue(5), 0))));
}

// Each edit of a protected value's content that the hash must catch.
struct Tampering
{
    // Shown in gtest output and used as the generated test-name suffix.
    const char* name;
    // Edits the unprotected body, which is the value under the envelope's content key, in place.
    // The saved hash is left alone.
    std::function<void(QJsonObject& content)> edit;

    // Lets gtest print a case by its name instead of its raw bytes.
    friend void PrintTo(const Tampering& t, std::ostream* os) { *os << t.name; }
};

class JsonTampering : public testing::TestWithParam<Tampering>
{};

// Each edit changes the body but keeps the old hash. Setting gain to 99 marks the target, so any
// partial write by the failed load would show.
TEST_P(JsonTampering, IsAnIntegrityFailure)
{
    QJsonObject saved = protectedSample();
    QJsonObject body = saved.value("content").toObject();
    GetParam().edit(body);
    // QJsonObject::value returns a copy, so the edited body has to be inserted back into saved.
    saved.insert("content", body);

    Settings target = envelopeSample();
    target.gain = 99;
    EXPECT_EQ(failureOf([&] { ssJsonLoad(saved, target, true); }), IntegrityFailure);
    EXPECT_EQ(target.gain, 99);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, JsonTampering,
    testing::Values(Tampering{"field",
                              [](QJsonObject& body) {
                                  // Changes the value of one existing field.
                                  QJsonObject content = body.value("content").toObject();
                                  content.insert("gain", 4);
                                  body.insert("content", content);
                              }},
                    Tampering{"version", [](QJsonObject& body) { body.insert("version", 1); }},
                    Tampering{"renamedKey",
                              [](QJsonObject& body) {
                                  // Keys compare case-sensitively, so Gain is a new key and the
                                  // body no longer matches the hash.
                                  QJsonObject content = body.value("content").toObject();
                                  content.insert("Gain", content.take("gain"));
                                  body.insert("content", content);
                              }},
                    Tampering{"arrayElement",
                              [](QJsonObject& body) {
                                  // Duplicates the first panel, going down through each content
                                  // wrapper and writing every level back on the way out.
                                  QJsonObject content = body.value("content").toObject();
                                  QJsonObject panels = content.value("panels").toObject();
                                  QJsonArray list = panels.value("content").toArray();
                                  list.append(list.at(0));
                                  panels.insert("content", list);
                                  content.insert("panels", panels);
                                  body.insert("content", content);
                              }}),
    [](const testing::TestParamInfo<Tampering>& info) { return info.param.name; });

// The hash is checked against the parsed value, not the text, so indented output and a different
// key order both load.
TEST(JsonEnvelopeTest, LayoutOfTheTextDoesNotMatter)
{
    const QJsonObject saved = protectedSample();
    const QByteArray indented = QJsonDocument(saved).toJson(QJsonDocument::Indented);
    Settings loaded;
    ssJsonLoad(QJsonDocument::fromJson(indented).object(), loaded, true);
    EXPECT_EQ(loaded, envelopeSample());

    // Keys written in another order.
    const QString hash = saved.value("hash").toString();
    // The text has to give exactly the sample's fields and values, including those envelopeSample
    // leaves at their defaults; otherwise the stored hash would not match.
    const QByteArray reordered = "{\"hash\": \"" + hash.toLatin1() +
        "\", \"content\": {\"version\": 0,"
        " \"content\": {\"since\": {\"version\": 0, \"content\":"
        " {\"hasValue\": false}}, \"panels\": {\"version\": 0, \"content\":"
        " [{\"version\": 0, \"content\": {\"position\": {\"version\": 0,"
        " \"content\": {\"y\": 1, \"x\": 0}}, \"displayName\": {\"version\": 0,"
        " \"content\": \"Left\"}}}]}, \"output\": \"Stereo\", \"name\":"
        " {\"content\": \"Desk\", \"version\": 0}, \"muted\": false,"
        " \"gain\": 3, \"delay\": 0}}}";
    Settings fromText;
    ssJsonLoad(QJsonDocument::fromJson(reordered).object(), fromText, true);
    EXPECT_EQ(fromText, envelopeSample());
}

TEST(JsonEnvelopeTest, HashMayBeStoredAsNumber)
{
    QJsonObject saved = protectedSample();
    const double hash = saved.value("hash").toString().toDouble();
    saved.insert("hash", hash);
    Settings loaded;
    ssJsonLoad(saved, loaded, true);
    EXPECT_EQ(loaded, envelopeSample());
}

TEST(JsonEnvelopeTest, HashBeyondTheIntRangeIsReadAsTextOrNumber)
{
    // A payload whose hash, 0x9E3779B9, does not fit a signed int: the hash
    // must go through the unsigned reader in both of its stored forms.
    const unsigned long long value = 12025586417ULL;
    const QJsonValue body = ssJsonSave(value, false);
    ASSERT_EQ(qHash(body, 0), 0x9E3779B9u);
    // The written hash is the unsigned decimal text, which a signed int reader could not hold.
    EXPECT_EQ(ssJsonSave(value, true).toObject().value("hash"), QJsonValue("2654435769"));

    // Both stored forms of the same hash, text and number, must load.
    for (const QJsonValue& hash : {QJsonValue("2654435769"), QJsonValue(2654435769.0)}) {
        unsigned long long loaded = 0;
        ssJsonLoad(QJsonObject{{"content", body}, {"hash", hash}}, loaded, true);
        EXPECT_EQ(loaded, value) << compactJson(hash);
    }
}

// Every entry in stored must fail with IntegrityFailure and leave the target equal to the sample:
// a bare number, an array, an unprotected value, a missing hash, a hash off by one bit, a boolean
// hash and JSON null.
TEST(JsonEnvelopeTest, RejectsWhatIsNotAProtectedValue)
{
    const QJsonObject saved = protectedSample();
    QJsonObject noHash = saved;
    noHash.remove("hash");
    QJsonObject wrongHash = saved;
    // XOR with 1 flips the lowest bit, giving a hash that differs by exactly one while staying a
    // valid unsigned number.
    wrongHash.insert("hash", QString::number(saved.value("hash").toString().toUInt() ^ 1u));
    QJsonObject boolHash = saved;
    boolHash.insert("hash", true);

    const std::vector<std::pair<const char*, QJsonValue>> stored{
        {"bareNumber", QJsonValue(3)},
        {"array", QJsonArray{1, 2}},
        {"unprotected", ssJsonSave(envelopeSample(), false)},
        {"noHash", noHash},
        {"wrongHash", wrongHash},
        {"boolHash", boolHash},
        {"null", QJsonValue()},
    };
    for (const auto& entry : stored) {
        Settings target = envelopeSample();
        EXPECT_EQ(failureOf([&] { ssJsonLoad(entry.second, target, true); }), IntegrityFailure)
            << entry.first;
        EXPECT_EQ(target, envelopeSample());
    }

    // A hash of 4294967296, one past the largest unsigned 32-bit value, gives OutOfRange rather
    // than IntegrityFailure, so the hash is range-checked before it is compared.
    QJsonObject hugeHash = saved;
    hugeHash.insert("hash", 4294967296.0);
    Settings target;
    EXPECT_EQ(failureOf([&] { ssJsonLoad(hugeHash, target, true); }), OutOfRange);
}

// The protected form is the unprotected bytes behind a length and a hash header. The readRaw calls
// below confirm it is a quint64 byte count followed by the quint32 Buffer hash, and that what
// remains is exactly the body.
TEST(BinaryEnvelopeTest, PrefixesLengthAndHash)
{
    const std::optional<QDate> empty;
    EXPECT_EQ(toHex(ssSave(empty, false)), "00 00");
    EXPECT_EQ(toHex(ssSave(empty, true)), "02 00 00 00 00 00 00 00 b9 79 37 9e 00 00");

    const Buffer saved = ssSave(envelopeSample(), true);
    const Buffer body = ssSave(envelopeSample(), false);
    BufferReader reader(saved);
    EXPECT_EQ(Internal::readRaw<quint64>(reader), body.size());
    EXPECT_EQ(Internal::readRaw<quint32>(reader), body.hash());
    EXPECT_EQ(reader.bytesAvailable(), body.size());
}

// Flipping bit 0x20 in each byte from the hash onward must make the load fail in some way, while
// the marked gain of 99 survives.
TEST(BinaryEnvelopeTest, DetectsEveryChangedByte)
{
    const QByteArray saved = ssSave(envelopeSample(), true).toQByteArray();
    // Bytes 8 to 11 are the hash, the rest the payload; the length is
    // checked separately below.
    for (int i = 8; i < saved.size(); ++i) {
        QByteArray changed = saved;
        changed[i] = char(changed[i] ^ 0x20);
        const Buffer buffer(changed);
        BufferReader reader(buffer);
        Settings target = envelopeSample();
        target.gain = 99;
        // failureOf gives an empty string when the load succeeds, so an empty result would mean
        // the change went unnoticed.
        const std::string failure = failureOf([&] { ssLoad(reader, target, true); });
        // A change in the bytes the hash skips shows up as a broken value.
        EXPECT_FALSE(failure.empty()) << i;
        EXPECT_EQ(target.gain, 99) << i;
    }
}

TEST(BinaryEnvelopeTest, ChangedPayloadIsAnIntegrityFailure)
{
    // The header takes 8 length bytes and 4 hash bytes, so index 13 lies inside the payload and
    // only the hash can catch the change.
    QByteArray saved = ssSave(envelopeSample(), true).toQByteArray();
    saved[13] = char(saved[13] + 1); // the gain's first byte
    const Buffer buffer(saved);
    BufferReader reader(buffer);
    Settings target;
    EXPECT_EQ(failureOf([&] { ssLoad(reader, target, true); }), IntegrityFailure);
    // The reader has already moved past the whole envelope.
    EXPECT_TRUE(reader.atEnd());
}

// The cases are the envelope cut by one byte, the 12-byte header alone, the header cut to 11
// bytes, and a length field with every bit set. Each must give OutOfRange before the target is
// touched.
TEST(BinaryEnvelopeTest, LengthBeyondTheBytesLeftIsOutOfRange)
{
    const QByteArray saved = ssSave(envelopeSample(), true).toQByteArray();
    for (const QByteArray& stored : {saved.left(saved.size() - 1), saved.left(12), saved.left(11),
                                     QByteArray::fromHex("ffffffffffffffff00000000")}) {
        const Buffer buffer(stored);
        BufferReader reader(buffer);
        Settings target = envelopeSample();
        EXPECT_EQ(failureOf([&] { ssLoad(reader, target, true); }), OutOfRange);
        EXPECT_EQ(target, envelopeSample());
    }
}

TEST(BinaryEnvelopeTest, PayloadTooShortForItsValueIsOutOfRange)
{
    // A consistent envelope whose payload ends inside the value.
    const QByteArray body = ssSave(envelopeSample(), false).toQByteArray();
    const Buffer shortened = Internal::protect(Buffer(body.left(body.size() - 1)));
    // The envelope is consistent for the shortened body, and another value follows it, so a loader
    // reading past its length window would find real bytes there.
    const Buffer stored = [&] {
        Buffer buffer(shortened);
        buffer += ssSave(7, false); // bytes after the window must not be read
        return buffer;
    }();
    BufferReader reader(stored);
    Settings target = envelopeSample();
    EXPECT_EQ(failureOf([&] { ssLoad(reader, target, true); }), OutOfRange);
    EXPECT_EQ(target, envelopeSample());
}

// Extra bytes inside the payload after the value are skipped without error, and the reader still
// ends after the whole envelope.
TEST(BinaryEnvelopeTest, IgnoresPayloadBytesAfterTheValue)
{
    Buffer body = ssSave(5, false);
    body += bytes({0xde, 0xad});
    const Buffer stored = Internal::protect(std::move(body));
    BufferReader reader(stored);
    int value = 0;
    ssLoad(reader, value, true);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(reader.atEnd());
}

// Protected and unprotected values can follow one another in one buffer as long as each load uses
// the protect flag its save used. Each load consumes exactly its own value.
TEST(BinaryEnvelopeTest, ValuesFollowOneAnother)
{
    Buffer stored = ssSave(envelopeSample(), true);
    stored += ssSave(QStringLiteral("next"), true);
    stored += ssSave(42, false);
    BufferReader reader(stored);
    Settings settings;
    QString text;
    int number = 0;
    ssLoad(reader, settings, true);
    ssLoad(reader, text, true);
    ssLoad(reader, number, false);
    EXPECT_EQ(settings, envelopeSample());
    EXPECT_EQ(text, QStringLiteral("next"));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(reader.atEnd());
}

} // namespace
