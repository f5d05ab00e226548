#pragma once

#include <QMetaEnum>
#include <QString>

// The texts of enumeration values known to the meta-object system (Q_ENUM,
// Q_ENUM_NS, Q_FLAG_NS), as log lines and messages show them.

namespace oca {

// The value's key, e.g. "App" for DfuFlashSegment::App; empty for a value
// without one.
template <typename T>
QString enumKey(T value)
{
    return QString::fromLatin1(QMetaEnum::fromType<T>().valueToKey(int(value)));
}

// The keys whose bits make up the value, joined by '|' as the meta-object
// system joins them, e.g. "DfuFlashEraseError|DfuCmdComplete"; a value
// with a key of its own gives that key.
template <typename T>
QString enumKeys(T value)
{
    return QString::fromLatin1(QMetaEnum::fromType<T>().valueToKeys(int(value)));
}

} // namespace oca
