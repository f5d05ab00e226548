#pragma once

#include <QString>

namespace oca_dfu {

// Versions, checksums and reasons are logged as eight hex digits.
inline QString hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace oca_dfu
