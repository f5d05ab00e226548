#pragma once

// Reading back a stored scalar. The settings file gives every scalar back as
// text, so numbers are converted, and taken only when they convert.

#include <QVariant>

#include <optional>

namespace EmDeviceFeatures {
namespace StoredValue {

inline bool isPresent(const QVariant& stored)
{
    return stored.isValid() && !stored.isNull();
}

inline std::optional<double> toDouble(const QVariant& stored)
{
    bool ok = false;
    const double value = isPresent(stored) ? stored.toDouble(&ok) : 0.0;
    return ok ? std::optional<double>(value) : std::nullopt;
}

inline std::optional<int> toInt(const QVariant& stored)
{
    bool ok = false;
    const int value = isPresent(stored) ? stored.toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace StoredValue
} // namespace EmDeviceFeatures
