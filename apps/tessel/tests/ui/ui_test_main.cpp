/*
 * Sets up the QML test run: Qt Quick Test calls applicationAvailable once the application exists
 * and before any QML loads, then qmlEngineAvailable for each engine it creates for a test file.
 * The first slot registers the types and singletons that main() would offer under "CppTypes", plus
 * "TestTools" and "PanelFakes". The second puts the test helpers on the engine's root context.
 * Because the fakes are members of one Setup object, every engine and every test file share the
 * same instances, so a test must reset whatever state it changes.
 */
#include "fakecpptypes.h"
#include "fakesoundid.h"
#include "fakegrid.h"
#include "fakepanels.h"
#include "faketopbar.h"
#include "faketutorial.h"
#include "fakepopups.h"
#include "requestwatch.h"
#include "settingscheck.h"
#include "shellconstantsqml.h"

#include <common/projectbuildinfo.h>
#include <qml-helpers/qttoolsqml.h>
#include <qml-tools/macosscreengeometrynotifier.h>
#include <qml-tools/screenavailablegeometry.h>

#include <tessel_test/testenvironment.h>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

// Builds what main() would register under "CppTypes" before the QML loads,
// fakes where a test must force a state, and keeps the settings of the
// QML side in a temporary folder.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        // The organization and application names decide where QSettings stores its data, so they
        // are set before anything opens a QSettings.
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselUiTest"));
        m_settingsDir = std::make_unique<QTemporaryDir>();
        // With IniFormat as the default and its user path moved into the temporary folder, every
        // default-constructed QSettings reads and writes there and not in the user's real
        // settings; the folder and its files are removed when Setup is destroyed.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir->path());

        m_buildInfo = std::make_unique<ProjectBuildInfo>();
        m_screens = std::make_unique<ScreenAvailableGeometry>();
        m_notifier = std::make_unique<MacOSScreenGeometryNotifier>();

        constexpr auto uri = "CppTypes";
        ProjectBuildInfo::registerTypes(uri);
        ScreenAvailableGeometry::registerTypes(uri);
        MacOSScreenGeometryNotifier::registerTypes(uri);
        // CppOwnership keeps the QML engine from deleting these members, which Setup owns and
        // destroys itself; the same applies to each setObjectOwnership call below.
        QQmlEngine::setObjectOwnership(&m_settings, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_controller, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance(uri, 1, 0, "AudioSystemSettings", &m_settings);
        qmlRegisterSingletonInstance(uri, 1, 0, "AudioSystemController", &m_controller);
        QQmlEngine::setObjectOwnership(&m_devices, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_plugins, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_fwUpdate, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance(uri, 1, 0, "ExtendedDevicesLists", &m_devices);
        qmlRegisterSingletonInstance(uri, 1, 0, "PluginsListModel", &m_plugins);
        qmlRegisterSingletonInstance(uri, 1, 0, "FwUpdateController", &m_fwUpdate);
        // These types carry only enums for QML; creating one in QML fails with the given message.
        qmlRegisterUncreatableType<FakeDevicesListSections>(uri, 1, 0, "DevicesListSections",
                                                            QStringLiteral("Enumeration only"));
        qmlRegisterUncreatableType<FakeDeviceState>(uri, 1, 0, "DeviceState",
                                                    QStringLiteral("Enumeration only"));

        // The top bar's set-ups and the window's close checks.
        QQmlEngine::setObjectOwnership(&m_snapshots, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_stateTracker, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(&m_swUpdate, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance(uri, 1, 0, "SnapshotsController", &m_snapshots);
        qmlRegisterSingletonInstance(uri, 1, 0, "StateChangeTracker", &m_stateTracker);
        qmlRegisterSingletonInstance(uri, 1, 0, "SwUpdateNotifier", &m_swUpdate);

        // The window-wide popups.
        m_openedUrls = std::make_unique<OpenedUrls>();
        QQmlEngine::setObjectOwnership(&m_analytics, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance(uri, 1, 0, "AnalyticsSettings", &m_analytics);
        ShellConstants::registerTypes(uri);
        // Sees what the views fetch.
        qmlRegisterType<RequestWatch>("TestTools", 1, 0, "RequestWatch");

        // The grid over cells a test lays out; the accessor over their fake
        // loudspeakers, empty without one as the real one.
        qmlRegisterType<FakeGridController>(uri, 1, 0, "GridController");
        // A test creates its own instances of these two, unlike the singletons, which are shared.
        qmlRegisterType<FakeDeviceControllerQMLAccessor>(uri, 1, 0, "DeviceControllerQMLAccessor");
        qmlRegisterUncreatableType<FakeFwUpdaterState>(uri, 1, 0, "FwUpdaterState",
                                                       QStringLiteral("Enumeration only"));

        // The SoundID import and the panels' SoundID bodies.
        QQmlEngine::setObjectOwnership(&m_soundId, QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance(uri, 1, 0, "SoundIdController", &m_soundId);

        // The panels of ready loudspeakers: stand-ins for their controllers.
        qmlRegisterType<FakePanelModeController>("PanelFakes", 1, 0, "FakePanelModeController");
        qmlRegisterType<FakePanelCommonSettings>("PanelFakes", 1, 0, "FakePanelCommonSettings");
        qmlRegisterUncreatableType<FakePanelBackplate>("PanelFakes", 1, 0, "FakePanelBackplate",
                                                       QStringLiteral("Owned"));
        qmlRegisterUncreatableType<FakePanelAdvance>("PanelFakes", 1, 0, "FakePanelAdvance",
                                                     QStringLiteral("Owned"));
        qmlRegisterUncreatableType<FakePanelSoundId>("PanelFakes", 1, 0, "FakePanelSoundId",
                                                     QStringLiteral("Owned"));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Lets imports resolve against modules stored in the resources.
        engine->addImportPath(QStringLiteral("qrc:/"));
        QtTools::Qml::registerAll(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testSettings"), &m_testSettings);
        engine->rootContext()->setContextProperty(QStringLiteral("settingsCheck"),
                                                  &m_settingsCheck);
        engine->rootContext()->setContextProperty(QStringLiteral("openedUrls"), m_openedUrls.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testGrid"), &m_gridCells);
        // This slot runs once per engine, so the recorder is made only once and is handed to every
        // later engine; its message handler is installed only by its first clear().
        if (!m_messages)
            m_messages = std::make_unique<MessageRecorder>();
        engine->rootContext()->setContextProperty(QStringLiteral("testMessages"), m_messages.get());

        // The tour: the older product's settings.
        engine->rootContext()->setContextProperty(QStringLiteral("olderSettings"),
                                                  &m_olderSettings);
    }

private:
    // Members are destroyed in the reverse of this order, so the settings folder, declared first,
    // is removed only after every later member is gone.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<ProjectBuildInfo> m_buildInfo;
    std::unique_ptr<ScreenAvailableGeometry> m_screens;
    std::unique_ptr<MacOSScreenGeometryNotifier> m_notifier;
    FakeAudioSystemSettings m_settings;
    FakeAudioSystemController m_controller;
    FakeExtendedDevicesLists m_devices;
    FakePluginsListModel m_plugins;
    FakeFwUpdateController m_fwUpdate;
    TestSettings m_testSettings;
    SettingsCheck m_settingsCheck;
    FakeGridSnapshotsController m_snapshots;
    FakeStateChangeTracker m_stateTracker;
    FakeSwUpdateNotifier m_swUpdate;
    OlderSettings m_olderSettings;
    FakeAnalyticsSettings m_analytics;
    std::unique_ptr<OpenedUrls> m_openedUrls;
    FakeGridCells m_gridCells;
    FakeSoundIdController m_soundId;
    std::unique_ptr<MessageRecorder> m_messages;
};

// Defines main(), which creates Setup, calls its slots at the points above and runs the QML tests
// named tessel_ui.
QUICK_TEST_MAIN_WITH_SETUP(tessel_ui, Setup)

#include "ui_test_main.moc"
