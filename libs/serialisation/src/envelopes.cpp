/*
 * Wraps stored content in checked envelopes, in two forms. In JSON, an object holds the content
 * next to a version number or a hash of that content. In binary, the payload is prefixed by its
 * length and hash. jsonVersioned, jsonProtect and protect build envelopes. jsonCheckedBody and
 * checkedPayload unwrap them and throw an integrity failure when the recomputed hash differs from
 * the stored one. jsonToVersion reads a version back and gives 0 for anything that is not a whole
 * number in int range.
 */
#include <serialisation/structio.h>

#include <QHash>

#include <cmath>
#include <limits>

namespace StructIO {
namespace Internal {

const QLatin1String ContentKey("content");
const QLatin1String VersionKey("version");
const QLatin1String HasValueKey("hasValue");

namespace {

const QLatin1String HashKey("hash");

// The fixed seed 0 makes the hash depend only on the body, so a hash written now matches the one
// recomputed when checking.
uint jsonHash(const QJsonValue& body)
{
    return qHash(body, 0);
}

} // namespace

QJsonValue jsonVersioned(QJsonValue content, unsigned char version)
{
    QJsonObject object;
    object.insert(ContentKey, std::move(content));
    object.insert(VersionKey, int(version));
    return object;
}

QJsonValue jsonProtect(const QJsonValue& body)
{
    QJsonObject object;
    object.insert(ContentKey, body);
    // The hash is kept as decimal text, the form ssJsonSaveImpl gives an unsigned int, and is read
    // back through the unsigned int loader.
    object.insert(HashKey, QString::number(jsonHash(body)));
    return object;
}

QJsonValue jsonCheckedBody(const QJsonValue& json)
{
    if (!json.isObject())
        throwIntegrity();
    const QJsonObject object = json.toObject();
    const QJsonValue body = object.value(ContentKey);
    unsigned int stored = 0;
    // A missing hash, or one that is neither number nor text, throws an integrity failure inside
    // this load; text that does not parse reads as 0.
    ssJsonLoadImpl(object.value(HashKey), stored);
    if (stored != jsonHash(body))
        throwIntegrity();
    return body;
}

unsigned char jsonToVersion(const QJsonValue& json)
{
    if (!json.isDouble())
        return 0;
    const double number = json.toDouble();
    // NaN fails both comparisons and 2.5 fails the trunc test, so both give version 0.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
        number != std::trunc(number))
        return 0;
    // Only the low byte is kept: 257 gives 1 and -1 gives 255.
    return static_cast<unsigned char>(static_cast<int>(number) & 0xFF);
}

Buffer protect(Buffer&& body)
{
    Buffer envelope;
    // Layout is an 8-byte length, a 4-byte hash cut to 32 bits, then the body bytes.
    writeRaw(envelope, static_cast<quint64>(body.size()));
    writeRaw(envelope, static_cast<quint32>(body.hash()));
    envelope += std::move(body);
    return envelope;
}

BufferReader checkedPayload(BufferReader& reader)
{
    const auto length = readRaw<quint64>(reader);
    const auto hash = readRaw<quint32>(reader);
    // readSubReader throws out of range when the stored length exceeds what the reader has left.
    BufferReader payload = reader.readSubReader(std::size_t(length));
    if (payload.hash() != hash)
        throwIntegrity();
    return payload;
}

} // namespace Internal
} // namespace StructIO
