#pragma once

#include <serialisation/buffer.h>

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace StructIOTest {

// The date and time the value tests write.
inline const QDate Date(2024, 1, 15); // Julian day 2460325
inline const QTime Time(1, 2, 3, 4);  // 3723004 ms

inline StructIO::Buffer bytes(std::initializer_list<unsigned char> list)
{
    StructIO::Buffer buffer;
    for (unsigned char byte : list)
        buffer.write(&byte, 1);
    return buffer;
}

inline StructIO::Buffer fromHex(const char* hex)
{
    return StructIO::Buffer(QByteArray::fromHex(hex));
}

inline std::string toHex(const StructIO::Buffer& buffer)
{
    return buffer.toQByteArray().toHex(' ').toStdString();
}

inline QJsonValue parseJson(const char* text)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"));
    EXPECT_TRUE(document.isArray()) << text;
    return document.array().at(0);
}

inline std::string compactJson(const QJsonValue& value)
{
    QJsonArray wrapper{value};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

// Runs call and returns the message of the std::exception it throws, naming
// its kind; "" when nothing is thrown.
inline std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::out_of_range& error) {
        return std::string("out_of_range: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error: ") + error.what();
    }
    return {};
}

inline const std::string IntegrityFailure = "runtime_error: Integrity check failed!";
inline const std::string OutOfRange = "out_of_range: Out of range";
inline const std::string TooLarge = "runtime_error: Can't load! Buffer is too large!";

} // namespace StructIOTest

#include <QColor>
#include <QDateTime>
#include <QTimeZone>

namespace StructIOTest {

// Equality that also tells apart what operator== of Qt treats as the same:
// a date-time's spec and zone, a colour's spec, a null and an empty array.
template <typename T>
bool sameValue(const T& lhs, const T& rhs)
{
    return lhs == rhs;
}

inline bool sameValue(const QDateTime& lhs, const QDateTime& rhs)
{
    return lhs == rhs && lhs.timeSpec() == rhs.timeSpec() &&
        lhs.offsetFromUtc() == rhs.offsetFromUtc() && lhs.timeZone() == rhs.timeZone() &&
        lhs.isNull() == rhs.isNull();
}

inline bool sameValue(const QColor& lhs, const QColor& rhs)
{
    return lhs == rhs && lhs.spec() == rhs.spec();
}

inline bool sameValue(const QByteArray& lhs, const QByteArray& rhs)
{
    return lhs == rhs && lhs.isNull() == rhs.isNull();
}

} // namespace StructIOTest
