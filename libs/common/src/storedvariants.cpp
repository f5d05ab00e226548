#include "storedvariants_p.h"

#include <QJsonValue>
#include <QMetaType>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace velt {
namespace StoredVariants {

namespace {

// Stream type numbers as QSettings writes them in @Variant (QDataStream::
// Qt_4_0): the later core types moved up.
constexpr quint32 FirstMovedCoreType = 128;
constexpr quint32 MovedCoreTypeOffset = 97;
// No value the application stores nests lists this deep; Qt's readers
// would recurse once per level.
constexpr int deepestList = 64;

// LeftOut: the value must not reach Qt's readers. Cut: the bytes end early,
// which Qt's readers survive; what can be read of such a value is kept.
enum class Walk { Sound, LeftOut, Cut };

// Walks a QVariant as QDataStream::Qt_4_0 stores it, through the types the
// application stores, checking every announced count against the bytes
// left. Any other type is left out, so that Qt's reader of it never runs.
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
        if (!read(type))
            return Walk::Cut;
        if (depth > deepestList)
            return Walk::LeftOut;
        if (type >= FirstMovedCoreType)
            type -= MovedCoreTypeOffset;
        // The types the application stores, and nothing else. At the top of
        // a value QSettings writes bool, the numbers and texts as text, and
        // QByteArray, QRect, QSize, QPoint and QDateTime in forms of their
        // own; in a list (one of a single element, or one inside a list or
        // map) each is a stored QVariant. Written by:
        // - QJsonValue: the snapshots record, the emulated filter bank.
        // - QJsonObject: the snapshots record of older releases, which the
        //   snapshots controller keeps as its backup.
        // - QByteArray: the emulated tone bands, the software update check,
        //   the snapshots' older binary form.
        // - bool, int, double, QString: the analytics consent, the window
        //   geometry and the tour (Qt.labs.settings), the emulated features.
        // - QVariantList, QVariantMap, QStringList, and what the text forms
        //   read back as (QRect, QSize, QPoint, QDateTime, empty values):
        //   the migration and the snapshots backup store again what they
        //   read, lists included.
        // - UInt, LongLong, ULongLong: the other numbers QSettings keeps as
        //   text, in case a list holds them.
        switch (type) {
        case QMetaType::UnknownType: // stored as an empty text
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::QJsonObject: // its JSON text
            return block();
        case QMetaType::Bool:
            return skip(1);
        case QMetaType::Int:
        case QMetaType::UInt:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QPoint:
        case QMetaType::QSize:
            return skip(8);
        case QMetaType::QDateTime: // day, milliseconds and the UTC or local flag
            return skip(9);
        case QMetaType::QRect:
            return skip(16);
        case QMetaType::QJsonValue:
            return jsonValue();
        case QMetaType::QVariantList:
            return elements(4, [this, depth] { return variant(depth + 1); });
        case QMetaType::QVariantMap:
            return elements(8, [this, depth] {
                const Walk key = block();
                return key == Walk::Sound ? variant(depth + 1) : key;
            });
        case QMetaType::QStringList:
            return elements(4, [this] { return block(); });
        default:
            return Walk::LeftOut;
        }
    }

private:
    bool read(quint32& value)
    {
        if (left() < 4)
            return false;
        value = qFromBigEndian<quint32>(m_bytes.constData() + m_position);
        m_position += 4;
        return true;
    }

    qint64 left() const { return m_bytes.size() - m_position; }

    Walk skip(int size)
    {
        if (left() < size)
            return Walk::Cut;
        m_position += size;
        return Walk::Sound;
    }

    // A QString or QByteArray: its length in bytes (all ones: null), then
    // the bytes.
    Walk block()
    {
        quint32 length = 0;
        if (!read(length))
            return Walk::Cut;
        if (length == 0xffffffff)
            return Walk::Sound;
        if (length > quint32(left()))
            return Walk::Cut;
        m_position += int(length);
        return Walk::Sound;
    }

