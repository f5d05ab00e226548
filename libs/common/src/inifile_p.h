#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace velt {

// An INI settings file split and decoded as QSettings' reader does it (Qt
// 5.15, where keys keep their case: all but Windows), without reading any
// value's type: the keys and the texts of their values, as QSettings has
// them before it turns each text into a value.
namespace IniFile {

// How the bytes of values become text. A file that starts with a UTF-8
// byte-order mark has its values decoded as UTF-8 by the QSettings object
// that read the file, and as Latin-1 by another one that shares what the
// first read: both happen in one run.
enum class Values { Latin1, Utf8 };

// A line that QSettings reads as a key with its value.
struct Entry
{
    // As QSettings names it: its section's name and a '/' before its own.
    QString key;
    // As written in the line, before its escapes are resolved.
    QByteArray writtenKey;
    // One text, or the texts of a list.
    QStringList texts;
    bool isList = false;
    // The line in the file, from start up to end (its line end excluded).
    int start = 0;
    int end = 0;
};

bool startsWithByteOrderMark(const QByteArray& file);

// Every line of file that QSettings reads as a key, in the order it reads
// them: sections in the order of their names (a section written twice is
// read as one), lines in the order written. A key written twice is read
// twice, and the last line holds its value.
QList<Entry> entries(const QByteArray& file, Values values);

} // namespace IniFile
} // namespace velt
