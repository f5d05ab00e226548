#include "timezoneid.h"

namespace StructIO {
namespace Internal {

namespace {

bool isAcceptableZoneId(const QByteArray& id)
{
    // Qt opens the zone's file below its zone folder by this name, so a name
    // that climbs out of that folder must never reach it.
    if (id.startsWith('/'))
        return false;
    const QList<QByteArray> sections = id.split('/');
    for (const QByteArray& section : sections) {
        if (section == "." || section == "..")
            return false;
    }
    return true;
}

} // namespace

QTimeZone timeZoneFromId(const QByteArray& id)
{
    if (id.isEmpty() || !isAcceptableZoneId(id))
        return QTimeZone();
    return QTimeZone(id);
}

} // namespace Internal
} // namespace StructIO
