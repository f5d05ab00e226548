#pragma once

// The JSON content forms of the leaf types: ssJsonSaveImpl writes a value,
// ssJsonLoadImpl reads it back or throws. Readers accept exactly what stored
// settings may hold: integers as numbers or decimal text, absent texts as
// empty ones, and so on; see each reader.

#include <serialisation/enums.h>
#include <serialisation/errors.h>

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QMetaEnum>
#include <QPoint>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>
#include <string>
#include <type_traits>

namespace StructIO {

namespace Internal {

// Integer readers. A JSON number must be integral (else the integrity error)
// and, where checked, within [minimum, maximum] (else "Out of range"); a
// decimal text is parsed without a range check and cut to the target width,
// other text giving 0; any other JSON type is the integrity error.
long long jsonToLongLong(const QJsonValue& json);
long long jsonToCheckedInteger(const QJsonValue& json, long long minimum, long long maximum);
unsigned long long jsonToULongLong(const QJsonValue& json);

// The integer a Q_ENUM-style value holds: a name of metaEnum, else decimal
// text (other text giving 0), else an integral number; nothing for any other
// JSON type.
std::optional<long long> jsonToEnumInteger(const QJsonValue& json, const QMetaEnum& metaEnum);

} // namespace Internal

QJsonValue ssJsonSaveImpl(bool value);
void ssJsonLoadImpl(const QJsonValue& json, bool& value);

QJsonValue ssJsonSaveImpl(int value);
void ssJsonLoadImpl(const QJsonValue& json, int& value);

QJsonValue ssJsonSaveImpl(unsigned int value);
void ssJsonLoadImpl(const QJsonValue& json, unsigned int& value);

QJsonValue ssJsonSaveImpl(long long value);
void ssJsonLoadImpl(const QJsonValue& json, long long& value);

QJsonValue ssJsonSaveImpl(unsigned long long value);
void ssJsonLoadImpl(const QJsonValue& json, unsigned long long& value);

QJsonValue ssJsonSaveImpl(float value);
void ssJsonLoadImpl(const QJsonValue& json, float& value);

QJsonValue ssJsonSaveImpl(double value);
void ssJsonLoadImpl(const QJsonValue& json, double& value);

// Enumerations declared with Q_ENUM travel as the names of their values;
// every other enumeration as its integer.
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
QJsonValue ssJsonSaveImpl(E value)
{
    if constexpr (Internal::isQEnum<E>) {
        if (const char* key = QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)))
            return QString::fromLatin1(key);
    }
    return ssJsonSaveImpl(static_cast<long long>(value));
}

template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void ssJsonLoadImpl(const QJsonValue& json, E& value)
{
    if constexpr (Internal::isQEnum<E>) {
        // Any other JSON type leaves the value as it was.
        if (const auto stored = Internal::jsonToEnumInteger(json, QMetaEnum::fromType<E>()))
            value = Internal::enumFromInteger<E>(*stored);
    } else {
        value = Internal::enumFromInteger<E>(Internal::jsonToLongLong(json));
    }
}

QJsonValue ssJsonSaveImpl(QChar value);
void ssJsonLoadImpl(const QJsonValue& json, QChar& value);

QJsonValue ssJsonSaveImpl(const QString& value);
void ssJsonLoadImpl(const QJsonValue& json, QString& value);

QJsonValue ssJsonSaveImpl(const std::string& value);
void ssJsonLoadImpl(const QJsonValue& json, std::string& value);

QJsonValue ssJsonSaveImpl(const QByteArray& value);
void ssJsonLoadImpl(const QJsonValue& json, QByteArray& value);

QJsonValue ssJsonSaveImpl(const QPoint& value);
void ssJsonLoadImpl(const QJsonValue& json, QPoint& value);

QJsonValue ssJsonSaveImpl(const QJsonValue& value);
void ssJsonLoadImpl(const QJsonValue& json, QJsonValue& value);

QJsonValue ssJsonSaveImpl(const QTimeZone& value);
void ssJsonLoadImpl(const QJsonValue& json, QTimeZone& value);

QJsonValue ssJsonSaveImpl(const QDate& value);
void ssJsonLoadImpl(const QJsonValue& json, QDate& value);

QJsonValue ssJsonSaveImpl(const QTime& value);
void ssJsonLoadImpl(const QJsonValue& json, QTime& value);

QJsonValue ssJsonSaveImpl(const QColor& value);
void ssJsonLoadImpl(const QJsonValue& json, QColor& value);

QJsonValue ssJsonSaveImpl(const QDateTime& value);
void ssJsonLoadImpl(const QJsonValue& json, QDateTime& value);

} // namespace StructIO
