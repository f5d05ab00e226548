#include "inifile_p.h"

#include <QMap>
#include <QTextCodec>

#include <algorithm>
#include <iterator>

namespace velt {
namespace IniFile {

namespace {

const QByteArray byteOrderMark("\xef\xbb\xbf");

// Only these end a run of plain bytes; only these count as spaces between
// lines. A vertical tab or a form feed is neither.
bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isSpecial(char ch)
{
    return ch == '\n' || ch == '\r' || ch == '"' || ch == ';' || ch == '=' || ch == '\\';
}

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

bool isOctalDigit(char ch)
{
    return ch >= '0' && ch <= '7';
}

int hexValue(char ch)
{
    return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
}

// A line from start on, length bytes long; equals is the position of its
// first '=' outside quotes, or -1.
struct Line
{
    int start = 0;
    int length = 0;
    int equals = -1;
};

// The next line from position on, which it leaves at the line's end: a
// line end inside quotes or after a backslash continues the line, a ';'
// ends it outside quotes and starts a comment at a line's start, and empty
// lines and comments are skipped. False at the end of data.
bool readLine(const QByteArray& data, int& position, Line& line)
{
    const int size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = position;
    while (line.start < size && isSpace(data.at(line.start)))
        ++line.start;
    int i = line.start;
    while (i < size) {
        const char ch = data.at(i++);
        if (!isSpecial(ch))
            continue;
        if (ch == '=') {
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size &&
                    ((escaped == '\n' && data.at(i) == '\r') ||
                     (escaped == '\r' && data.at(i) == '\n')))
                    ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == line.start + 1) { // ';'
            while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                ++i;
            while (i < size && isSpace(data.at(i)))
                ++i;
            line.start = i;
        } else if (!inQuotes) {
            --i;
            break;
        }
    }
    position = i;
    line.length = i - line.start;
    return line.length > 0;
}

// A key or a section's name: a backslash stands for '/', %XX and %UXXXX
// for the character of that code, every other byte for itself.
QString unescapedKey(const QByteArray& data, int from, int to)
{
    QString key;
    int i = from;
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            key += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int firstDigit = i + 1;
        if (data.at(firstDigit) == 'U') {
            ++firstDigit;
            digits = 4;
        }
        bool ok = false;
        const int code = firstDigit + digits > to ? 0 : data.mid(firstDigit, digits).toInt(&ok, 16);
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(code);
        i = firstDigit + digits;
    }
    return key;
}

void chopSpaces(QString& text, int limit)
{
    while (text.size() > limit &&
           (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t'))))
        text.chop(1);
}

// The texts of a value from from up to to: quotes dropped, escapes
// resolved, commas outside quotes separating the texts of a list, spaces
// around them dropped unless quoted or escaped. The bytes between escapes,
// quotes and commas are decoded by codec, or else as Latin-1.
void unescapeValue(const QByteArray& data, int from, int to, const QTextCodec* codec, Entry& entry)
{
    static const char simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                     {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString text;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    const auto skipSpaces = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    // Spaces up to here came from escapes or quotes and stay.
    int kept = 0;
    // A value that ends inside an escape keeps its trailing spaces.
    bool endsInEscape = false;
    skipSpaces();
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                kept = text.size();
            }
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopSpaces(text, kept);
            entry.isList = true;
            entry.texts.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            kept = 0;
        } else if (ch != '\\') {
            int next = i + 1;
            while (next < to && data.at(next) != '\\' && data.at(next) != '"' &&
                   data.at(next) != ',')
                ++next;
            text += codec ? codec->toUnicode(data.constData() + i, next - i)
                          : QString::fromLatin1(data.constData() + i, next - i);
            i = next;
        } else if (++i >= to) {
            endsInEscape = true;
            break;
        } else {
            const char code = data.at(i++);
            const auto found = std::find_if(std::begin(simple), std::end(simple),
                                            [code](const char* pair) { return pair[0] == code; });
            if (found != std::end(simple)) {
                text += QLatin1Char((*found)[1]);
            } else if ((code == 'x' && i < to && isHexDigit(data.at(i))) || isOctalDigit(code)) {
                const bool hex = code == 'x';
                // A UTF-16 code unit, wrapping as it grows.
                char16_t escaped = hex ? 0 : char16_t(code - '0');
                while (i < to && (hex ? isHexDigit(data.at(i)) : isOctalDigit(data.at(i)))) {
                    escaped = char16_t(escaped * (hex ? 16 : 8) + hexValue(data.at(i)));
                    ++i;
                }
                text += QChar(escaped);
                if (i >= to) {
                    endsInEscape = true;
                    break;
                }
            } else if (code == 'x') {
                if (i >= to) {
                    endsInEscape = true;
                    break;
                }
            } else if ((code == '\n' || code == '\r') && i < to &&
                       (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != code) {
                // An escaped line end of two characters.
                ++i;
            }
            kept = text.size();
        }
    }
    if (!endsInEscape && !quoted)
        chopSpaces(text, kept);
    entry.texts.append(text);
}

// A section as QSettings reads it: the lines after each of its headers,
// joined by a line end, and where each piece came from in the file.
struct Section
{
    struct Piece
    {
        int at;
        int inFile;
    };

    QByteArray data;
    QList<Piece> pieces;

    void append(const QByteArray& file, int from, int to)
    {
        if (!data.isEmpty())
            data.append('\n');
        pieces.append({data.size(), from});
        data += file.mid(from, to - from);
    }

    // No line of a section runs on from one piece into the next: each
    // piece ends where its lines have ended.
    int inFile(int position) const
    {
        auto piece = std::upper_bound(pieces.cbegin(), pieces.cend(), position,
                                      [](int at, const Piece& p) { return at < p.at; });
        --piece;
        return piece->inFile + position - piece->at;
    }
};

// The name under which the keys of a section are found: none for
// "General", else the section's own name and a '/'.
QString sectionName(const QByteArray& file, const Line& line)
{
    const int close = file.indexOf(']', line.start);
    const int end =
        close == -1 || close >= line.start + line.length ? line.start + line.length : close;
    const QByteArray name = file.mid(line.start + 1, end - line.start - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
    return unescapedKey(name, 0, name.size()) + QLatin1Char('/');
}

// The sections of file, by name; the first starts at the file's start, its
// byte-order mark included.
QMap<QString, Section> sections(const QByteArray& file)
{
    QMap<QString, Section> sections;
    QString current;
    int currentStart = 0;
    int position = startsWithByteOrderMark(file) ? byteOrderMark.size() : 0;
    Line line;
    while (readLine(file, position, line)) {
        if (file.at(line.start) == '[') {
            sections[current].append(file, currentStart, line.start);
            current = sectionName(file, line);
            currentStart = position;
        }
    }
    sections[current].append(file, currentStart, file.size());
    return sections;
}

} // namespace

bool startsWithByteOrderMark(const QByteArray& file)
{
    return file.startsWith(byteOrderMark);
}

QList<Entry> entries(const QByteArray& file, Values values)
{
    const QTextCodec* const codec =
        values == Values::Utf8 ? QTextCodec::codecForName("UTF-8") : nullptr;
    QList<Entry> entries;
    const QMap<QString, Section> all = sections(file);
    for (auto section = all.cbegin(); section != all.cend(); ++section) {
        const QByteArray& data = section->data;
        int position = 0;
        Line line;
        while (readLine(data, position, line)) {
            if (line.equals == -1)
                continue;
            int keyEnd = line.equals;
            while (keyEnd > line.start &&
                   (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
                --keyEnd;
            Entry entry;
            entry.key = section.key() + unescapedKey(data, line.start, keyEnd);
            entry.writtenKey = data.mid(line.start, keyEnd - line.start);
            unescapeValue(data, line.equals + 1, line.start + line.length, codec, entry);
            entry.start = section->inFile(line.start);
            entry.end = entry.start + line.length;
            entries.append(entry);
        }
    }
    return entries;
}

} // namespace IniFile
} // namespace velt
