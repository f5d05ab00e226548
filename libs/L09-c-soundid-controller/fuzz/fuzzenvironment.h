#pragma once

// The process every profile fuzz target runs in: an application with its
// settings in a temporary folder holding the test pass phrase, a logger
// without sinks, and one file that each input is written to and loaded
// from.

#include "profileencryption.h"

#include <L09-c-soundid-controller/aesimpl.h>
#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <tessel_test/silentlogger.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace profile_fuzz {

struct Environment
{
    Environment()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselFuzz"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings().setValue(QLatin1String(AesImpl::passPhraseKey),
                             QString::fromLatin1(soundid_test::testPassPhrase));
    }

    void load(const QByteArray& content)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(content);
        file.close();
        SoundIdProfile chosen;
        const SoundIdController::LoadResult result = SoundIdProfileFile::load(path, chosen);
        // Whatever was loaded fits a loudspeaker's channel and is stable.
        if (result == SoundIdController::Load_Success) {
            for (const SoundIdProfile::Channel& channel : chosen.channels) {
                if (channel.filters.size() > SoundIdProfileFile::maxFilters)
                    abort();
                for (const SoundIdProfile::Biquad& biquad : channel.filters) {
                    if (biquad.idx < 0 || biquad.idx >= SoundIdProfileFile::maxFilters ||
                        !SoundIdProfileFile::isStable(biquad))
                        abort();
                }
            }
        }
    }

    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    tessel_test::SilentLogger logger;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("profile.velt"));
};

} // namespace profile_fuzz
