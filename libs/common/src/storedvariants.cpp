#include "storedvariants_p.h"

#include "inifile_p.h"

#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QtEndian>

#include <algorithm>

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

// Follows a QVariant as Qt's readers take it from a QDataStream::Qt_4_0
// stream, through the types that any part of the application stores, byte
// for byte where they go on after a failed read: each read of a count, a
// length or a value takes its bytes, or all that is left and fails. Finds
// whether the readers would reach a reader of another type, recurse too
// deep, or reserve room for more elements than the bytes left can hold.
class VariantWalk
{
public:
    explicit VariantWalk(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    // Whether the value must not reach Qt's readers.
    bool leftOut()
    {
        variant(0);
        return m_leftOut;
    }

private:
    void variant(int depth)
    {
        if (depth > deepestList) {
            m_leftOut = true;
            return;
        }
        quint32 type = number();
        // Qt 4 numbered the later core types from 128 on.
        if (type >= FirstMovedCoreType && type != QMetaType::User)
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
        // - QUrl: Qt's own file dialog (QtQuick.Dialogs, through
        //   Qt.labs.settings), which keeps the user's favourite folders as a
        //   list of them in the application's file.
        // - QVariantList, QVariantMap, QStringList, and what the text forms
        //   read back as (QRect, QSize, QPoint, QDateTime, empty values):
        //   the migration and the snapshots backup store again what they
        //   read, lists included.
        // - UInt, LongLong, ULongLong: the other numbers QSettings keeps as
        //   text, in case a list holds them.
        switch (type) {
        case QMetaType::UnknownType: // stored as an empty text
        case QMetaType::QString:
            return string();
        case QMetaType::QByteArray:
        case QMetaType::QUrl:        // its encoded form
        case QMetaType::QJsonObject: // its JSON text
            return byteArray();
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
            return elements(4, [this, depth] { variant(depth + 1); });
        case QMetaType::QVariantMap:
            // The value is read even where its key failed.
            return elements(8, [this, depth] {
                string();
                variant(depth + 1);
            });
        case QMetaType::QStringList:
            return elements(4, [this] { string(); });
        default:
            m_leftOut = true;
        }
    }

    qint64 left() const { return m_bytes.size() - m_position; }

    void skip(qint64 size)
    {
        if (left() < size) {
            m_position = m_bytes.size();
            m_failed = true;
        } else {
            m_position += int(size);
        }
    }

    // Zero where the bytes end.
    quint32 number()
    {
        if (left() < 4) {
            skip(4);
            return 0;
        }
        const quint32 value = qFromBigEndian<quint32>(m_bytes.constData() + m_position);
        m_position += 4;
        return value;
    }

    // Its length (all ones: null), then the bytes.
    void byteArray()
    {
        const quint32 length = number();
        if (length != 0xffffffff)
            skip(length);
    }

    // As a byte array, but an odd length fails without taking the bytes.
    void string()
    {
        const quint32 length = number();
        if (length == 0xffffffff)
            return;
        if (length % 2 == 0)
            skip(length);
        else
            m_failed = true;
    }

    // Its kind in one byte, then the value; arrays and objects as JSON text.
    void jsonValue()
    {
        if (left() < 1)
            return skip(1);
        switch (quint8(m_bytes.at(m_position++))) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return;
        case QJsonValue::Bool:
            return skip(1);
        case QJsonValue::Double:
            return skip(8);
        case QJsonValue::String:
            return string();
        case QJsonValue::Array:
        case QJsonValue::Object:
            return byteArray();
        default:
            m_leftOut = true;
        }
    }

    // A count, then the elements, each taking at least leastSize bytes. Qt
    // reserves room for the count before it reads an element, and stops at
    // the first element that fails; it reads the count whatever failed
    // before, and then fails again if anything had.
    template <typename Element>
    void elements(qint64 leastSize, Element element)
    {
        const bool failedBefore = m_failed;
        m_failed = false;
        const quint32 count = number();
        if (count > left() / leastSize) {
            m_leftOut = true;
            return;
        }
        for (quint32 i = 0; i < count && !m_failed && !m_leftOut; ++i)
            element();
        m_failed = m_failed || failedBefore;
    }

    const QByteArray& m_bytes;
    int m_position = 0;
    bool m_failed = false;
    bool m_leftOut = false;
};

// A text of a value as QSettings reads it.
bool isLeftOut(const QString& text)
{
    static const QString variant = QStringLiteral("@Variant(");
    static const QString dateTime = QStringLiteral("@DateTime(");
    if (!text.endsWith(QLatin1Char(')')))
        return false;
    // Each character one byte, as QSettings hands them to the stream.
    if (text.startsWith(variant))
        return VariantWalk(text.mid(variant.size()).toLatin1()).leftOut();
    if (!text.startsWith(dateTime))
        return false;
    // QDataStream::Qt_5_6, which QSettings uses for a QDateTime alone: its
    // type, whether it is null, day, milliseconds and time spec. A
    // QDateTime's reader trusts no count, but keeps a spec other than local
    // time, UTC or an offset as one of a time zone, which ends the program
    // once QSettings writes the value back.
    const QByteArray bytes = text.mid(dateTime.size()).toLatin1();
    constexpr int specAt = 17;
    if (bytes.size() < 4)
        return false;
    return qFromBigEndian<quint32>(bytes.constData()) != QMetaType::QDateTime ||
        (bytes.size() > specAt && quint8(bytes.at(specAt)) > Qt::OffsetFromUTC);
}

} // namespace

QList<Line> unreadableLines(const QByteArray& file)
{
    QList<IniFile::Values> decodings{IniFile::Values::Latin1};
    if (IniFile::startsWithByteOrderMark(file))
        decodings.append(IniFile::Values::Utf8);
    // By where they start, each line once.
    QMap<int, Line> unreadable;
    for (const IniFile::Values values : decodings) {
        for (const IniFile::Entry& entry : IniFile::entries(file, values)) {
            // A list's texts are read as values once one of them starts with
            // an '@', which each one that could be left out does.
            if (std::any_of(entry.texts.cbegin(), entry.texts.cend(), isLeftOut))
                unreadable.insert(entry.start, {entry.start, entry.end, entry.writtenKey});
        }
    }
    return unreadable.values();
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
