#pragma once

#include <QByteArray>
#include <QList>

namespace velt {

// QSettings reads a stored QVariant with the reader of whatever type the
// value names, and some of Qt's readers end the program on bytes that
// announce more than they hold. The lines of a settings file whose values
// would reach such a reader are found here, without QSettings, so that they
// can be left out before it reads them: a value of a type that no part of
// the application stores, and a list that announces more elements than it
// has bytes.
namespace StoredVariants {

// A line of an INI settings file as QSettings splits it, from start up to
// end (its line end excluded).
struct Line
{
    int start = 0;
    int end = 0;
    // As written in the file, before its escapes are resolved.
    QByteArray key;
};

// The lines of an INI settings file whose value must not reach QSettings,
// in the order of the file. Leaving them out changes no other line.
QList<Line> unreadableLines(const QByteArray& file);

// file without lines (found in it by unreadableLines) and their line ends.
QByteArray without(const QByteArray& file, const QList<Line>& lines);

} // namespace StoredVariants
} // namespace velt
