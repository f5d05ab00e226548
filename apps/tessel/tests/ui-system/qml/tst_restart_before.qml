import QtQuick 2.15
import QtTest 1.15
import QtTools 1.0
import CppTypes 1.0
import Controls 1.0

// The first of two runs over one settings folder: a first start draws
// without a QML warning, four loudspeakers join the system and are saved as
// a set-up, and the untouched system quits without a prompt.
TestCase {
    id: test

    name: "RestartBefore"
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

    function deviceCount(snapshot) {
        return snapshot && snapshot.DeviceConfigs ? snapshot.DeviceConfigs.length : 0
    }

    function cleanupTestCase() {
        if (window)
            window.destroy()
    }

    function test_firstRunSavesFourLoudspeakers() {
        testMessages.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        tryCompare(window, "visible", true)
        tryCompare(window.geometryController, "geometryInitialized", true)

        var uids = testSystem.inject("Wren,Heron,Lark,Finch")
        for (var i = 0; i < uids.length; ++i)
            PluginsListModel.addItem(uids[i])
        tryVerify(function () { return readyCount() === 4 }, 20000)
        tryCompare(TSControlsBlocker, "busy", false, 10000)
        // Their crossover settings arrive after they turn ready (a delay of
        // 0 until then; the emulated ones have 2 ms).
        tryVerify(function () {
            var configs = testSystem.systemSnapshot().DeviceConfigs
            return configs.length === 4 && configs.every(function (config) {
                return config.DeviceSnapshot.CrossFunction.content.content.delay !== 0
            })
        }, 10000)
        SnapshotsController.makeSnapshot("Four")
        compare(deviceCount(SnapshotsController.lastSettings()), 4)
        waitForRendering(window.contentItem)
        compare(testMessages.qmlWarnings(), [])

        tryCompare(TSControlsBlocker, "busy", false, 10000)
        compare(StateChangeTracker.hasStateChanges(), false)
        window.close()
        verify(!window.visible)
    }
}
