#include <mdns-discover/mdnsmessage.h>

#include <QtEndian>

namespace mdns_discover {

namespace {

constexpr int headerSize = 12;
constexpr int maxLabelSize = 63;
// A decoded name may follow this many compression pointers and take this
// many bytes in its uncompressed form; beyond either it is unusable, which
// ends pointer loops and endless chains.
constexpr int maxPointers = 64;
constexpr int maxNameSize = 255;

constexpr quint16 responseFlag = 0x8000;
constexpr quint16 opcodeMask = 0x7800;
constexpr quint16 responseCodeMask = 0x000f;

// Reads big-endian fields from a window of a message. Like QDataStream, a
// field that lies beyond the window reads as 0 and marks the reader.
class Reader
{
public:
    Reader(const char* data, int size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool pastEnd() const { return m_pastEnd; }
    int position() const { return m_position; }

    template <typename T>
    T read()
    {
        if (m_size - m_position < int(sizeof(T))) {
            m_position = m_size;
            m_pastEnd = true;
            return 0;
        }
        const T value = qFromBigEndian<T>(m_data + m_position);
        m_position += int(sizeof(T));
        return value;
    }

    // The next size bytes, or nullptr when fewer are left (the rest is then
    // consumed).
    const char* take(int size)
    {
        if (m_size - m_position < size) {
            m_position = m_size;
            m_pastEnd = true;
            return nullptr;
        }
        const char* bytes = m_data + m_position;
        m_position += size;
        return bytes;
    }

    void skip(int size) { take(size); }

private:
    const char* const m_data;
    const int m_size;
    int m_position = 0;
    bool m_pastEnd = false;
};

// One name, its labels read from a reader and its compression pointers
// resolved against the whole message.
class NameDecoder
{
public:
    explicit NameDecoder(const QByteArray& message)
        : m_message(message)
    {
    }

    QString decode(Reader& in)
    {
        const QString name = decodePart(in);
        return m_failed ? QString() : name;
    }

private:
    QString decodePart(Reader& in)
    {
        QString name;
        for (;;) {
            const quint8 length = in.read<quint8>();
            if (length == 0)
                return name;
            if (!name.isEmpty())
                name += QLatin1Char('.');
            if ((length & 0xc0) == 0xc0) {
                const int offset = ((length & 0x3f) << 8) | in.read<quint8>();
                if (++m_pointers > maxPointers) {
                    m_failed = true;
                    return {};
                }
                Reader target(m_message.constData(), m_message.size());
                target.skip(offset);
                // A pointer to a name that cannot be read leaves the labels
                // before it; only a name that is nothing else is unusable.
                name += decodePart(target);
                return name;
            }
            m_size += 1 + length;
            if (m_size > maxNameSize) {
                m_failed = true;
                return {};
            }
            const char* label = in.take(length);
            if (!label)
                return {};
            name += QString::fromUtf8(label, int(qstrnlen(label, uint(length))));
        }
    }

    const QByteArray& m_message;
    int m_pointers = 0;
    int m_size = 1; // the root's zero byte
    bool m_failed = false;
};

// One resource record at the reader's position; false when it cannot be
// read, which ends the reading of the message.
bool readRecord(Reader& in, const QByteArray& message, QVector<ResourceRecord>& records)
{
    ResourceRecord record;
    record.owner = NameDecoder(message).decode(in);
    if (record.owner.isEmpty())
        return false;
    const quint16 type = in.read<quint16>();
    in.read<quint16>(); // class: neither IN nor the cache-flush bit matters
    record.ttl = in.read<quint32>();
    const quint16 dataLength = in.read<quint16>();
    if (in.pastEnd())
        return false;
    if (dataLength == 0)
        return true;
    const int dataStart = in.position();
    if (!in.take(dataLength))
        return false;

    Reader data(message.constData() + dataStart, dataLength);
    switch (RecordType(type)) {
    case RecordType::A: {
        const quint32 ipv4 = data.read<quint32>();
        if (data.pastEnd())
            return false;
        record.type = RecordType::A;
        record.address = QHostAddress(ipv4);
        break;
    }
    case RecordType::PTR:
        record.type = RecordType::PTR;
        record.target = NameDecoder(message).decode(data);
        if (data.pastEnd() || record.target.isEmpty())
            return false;
        break;
    case RecordType::SRV:
        record.type = RecordType::SRV;
        data.read<quint16>(); // priority
        data.read<quint16>(); // weight
        record.port = data.read<quint16>();
        record.target = NameDecoder(message).decode(data);
        if (data.pastEnd() || record.target.isEmpty())
            return false;
        break;
    default:
        return true;
    }
    records.append(std::move(record));
    return true;
}

} // namespace

QByteArray buildHeader(unsigned short questionCount)
{
    QByteArray header(headerSize, '\0');
    qToBigEndian<quint16>(questionCount, header.data() + 4);
    return header;
}

bool addNameToStream(QDataStream& stream, const QString& name)
{
    for (const QStringRef& part : name.splitRef(QLatin1Char('.'))) {
        const QByteArray label = part.toUtf8();
        if (label.size() > maxLabelSize)
            return false;
        stream << quint8(label.size());
        stream.writeRawData(label.constData(), label.size());
    }
    stream << quint8(0);
    return true;
}

QByteArray buildQuestion(const Question& question)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    if (!addNameToStream(stream, question.name))
        return {};
    stream << quint16(question.type) << question.recordClass;
    return bytes;
}

QList<QByteArray> buildQueryPackets(const QList<Question>& questions, unsigned long maxSize)
{
    // Within the count a packet header can carry.
    constexpr quint16 maxCount = 32767;
    QList<QByteArray> packets;
    QByteArray body;
    quint16 count = 0;
    for (const Question& question : questions) {
        const QByteArray encoded = buildQuestion(question);
        if (static_cast<unsigned long>(encoded.size()) > maxSize)
            continue;
        if (!encoded.isEmpty())
            ++count;
        if (static_cast<unsigned long>(body.size()) + encoded.size() > maxSize ||
            count >= maxCount) {
            packets.append(buildHeader(count - 1) + body);
            body.clear();
            count = 1;
        }
        body.append(encoded);
    }
    if (!body.isEmpty())
        packets.append(buildHeader(count) + body);
    return packets;
}

std::optional<Response> readResponse(const QByteArray& message)
{
    Reader in(message.constData(), message.size());
    in.skip(2); // ID
    const quint16 flags = in.read<quint16>();
    const quint16 questionCount = in.read<quint16>();
    const int recordCount = int(in.read<quint16>()) + in.read<quint16>() + in.read<quint16>();

    // Only plain responses: queries (our own looped back among them),
    // other opcodes and error responses are no announcements. Questions in
    // a response are not expected from a responder and the whole message is
    // left alone.
    if (!(flags & responseFlag) || (flags & (opcodeMask | responseCodeMask)) || questionCount != 0)
        return std::nullopt;

    Response response;
    for (int i = 0; i < recordCount; ++i) {
        if (!readRecord(in, message, response.records))
            return response;
    }
    response.complete = true;
    return response;
}

QString readName(const QByteArray& message, int offset)
{
    Reader in(message.constData(), message.size());
    in.skip(offset);
    return NameDecoder(message).decode(in);
}

} // namespace mdns_discover
