#include "storedvariants_p.h"

#include <QMetaType>
#include <QtEndian>

namespace velt {
namespace StoredVariants {

namespace {

// Stream type numbers as QSettings writes them (QDataStream::Qt_4_0): types
// known by name only under one number, and the later core types moved up.
constexpr quint32 UserTypeByName = 127;
constexpr quint32 FirstMovedCoreType = 128;
constexpr quint32 MovedCoreTypeOffset = 97;

enum class Walk { Sound, Damaged, Unknown };

// Walks a QVariant as QDataStream::Qt_4_0 stores it, far enough to check
// every announced count of the list types; where a type's layout is not
// known here, or the bytes end early (which QDataStream survives), the walk
// ends without a verdict.
class VariantWalk
{
public:
    explicit VariantWalk(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    Walk variant(int depth)
    {
        quint32 type = 0;
        if (depth > 64 || !read(type))
            return Walk::Unknown;
        if (type == UserTypeByName)
            return userType();
        if (type >= FirstMovedCoreType)
            type -= MovedCoreTypeOffset;
        switch (type) {
        case QMetaType::QVariantList:
            return elements(4, [this, depth] { return variant(depth + 1); });
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return elements(8,
                            [this, depth] { return block() ? variant(depth + 1) : Walk::Unknown; });
        case QMetaType::QStringList:
        case QMetaType::QByteArrayList:
            return elements(4, [this] { return block() ? Walk::Sound : Walk::Unknown; });
        case QMetaType::UnknownType: // stored as an empty text
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::QUrl:
        case QMetaType::QLocale:
            return block() ? Walk::Sound : Walk::Unknown;
        case QMetaType::Bool:
            return skip(1);
        case QMetaType::QChar:
            return skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::QDate:
        case QMetaType::QTime:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QPoint:
        case QMetaType::QSize:
            return skip(8);
        case QMetaType::QRect:
        case QMetaType::QLine:
        case QMetaType::QPointF:
        case QMetaType::QSizeF:
            return skip(16);
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            return skip(32);
        case QMetaType::QPolygon:
            return count(8);
        default:
            return Walk::Unknown;
        }
    }

private:
    bool read(quint32& value)
    {
        if (m_bytes.size() - m_position < 4)
            return false;
        value = qFromBigEndian<quint32>(m_bytes.constData() + m_position);
        m_position += 4;
        return true;
    }

    qint64 left() const { return m_bytes.size() - m_position; }

    Walk skip(int size)
    {
        if (left() < size)
            return Walk::Unknown;
        m_position += size;
        return Walk::Sound;
    }

    // A QString or QByteArray: its length in bytes (all ones: null), then
    // the bytes.
    bool block()
    {
        quint32 length = 0;
        if (!read(length))
            return false;
        if (length == 0xffffffff)
            return true;
        if (length > left())
            return false;
        m_position += int(length);
        return true;
    }

    // An announced count, each element taking at least leastSize bytes: no
    // verdict, or Damaged when the bytes left cannot hold the elements.
    Walk count(qint64 leastSize, quint32* announced = nullptr)
    {
        quint32 value = 0;
        if (!read(value))
            return Walk::Unknown;
        if (announced)
            *announced = value;
        return value > left() / leastSize ? Walk::Damaged : Walk::Unknown;
    }

    template <typename Element>
    Walk elements(qint64 leastSize, Element element)
    {
        quint32 announced = 0;
        const int before = m_position;
        if (count(leastSize, &announced) == Walk::Damaged)
            return Walk::Damaged;
        if (m_position == before)
            return Walk::Unknown;
        for (quint32 i = 0; i < announced; ++i) {
            const Walk walked = element();
            if (walked != Walk::Sound)
                return walked;
        }
        return Walk::Sound;
    }

    // A type stored by name: the list types among them announce a count.
    Walk userType()
    {
        quint32 length = 0;
        if (!read(length) || length == 0xffffffff || length > left())
            return Walk::Unknown;
        const QByteArray name = m_bytes.mid(m_position, int(length));
        m_position += int(length);
        if (!name.startsWith("QList<") && !name.startsWith("QVector<"))
            return Walk::Unknown;
        return count(1);
    }

    const QByteArray& m_bytes;
    int m_position = 0;
};

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The texts of an INI value as QSettings unescapes them: quotes dropped,
// escapes resolved (each character one Latin-1 byte, as a stored QVariant's
// are), commas outside quotes separating the texts of a list.
QList<QByteArray> unescapedTexts(const QByteArray& value)
{
    QList<QByteArray> texts{QByteArray()};
    bool quoted = false;
    int i = 0;
    const auto trimTrailing = [&texts] {
        while (texts.last().endsWith(' ') || texts.last().endsWith('\t'))
            texts.last().chop(1);
    };
    while (i < value.size()) {
        const char ch = value.at(i++);
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            trimTrailing();
            texts.append(QByteArray());
        } else if ((ch == ' ' || ch == '\t') && !quoted && texts.last().isEmpty()) {
            continue;
        } else if (ch != '\\') {
            texts.last().append(ch);
        } else if (i < value.size()) {
            const char code = value.at(i++);
            static const char simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto& pair : simple) {
                if (code == pair[0]) {
                    texts.last().append(pair[1]);
                    done = true;
                }
            }
            if (done)
                continue;
            int base = 0;
            uint escaped = 0;
            if (code == 'x' && i < value.size() && isHexDigit(value.at(i))) {
                base = 16;
            } else if (code >= '0' && code <= '7') {
                base = 8;
                escaped = uint(code - '0');
            }
            if (base == 0)
                continue;
            while (i < value.size()) {
                const char digit = value.at(i);
                if (base == 16 && isHexDigit(digit))
                    escaped = escaped * 16 + uint(QByteArray(1, digit).toUInt(nullptr, 16));
                else if (base == 8 && digit >= '0' && digit <= '7')
                    escaped = escaped * 8 + uint(digit - '0');
                else
                    break;
                ++i;
            }
            texts.last().append(char(escaped & 0xff));
        }
    }
    trimTrailing();
    return texts;
}

bool isDamaged(const QByteArray& value)
{
    static const QByteArray prefix("@Variant(");
    const QList<QByteArray> texts = unescapedTexts(value);
    for (const QByteArray& text : texts) {
        if (!text.startsWith(prefix) || !text.endsWith(')'))
            continue;
        const QByteArray stored = text.mid(prefix.size());
        if (VariantWalk(stored).variant(0) == Walk::Damaged)
            return true;
    }
    return false;
}

} // namespace

QList<int> damagedLines(const QByteArray& file)
{
    QList<int> damaged;
    const QList<QByteArray> lines = file.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const int equals = line.indexOf('=');
        if (equals < 0 || line.startsWith('[') || line.startsWith(';'))
            continue;
        if (isDamaged(line.mid(equals + 1).trimmed()))
            damaged.append(i);
    }
    return damaged;
}

} // namespace StoredVariants
} // namespace velt
