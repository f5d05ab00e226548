#pragma once

// A fuzz input as a JSON value: the object or array its text parses to.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessel_test {

// Nothing for a text that is not a JSON document.
inline std::optional<QJsonValue> fuzzJson(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (document.isNull())
        return std::nullopt;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

} // namespace tessel_test
