// The application's entry: builds every long-lived object in a fixed order,
// registers them with QML, runs the event loop and takes everything down in
// the reverse order.

#include "applicationobjects.h"
#include "devicetracking.h"
#include "logsetup.h"
#include "shellconstants.h"
#include "singleapplication.h"

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <common/analytics.h>
#include <common/analyticssettings.h>
#include <common/damagedsettings.h>
#include <common/projectbuildinfo.h>
#include <common/tssettingsmigrator.h>

#include <qml-helpers/qmlasync/init.h>
#include <qml-helpers/qttoolsqml.h>

#include <logging/log.h>

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTimer>
#include <QUrl>

LOG_MODULE("Main")

namespace {

constexpr char qmlUri[] = "CppTypes";
constexpr int temporaryEventLoopMs = 150;

void logStartupLines(const ProjectBuildInfo& buildInfo)
{
    LOG_CRITICAL << "App started:      " << QDateTime::currentDateTime().toString(Qt::TextDate);
    LOG_CRITICAL << "App started, UTC: " << QDateTime::currentDateTimeUtc().toString(Qt::TextDate);
    LOG_CRITICAL << Logging::noQuotes << "App info:" << Logging::separators
                 << buildInfo.appBuildType() << buildInfo.cmakeBuildType()
                 << buildInfo.versionStr();
    LOG_CRITICAL << Logging::noQuotes << "OS: " << velt::Analytics::os() << " "
                 << velt::Analytics::osVersion();
}

// Everything between the settings migration and the end of the first event
// loop: its objects are destroyed, in reverse order, when it returns.
int runApplication(SingleApplication& app)
{
    using velt::ApplicationObjects;
    LOG_INFO << "Initializing Qt stuff...";
    QQmlApplicationEngine engine;
    const QUrl mainUrl(QStringLiteral("qrc:/main.qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl](QObject* object, const QUrl& url) {
            if (!object && url == mainUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);

    ApplicationObjects objects;

    LOG_INFO << "Registering QML controls...";
    ApplicationObjects::registerTypes(qmlUri);
    QtTools::Qml::registerAll(engine);
    QmlAsync::Init qmlAsync(engine);

    LOG_INFO << "Setup...";
    engine.addImportPath(QStringLiteral("qrc:/"));
    LOG_INFO << "Load QML...";
    engine.load(mainUrl);
    LOG_INFO << "Setup 2...";
    LOG_INFO << "Start event loop";
    const int result = app.exec();

    if (velt::AnalyticsSettings::isAnalyticsEnabled()) {
        velt::sendUsageSummary(objects.deviceTracking().devices(),
                               objects.extendedDevicesLists().onlineInSystemReady()->rowCount(),
                               objects.audioSystemSettings().modeString());
    }

    // The window's bindings go first, so that none of them reaches a
    // controller while the controllers below are destroyed.
    const QList<QObject*> windows = engine.rootObjects();
    qDeleteAll(windows);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    ProjectBuildInfo buildInfo;
    QCoreApplication::setOrganizationName(QString::fromLatin1(ShellConstants::organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(ShellConstants::applicationName));
    QCoreApplication::setOrganizationDomain(
        QString::fromLatin1(ShellConstants::organizationDomain));
    QCoreApplication::setApplicationVersion(buildInfo.versionStr());

    SingleApplication app(argc, argv, false, SingleApplication::User, 1000, QString());
    // Before the settings are read or written: the analytics read them
    // first. What it logs waits for the log set-up below. Where the file
    // cannot be rewritten, the settings are read from a cleaned copy for as
    // long as this lives.
    const velt::DamagedSettings settingsCheck = velt::DamagedSettings::rescue(QSettings());

    velt::AnalyticsSettings analyticsSettings;
    velt::Analytics analytics(buildInfo.versionStr().toStdString());

    velt::LogSetup logging;
    logStartupLines(buildInfo);
    TSSettingsMigrator::migrate();

    const int result = runApplication(app);

    LOG_INFO << "Run temporary event loop";
    QTimer::singleShot(temporaryEventLoopMs, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    LOG_INFO << "Exit";
    return result;
}
