import QtQuick 2.15
import QtTest 1.15
import QtTools 1.0
import CppTypes 1.0
import Controls 1.0

// The second run over the settings the first one left: the loudspeakers of
// the set-up are offline when the start-up restore runs, and only two of
// the four come back. The start draws without a QML warning, the restore
// leaves the current snapshot, with the offline loudspeakers' stored
// settings, as the last settings, an untouched quit asks nothing, and
// saving at the prompt keeps all four.
TestCase {
    id: test

    name: "RestartAfter"
    when: windowShown

    property var window: null

    ListModelTools {
        id: sorted

        model: ExtendedDevicesLists.sorted
    }

    // Loudspeakers of the system that are online and ready.
    function readyCount() {
        var count = 0
        for (var i = 0; i < sorted.itemsCount; ++i) {
            if (sorted.getData(i, "listSection") === DevicesListSections.InSystem)
                ++count
        }
        return count
    }

    ListModelTools {
        id: offline

        model: ExtendedDevicesLists.offlineInSystem
    }

    SignalSpy {
        id: busySpy

        target: AudioSystemController
        signalName: "busyChanged"
    }

    SignalSpy {
        id: appliedSpy

        target: SnapshotsController
        signalName: "snapshotApplied"
    }

    function devices(snapshot) {
        var uids = []
        var configs = snapshot && snapshot.DeviceConfigs ? snapshot.DeviceConfigs : []
        for (var i = 0; i < configs.length; ++i)
            uids.push(configs[i].DeviceUid)
        return uids.sort().join(",")
    }

    function cleanupTestCase() {
        if (window) {
            window.forceQuit = true
            window.close()
            window.destroy()
        }
    }

    function test_1_untouchedRestartQuitsAtOnce() {
        var before = SnapshotsController.lastSettings()
        compare(before.DeviceConfigs.length, 4)
        testMessages.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        tryCompare(window, "visible", true)
        tryCompare(window.geometryController, "geometryInitialized", true)

        // None of the four is there when the wait for them ends: the
        // restore finds the whole set-up offline.
        tryVerify(function () { return busySpy.count >= 2 && !AudioSystemController.busy }, 20000)
        compare(offline.itemsCount, 4)
        tryVerify(function () {
            return JSON.stringify(SnapshotsController.lastSettings())
                    === JSON.stringify(testSystem.systemSnapshot())
        }, 10000, "the last settings become the system's snapshot")
        compare(devices(SnapshotsController.lastSettings()), devices(before))

        // Then Wren and Heron come back; Lark and Finch do not.
        testSystem.inject("Wren,Heron")
        tryVerify(function () { return readyCount() === 2 }, 20000)
        compare(offline.itemsCount, 2)
        tryCompare(SnapshotsController, "isInitialized", true, 10000)
        compare(devices(SnapshotsController.lastSettings()), devices(before))
        waitForRendering(window.contentItem)
        compare(testMessages.qmlWarnings(), [])

        tryCompare(TSControlsBlocker, "busy", false, 10000)
        compare(StateChangeTracker.hasStateChanges(), false)
        window.close()
        verify(!window.visible)
    }

    function test_2_savingWithOfflineLoudspeakersKeepsThem() {
        var four = devices(testSystem.storedSetup())
        compare(four.split(",").length, 4)
        window.show()
        tryCompare(window, "visible", true)
        var mode = AudioSystemSettings.mode
        AudioSystemSettings.mode = mode === 2 ? 1 : 2
        tryVerify(function () { return StateChangeTracker.hasStateChanges() })
        tryCompare(TSControlsBlocker, "busy", false, 10000)
        window.close()
        verify(window.visible)
        var prompt = findChild(window, "saveOnExitPopup")
        tryCompare(prompt, "opened", true)
        var save = null
        tryVerify(function () { return (save = findChild(prompt.contentItem, "saveButton")) !== null })
        tryVerify(function () { return save.visible && save.width > 0 })
        waitForRendering(save)
        appliedSpy.clear()
        mouseClick(save)
        tryCompare(window, "visible", false, 10000)
        compare(devices(testSystem.storedSetup()), four)
        compare(devices(SnapshotsController.lastSettings()), four)
        compare(testMessages.qmlWarnings(), [])
    }
}
