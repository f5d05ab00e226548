#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <memory>

namespace velt {

// Looks at the settings file before anything reads or writes it. A file
// that does not read without error is copied aside first, since the first
// write keeps only what could be read; a stored value that Qt must not read
// (of a type no part of the application stores, or one that would end the
// program when read) is left out of the file. Where the file cannot be
// rewritten, QSettings reads a copy without those values for as long as
// the object that rescue returns lives.
class DamagedSettings
{
public:
    // Copies older than the newest few are deleted.
    static constexpr int keptCopies = 5;

    DamagedSettings(DamagedSettings&& other) noexcept;
    DamagedSettings& operator=(DamagedSettings&& other) noexcept;
    ~DamagedSettings();

    // When the file of settings reports a status other than NoError once
    // read whole, or holds a value that must not be read, copies it beside
    // itself with now in the name, deletes the oldest copies beyond
    // keptCopies and logs an Error naming the copy; then leaves such values
    // out, with an Error line each. A file that reads well in a folder that
    // takes no new file gets a Warn that changes will not be kept. A file
    // with such values that cannot be rewritten is left as it is: the
    // values are left out of a copy in the temporary folder, which
    // QSettings objects of settings' format, scope and names then read, with
    // the same Warn and an Error line each. Call before anything reads or
    // writes settings.
    [[nodiscard]] static DamagedSettings rescue(
        const QSettings& settings, const QDateTime& now = QDateTime::currentDateTime());

    // The copy made beside the file; empty when none was made.
    QString copy() const;
    // Whether QSettings reads the cleaned copy in the temporary folder.
    bool readsCleanedCopy() const;

private:
    class Private;

    explicit DamagedSettings(std::unique_ptr<Private> d);

    std::unique_ptr<Private> d;
};

} // namespace velt
