#pragma once

#include <QByteArray>
#include <QTimeZone>

namespace StructIO {
namespace Internal {

// The zone a stored identifier names; an empty or unusable identifier gives
// an invalid zone.
QTimeZone timeZoneFromId(const QByteArray& id);

} // namespace Internal
} // namespace StructIO
