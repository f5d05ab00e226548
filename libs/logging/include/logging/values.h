#pragma once

// Formatters that stream richer values into a record: memory blocks, JSON,
// string lists, Qt enumerations, optionals, durations, folders, points and
// object pointers. Host addresses: logging/networkvalues.h.

#include <logging/record.h>

#include <QMetaEnum>
#include <QStringList>

#include <chrono>
#include <optional>
#include <typeinfo>
#include <utility>

class QDir;
class QJsonArray;
class QJsonDocument;
class QJsonObject;
class QJsonValue;
class QPoint;

namespace Logging {

namespace Internal {

// True for enumerations declared with Q_ENUM or Q_ENUM_NS.
template <typename E, typename = void>
struct IsQtEnum : std::false_type
{
};
template <typename E>
struct IsQtEnum<E, std::void_t<decltype(qt_getEnumMetaObject(std::declval<E>()))>> : std::is_enum<E>
{
};

// Writes "0x" and the address in lowercase hexadecimal (a null pointer is
// "0x0") into text, which must hold at least 24 bytes; returns the length.
std::size_t formatPointer(char* text, std::size_t size, const void* pointer) noexcept;

void logJsonData(Record& record, const QString& type, const QString& content);
void logEnumeration(Record& record, const char* enumName, const char* key, long long signedValue,
                    unsigned long long unsignedValue, bool isSigned);
void logObjectPointer(Record& record, const char* typeName, const void* pointer);

template <typename Iterator>
void logContainer(Record& record, std::size_t count, Iterator first, Iterator last)
{
    if (count == 0) {
        record.appendMessage("{Container; Size: 0; No data}");
        return;
    }
    FlagsGuard guard(record);
    record.flagsOn(Record::QuoteElements);
    record.appendMessage("{Container; Size: ");
    record.skip(2);
    appendInteger(record, static_cast<unsigned long long>(count));
    record.appendMessage("; Data = ");
    bool firstElement = true;
    for (; first != last; ++first) {
        if (!firstElement) {
            record.skip(2);
            record.appendMessage(", ");
        } else {
            record.skip(1);
            firstElement = false;
        }
        std::move(record) << *first;
    }
    record.skip(1);
    record.appendMessage("}");
}

} // namespace Internal

Record&& operator<<(Record&& record, const Record::RawData& data);
Record&& operator<<(Record&& record, const QJsonObject& object);
Record&& operator<<(Record&& record, const QJsonArray& array);
Record&& operator<<(Record&& record, const QJsonValue& value);
Record&& operator<<(Record&& record, const QJsonDocument& document);
Record&& operator<<(Record&& record, const QStringList& list);
Record&& operator<<(Record&& record, std::chrono::seconds duration);
Record&& operator<<(Record&& record, const QDir& dir);
Record&& operator<<(Record&& record, const QPoint& point);

// Name, number and key, e.g. "DeviceMode(2, Advance)". The number is signed
// or unsigned as the enumeration's underlying type is; a value without a
// key is written as "out-of-range" and raises the record to at least Warn.
template <typename E, std::enable_if_t<Internal::IsQtEnum<E>::value, int> = 0>
Record&& operator<<(Record&& record, E value)
{
    using Underlying = std::underlying_type_t<E>;
    const QMetaEnum metaEnum = QMetaEnum::fromType<E>();
    const auto raw = static_cast<Underlying>(value);
    Internal::logEnumeration(record, metaEnum.enumName(),
                             metaEnum.valueToKey(static_cast<int>(raw)),
                             static_cast<long long>(raw), static_cast<unsigned long long>(raw),
                             std::is_signed_v<Underlying>);
    return std::move(record);
}

template <typename T>
Record&& operator<<(Record&& record, const std::optional<T>& value)
{
    record.appendMessage("std::optional(");
    Internal::FlagsGuard guard(record);
    record.flagsOn(Record::NoSeparators);
    if (value)
        std::move(record) << *value;
    record.appendMessage(")");
    return std::move(record);
}

// "(" + mangled type name + "*)" + address, run together.
template <typename T, std::enable_if_t<std::is_class_v<T>, int> = 0>
Record&& operator<<(Record&& record, const T* object)
{
    Internal::logObjectPointer(record, typeid(T).name(), object);
    return std::move(record);
}

} // namespace Logging
