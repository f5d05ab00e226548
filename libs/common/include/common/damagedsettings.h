#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>

namespace velt {

// Looks at the settings file before anything reads or writes it. A file
// that does not read without error is copied aside first, since the first
// write keeps only what could be read; a stored value that Qt must not read
// (of a type the application never stores, or one that would end the
// program when read) is left out of the file.
class DamagedSettings
{
public:
    // Copies older than the newest few are deleted.
    static constexpr int keptCopies = 5;

    // When the file of settings reports a status other than NoError once
    // read whole, or holds a value that must not be read, copies it beside
    // itself with now in the name, deletes the oldest copies beyond
    // keptCopies and logs an Error naming the copy; then leaves such values
    // out, with an Error line each. A file that reads well in a folder that
    // takes no new file gets a Warn that changes will not be kept. Returns
    // the copy's path, empty when none was made. Call before anything reads
    // or writes settings.
    static QString rescue(const QSettings& settings,
                          const QDateTime& now = QDateTime::currentDateTime());
};

} // namespace velt