    // Its kind in one byte, then the value; arrays and objects as JSON text.
    Walk jsonValue()
    {
        if (left() < 1)
            return Walk::Cut;
        switch (quint8(m_bytes.at(m_position++))) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return Walk::Sound;
        case QJsonValue::Bool:
            return skip(1);
        case QJsonValue::Double:
            return skip(8);
        case QJsonValue::String:
        case QJsonValue::Array:
        case QJsonValue::Object:
            return block();
        default:
            return Walk::LeftOut;
        }
    }

    // An announced count, then the elements, each taking at least
    // leastSize bytes.
    template <typename Element>
    Walk elements(qint64 leastSize, Element element)
    {
        quint32 announced = 0;
        if (!read(announced))
            return Walk::Cut;
        if (announced > left() / leastSize)
            return Walk::LeftOut;
        for (quint32 i = 0; i < announced; ++i) {
            const Walk walked = element();
            if (walked != Walk::Sound)
                return walked;
        }
        return Walk::Sound;
    }

    const QByteArray& m_bytes;
    int m_position = 0;
};

// A text of a value as QSettings reads it.
Walk storedText(const QByteArray& text)
{
    static const QByteArray variant("@Variant(");
    static const QByteArray dateTime("@DateTime(");
    if (!text.endsWith(')'))
        return Walk::Sound;
    if (text.startsWith(variant))
        return VariantWalk(text.mid(variant.size())).variant(0);
    if (!text.startsWith(dateTime))
        return Walk::Sound;
    // QDataStream::Qt_5_6, which QSettings uses for a QDateTime alone; a
    // QDateTime's reader trusts no count.
    const QByteArray bytes = text.mid(dateTime.size());
    if (bytes.size() < 4)
        return Walk::Cut;
    return qFromBigEndian<quint32>(bytes.constData()) == QMetaType::QDateTime ? Walk::Sound
                                                                              : Walk::LeftOut;
}

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The texts of an INI value as QSettings unescapes them: quotes dropped,
// escapes resolved (each character one Latin-1 byte, as a stored QVariant's
// are), commas outside quotes separating the texts of a list, spaces around
// them dropped.
QList<QByteArray> unescapedTexts(const QByteArray& value)
{
    static const char simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                     {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QList<QByteArray> texts;
    QByteArray text;
    bool inQuotes = false;
    bool textQuoted = false;
    // Spaces up to here came from escapes or quotes and stay.
    int kept = 0;
    // A value that ends inside an escape keeps its trailing spaces.
    bool endsInEscape = false;
    int i = 0;
    const int end = value.size();
    const auto skipSpaces = [&] {
        while (i < end && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        kept = text.size();
    };
    const auto chopSpaces = [&] {
        while (text.size() > kept && (text.endsWith(' ') || text.endsWith('\t')))
            text.chop(1);
    };
    skipSpaces();
    while (i < end && !endsInEscape) {
        const char ch = value.at(i);
        if (ch == '"') {
            ++i;
            textQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!textQuoted)
                chopSpaces();
            texts.append(text);
            text.clear();
            textQuoted = false;
            ++i;
            skipSpaces();
        } else if (ch != '\\') {
            int next = i + 1;
            while (next < end && value.at(next) != '\\' && value.at(next) != '"' &&
                   value.at(next) != ',')
                ++next;
            text.append(value.constData() + i, next - i);
            i = next;
        } else if (++i == end) {
            endsInEscape = true;
        } else {
            const char code = value.at(i++);
            const auto found = std::find_if(std::begin(simple), std::end(simple),
                                            [code](const char* pair) { return pair[0] == code; });
            int base = 0;
            uint escaped = 0;
            if (found != std::end(simple)) {
                text.append((*found)[1]);
            } else if (code == 'x') {
                endsInEscape = i == end;
                base = !endsInEscape && isHexDigit(value.at(i)) ? 16 : 0;
            } else if (code >= '0' && code <= '7') {
                base = 8;
                escaped = uint(code - '0');
            } else if ((code == '\n' || code == '\r') && i < end &&
                       (value.at(i) == '\n' || value.at(i) == '\r') && value.at(i) != code) {
                // An escaped line end of two characters.
                ++i;
            }
            if (base != 0) {
                while (i < end &&
                       (base == 16 ? isHexDigit(value.at(i))
                                   : value.at(i) >= '0' && value.at(i) <= '7')) {
                    escaped = escaped * uint(base) +
                        uint(QByteArray(1, value.at(i)).toUInt(nullptr, base));
                    ++i;
                }
                // One QChar, read back as Latin-1.
                escaped &= 0xffff;
                text.append(escaped > 0xff ? '?' : char(escaped));
                endsInEscape = i == end;
            }
            kept = text.size();
        }
    }
    if (!endsInEscape && !textQuoted)
        chopSpaces();
    texts.append(text);
    return texts;
}

bool isIniSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The lines of an INI file as QSettings splits them: a line end inside
// quotes or after a backslash continues the line, a ';' outside quotes ends
// it and starts a comment, and empty lines and comments are skipped.
// equals is the position of the first '=' outside quotes, or -1.
struct IniLine
{
    int start;
    int end;
    int equals;
};

QList<IniLine> iniLines(const QByteArray& file)
{
    QList<IniLine> lines;
    const int size = file.size();
    int position = 0;
    while (true) {
        int start = position;
        while (start < size && isIniSpace(file.at(start)))
            ++start;
        int equals = -1;
        bool quoted = false;
        int i = start;
        while (i < size) {
            const char ch = file.at(i++);
            if (ch == '=') {
                if (!quoted && equals < 0)
                    equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == start + 1) {
                    ++start;
                } else if (!quoted) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < size) {
                    const char escaped = file.at(i++);
                    if (i < size &&
                        ((escaped == '\n' && file.at(i) == '\r') ||
                         (escaped == '\r' && file.at(i) == '\n')))
                        ++i;
                }
            } else if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ';') {
                if (i == start + 1) {
                    while (i < size && file.at(i) != '\n' && file.at(i) != '\r')
                        ++i;
                    while (i < size && isIniSpace(file.at(i)))
                        ++i;
                    start = i;
                } else if (!quoted) {
                    --i;
                    break;
                }
            }
        }
        position = i;
        if (i <= start)
            return lines;
        lines.append({start, i, equals});
    }
}

} // namespace

QList<Line> unreadableLines(const QByteArray& file)
{
    QList<Line> unreadable;
    for (const IniLine& line : iniLines(file)) {
        if (line.equals < 0 || file.at(line.start) == '[')
            continue;
        const QList<QByteArray> texts =
            unescapedTexts(file.mid(line.equals + 1, line.end - line.equals - 1));
        const bool leftOut = std::any_of(texts.cbegin(), texts.cend(), [](const QByteArray& text) {
            return storedText(text) == Walk::LeftOut;
        });
        if (leftOut) {
            QByteArray key = file.mid(line.start, line.equals - line.start);
            while (key.endsWith(' ') || key.endsWith('\t'))
                key.chop(1);
            unreadable.append({line.start, line.end, key});
        }
    }
    return unreadable;
}

QByteArray without(const QByteArray& file, const QList<Line>& lines)
{
    QByteArray kept;
    int from = 0;
    for (const Line& line : lines) {
        kept += file.mid(from, line.start - from);
        from = line.end;
        if (file.mid(from, 2) == "\r\n")
            from += 2;
        else if (from < file.size() && (file.at(from) == '\n' || file.at(from) == '\r'))
            ++from;
    }
    return kept + file.mid(from);
}

} // namespace StoredVariants
} // namespace velt
