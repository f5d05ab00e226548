#include <common/tssettingsmigrator.h>

#include <common/damagedsettings.h>
#include <common/settingscommit.h>

#include <logging/log.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

LOG_MODULE("TSSettingsMigrator")

const char* const TSSettingsMigrator::olderApplicationName = "Tesselle";

void TSSettingsMigrator::migrate()
{
    const QString olderName = QString::fromLatin1(olderApplicationName);
    // The older store can hold what the current one can; done before any
    // object of it has read the file. Where it cannot be rewritten, its
    // folder takes no change: nothing moved would be kept.
    const velt::DamagedSettings olderCheck =
        velt::DamagedSettings::rescue(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                                QCoreApplication::organizationName(), olderName));
    if (olderCheck.readsCleanedCopy())
        return;
    QSettings older(QSettings::NativeFormat, QSettings::UserScope,
                    QCoreApplication::organizationName(), olderName);
    // Only the older product's own store: what the organisation keeps for
    // all its products is no setting of that product.
    older.setFallbacksEnabled(false);
    QSettings current;

    const QString tutorialShown = QStringLiteral("tutorialShown");
    const QStringList keys = older.allKeys();
    QVariantMap moved;
    for (const QString& key : keys) {
        if (current.contains(key))
            continue;
        LOG_WARN << "Migrating setting from " << olderName << ": " << key;
        current.setValue(key, older.value(key, QVariant()));
        // The tour explains this product, not the older one.
        if (key == tutorialShown)
            current.setValue(key, false);
        moved.insert(key, current.value(key));
    }

    // The older store goes only once the current one holds what it gave.
    if (!moved.isEmpty() && !velt::SettingsCommit::commit(current, moved)) {
        LOG_ERROR << "The settings could not be written to " << current.fileName()
                  << "; the settings of " << olderName << " are kept in " << older.fileName();
        return;
    }

    older.clear();
    // The older store writes itself out when destroyed; written now, while
    // empty, so that deleting its file below sticks.
    older.sync();
    const QString olderFile = older.fileName();
    if (QFile::exists(olderFile))
        QFile::remove(olderFile);
}
