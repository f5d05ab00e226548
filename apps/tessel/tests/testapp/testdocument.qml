// Stands in for the main view: reports which native types QML reaches and
// the states of the loudspeakers, and quits once the file named by the
// first argument exists.
import QtQml 2.15
import QtQml.Models 2.15
import QtQuick 2.15
import QtQuick.Window 2.15
import QtTools 1.0
import CppTypes 1.0

Window {
    id: root

    readonly property string quitFile: Qt.application.arguments.length > 1
                                       ? Qt.application.arguments[1] : ""
    readonly property var typeNames: [
        "AnalyticsSettings", "StateChangeTracker", "ProjectBuildInfo",
        "DeviceControllerQMLAccessor", "DeviceState", "DeviceMode", "VoiceType",
        "FwUpdaterState", "AudioSystemSettings", "AudioSystemController",
        "ExtendedDevicesLists", "DevicesListSections", "PluginsListModel", "GridController",
        "BiquadDeviceServices", "SnapshotsController", "SwUpdateNotifier", "SoundIdController",
        "FwUpdateController"
    ]

    visible: true
    width: 1120
    height: 700
    title: "Velt Audio Tessel"

    Component.onCompleted: {
        var missing = [];
        for (var i = 0; i < typeNames.length; ++i) {
            var probe = Qt.createQmlObject(
                        "import QtQml 2.15\nimport CppTypes 1.0\n"
                        + "QtObject { readonly property string kind: typeof " + typeNames[i] + " }",
                        root);
            if (probe.kind === "undefined")
                missing.push(typeNames[i]);
            probe.destroy();
        }
        console.info("Test document: missing types: [" + missing.join(",") + "]");
        console.info("Test document: DeviceState.IsReady = " + DeviceState.IsReady);
    }

    // Reaches the controllers whenever a row goes, as the main view does.
    Instantiator {
        model: ExtendedDevicesLists.sorted
        onObjectRemoved: console.info("Test document: row removed, unsaved changes: "
                                      + StateChangeTracker.hasStateChanges()
                                      + ", system busy: " + AudioSystemController.busy)
        delegate: QtObject {
            readonly property int state: model.deviceState
            onStateChanged: report()
            Component.onCompleted: report()
            function report() {
                console.info("Test document: device " + model.canonicalName + " state " + state);
            }
        }
    }

    FileWatcher {
        id: watcher
        localFileName: root.quitFile
    }

    Timer {
        interval: 20
        repeat: true
        running: root.quitFile !== ""
        onTriggered: {
            watcher.update();
            if (watcher.fileExists)
                Qt.quit();
        }
    }
}
