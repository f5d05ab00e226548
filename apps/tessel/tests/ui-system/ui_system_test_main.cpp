// The user interface over the application's real objects: every "CppTypes"
// singleton is built as the application builds it, the multicast DNS
// browser runs on a network of the test's own (nothing is ever announced)
// and the update check asks a closed port on 127.0.0.1. Loudspeakers exist
// only as emulated ones, injected by the tests through `testSystem`.
// Every test file runs in a process of its own, with its settings in a
// temporary folder, or in the folder TESSEL_UI_SYSTEM_SETTINGS names, so
// that a second process starts where the first one quit.

#include "../ui/messagerecorder.h"
#include "applicationobjects.h"
#include "soundidfiles.h"
#include "../ui/requestwatch.h"

#include <fake_mdns_transport/fakemdnstransport.h>

#include <L01-base-types/devicedetector.h>
#include <L01-base-types/uidtype.h>

#include <common/analytics.h>
#include <common/analyticssettings.h>
#include <common/projectbuildinfo.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <emulatedloudspeakers.h>
#include <qml-helpers/qmlasync/init.h>
#include <qml-helpers/qttoolsqml.h>
#include <serialisation/structio.h>

#include <tessel_test/testenvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtQuickTest>

#include <memory>

// What the tests ask of the system beyond the singletons.
class TestSystem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString settingsPath READ settingsPath CONSTANT)

public:
    TestSystem(velt::ApplicationObjects& objects, QString settingsPath)
        : m_objects(objects)
        , m_settingsPath(std::move(settingsPath))
    {
    }

    QString settingsPath() const { return m_settingsPath; }

    // Injects emulated loudspeakers of the catalogue code names given
    // ("Wren,Heron"), as the application does for its environment
    // variable; returns their uids in order.
    Q_INVOKABLE QVariantList inject(const QString& names)
    {
        QVariantList uids;
        for (const LowEmulatedDeviceId& id : velt::EmulatedLoudspeakers::fromList(names)) {
            m_objects.deviceDetector().injectEmulatedDevice(id);
            uids.append(id.uid.toVariant());
        }
        return uids;
    }

    // The application's stored settings, as the C++ side reads them.
    Q_INVOKABLE QVariant setting(const QString& key) const { return QSettings().value(key); }
    Q_INVOKABLE void setSetting(const QString& key, const QVariant& value)
    {
        QSettings().setValue(key, value);
    }

    // The system snapshot of the current set-up, as the state-change
    // tracker compares it with the last settings.
    Q_INVOKABLE QJsonValue systemSnapshot() const
    {
        return m_objects.audioSystemController().makeSnapshot();
    }

    // The current set-up as the snapshots controller stored it; null when
    // none is stored.
    Q_INVOKABLE QJsonValue storedSetup() const
    {
        SnapshotsSettings record;
        StructIO::ssJsonLoad(QSettings().value(QStringLiteral("snapshots")).toJsonValue(), record,
                             true);
        if (record.currentIdx < 0 || record.currentIdx >= record.entries.size())
            return QJsonValue(QJsonValue::Null);
        return record.entries.at(record.currentIdx).data;
    }

private:
    velt::ApplicationObjects& m_objects;
    QString m_settingsPath;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselUiSystemTest"));
        QString settingsPath = qEnvironmentVariable("TESSEL_UI_SYSTEM_SETTINGS");
        if (settingsPath.isEmpty()) {
            m_settingsDir = std::make_unique<QTemporaryDir>();
            settingsPath = m_settingsDir->path();
        } else {
            QDir().mkpath(settingsPath);
        }
        qputenv("XDG_CONFIG_HOME", settingsPath.toLocal8Bit());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsPath);
        QSettings().setValue(QStringLiteral("sw-update-endpoint"), QStringLiteral("127.0.0.1:9"));

        m_buildInfo = std::make_unique<ProjectBuildInfo>();
        m_analyticsSettings = std::make_unique<velt::AnalyticsSettings>();
        m_analytics = std::make_unique<velt::Analytics>(m_buildInfo->versionStr().toStdString());
        m_objects =
            std::make_unique<velt::ApplicationObjects>(FakeMdnsTransport::offNetworkBrowser());
        m_testSystem = std::make_unique<TestSystem>(*m_objects, settingsPath);
        velt::ApplicationObjects::registerTypes("CppTypes");
        // Sees what the views fetch.
        qmlRegisterType<RequestWatch>("TestTools", 1, 0, "RequestWatch");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        QtTools::Qml::registerAll(*engine);
        m_qmlAsync.reset();
        m_qmlAsync = std::make_unique<QmlAsync::Init>(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testSystem"), m_testSystem.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testMessages"), &m_messages);

        // SoundID import.
        engine->rootContext()->setContextProperty(QStringLiteral("soundIdFiles"), &m_soundIdFiles);
    }

    void cleanupTestCase()
    {
        m_qmlAsync.reset();
        m_testSystem.reset();
        m_objects.reset();
        QThreadPool::globalInstance()->waitForDone();
        m_analytics.reset();
        m_analyticsSettings.reset();
        m_buildInfo.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<ProjectBuildInfo> m_buildInfo;
    std::unique_ptr<velt::AnalyticsSettings> m_analyticsSettings;
    std::unique_ptr<velt::Analytics> m_analytics;
    std::unique_ptr<velt::ApplicationObjects> m_objects;
    std::unique_ptr<TestSystem> m_testSystem;
    std::unique_ptr<QmlAsync::Init> m_qmlAsync;
    SoundIdFiles m_soundIdFiles;
    MessageRecorder m_messages;
};

QUICK_TEST_MAIN_WITH_SETUP(tessel_ui_system, Setup)

#include "ui_system_test_main.moc"
