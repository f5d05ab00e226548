#pragma once

// The SoundID profiles folder lies in the platform's data folder and is
// fixed when the program is loaded. Every run of a test program gets a data
// folder of its own, set before the libraries' static objects are built: a
// profiles folder that one run makes is never seen by another running beside
// it. Include from exactly one file per test program.

#include <QTemporaryDir>
#include <QtGlobal>

namespace soundid_test {

__attribute__((constructor(101))) static void useOwnDataFolder()
{
    // Removed when the program ends.
    static QTemporaryDir folder;
    if (folder.isValid())
        qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
}

} // namespace soundid_test
