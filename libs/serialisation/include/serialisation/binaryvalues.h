/*
 * Leaf types with a layout of their own are declared as save/load pairs, one pair per type. The
 * plain ones are encoded directly by savePlain and loadPlain: one byte for bool, the underlying
 * integer for enumerations and a raw native copy for numbers. Loading an enumeration goes through
 * enumFromInteger, so a stored value the type cannot hold is refused.
 */
#pragma once

// The binary content forms of the leaf types: ssSaveImpl returns a new
// buffer holding the value, ssLoadImpl reads it back or throws. Plain values
// (bool, integers, floating-point numbers, enumerations) are byte copies
// handled by the generic layer.

#include <serialisation/buffer.h>
#include <serialisation/enums.h>

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QPoint>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <string>
#include <type_traits>

namespace StructIO {

Buffer ssSaveImpl(const std::string& value);
void ssLoadImpl(BufferReader& reader, std::string& value);

Buffer ssSaveImpl(const QByteArray& value);
void ssLoadImpl(BufferReader& reader, QByteArray& value);

Buffer ssSaveImpl(const QString& value);
void ssLoadImpl(BufferReader& reader, QString& value);

Buffer ssSaveImpl(const QPoint& value);
void ssLoadImpl(BufferReader& reader, QPoint& value);

Buffer ssSaveImpl(const QColor& value);
void ssLoadImpl(BufferReader& reader, QColor& value);

Buffer ssSaveImpl(const QJsonValue& value);
void ssLoadImpl(BufferReader& reader, QJsonValue& value);

Buffer ssSaveImpl(const QTimeZone& value);
void ssLoadImpl(BufferReader& reader, QTimeZone& value);

Buffer ssSaveImpl(const QDate& value);
void ssLoadImpl(BufferReader& reader, QDate& value);

Buffer ssSaveImpl(const QTime& value);
void ssLoadImpl(BufferReader& reader, QTime& value);

Buffer ssSaveImpl(const QDateTime& value);
void ssLoadImpl(BufferReader& reader, QDateTime& value);

namespace Internal {

// bool is arithmetic, so it counts as plain and takes the first branch below.
template <typename T>
constexpr bool isPlain = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <typename T>
void savePlain(Buffer& buffer, T value)
{
    static_assert(isPlain<T>);
    if constexpr (std::is_same_v<T, bool>) {
        // One byte of 0 or 1 keeps the stored form independent of how bool is laid out in memory.
        const unsigned char byte = value ? 1 : 0;
        buffer.write(&byte, 1);
    } else if constexpr (std::is_enum_v<T>) {
        // Example: Kinds::Mode, with underlying type int, is stored as four bytes.
        writeRaw(buffer, static_cast<std::underlying_type_t<T>>(value));
    } else {
        writeRaw(buffer, value);
    }
}

template <typename T>
void loadPlain(BufferReader& reader, T& value)
{
    static_assert(isPlain<T>);
    if constexpr (std::is_same_v<T, bool>) {
        // Any nonzero byte reads as true, so saving again after a load normalises it to 1.
        value = readRaw<unsigned char>(reader) != 0;
    } else if constexpr (std::is_enum_v<T>) {
        // Reads exactly the width that was saved; for Band, whose bit range is 0 to 3, a stored 7
        // fails with "Out of range".
        const auto stored = readRaw<std::underlying_type_t<T>>(reader);
        value = enumFromInteger<T>(static_cast<long long>(stored));
    } else {
        // Throws "Out of range" when fewer than sizeof(T) bytes remain in the reader's window.
        value = readRaw<T>(reader);
    }
}

} // namespace Internal
} // namespace StructIO
