#pragma once

#include <QByteArray>
#include <QList>

namespace velt {

// QSettings reads a stored QVariant of a list type by reserving room for as
// many elements as the value announces, before reading any of them; an
// announced count far beyond the value's bytes ends the program. The lines
// of a settings file whose values announce such a count are found here,
// without QSettings, so that they can be left out before it reads them.
namespace StoredVariants {

// The numbers, from 0, of the lines of an INI settings file whose value
// holds a stored QVariant that announces more elements than it has bytes.
QList<int> damagedLines(const QByteArray& file);

} // namespace StoredVariants
} // namespace velt
