import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"

// The top bar over the real snapshots controller and system settings.
Item {
    id: scene

    width: 900
    height: 300

    Component {
        id: barComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    SignalSpy {
        id: appliedSpy

        target: SnapshotsController
        signalName: "snapshotApplied"
    }

    SignalSpy {
        id: indexSpy

        target: SnapshotsController
        signalName: "currentIdxChanged"
    }

    SignalSpy {
        id: busySpy

        target: AudioSystemController
        signalName: "busyChanged"
    }

    TestCase {
        id: test

        name: "TopBarSystem"
        when: windowShown

        property var bar: null

        function initTestCase() {
            // A consent is stored: its popup opens only when asked for.
            AnalyticsSettings.isAnalyticsEnabled = false
        }

        function makeBar() {
            bar = createTemporaryObject(barComponent, scene)
            verify(bar)
            waitForRendering(bar)
            return bar
        }

        // Every stored set-up removed, each removal's apply finished.
        function removeAll() {
            while (SnapshotsController.hasSnapshots) {
                appliedSpy.clear()
                var last = SnapshotsController.rowCount() === 1
                SnapshotsController.remove()
                if (!last)
                    tryCompare(appliedSpy, "count", 1, 10000)
            }
        }

        function init() {
            testSystem.setSetting("tutorialShown", true)
            AudioSystemSettings.sleepState = false
            tryCompare(AudioSystemController, "busy", false, 10000)
            removeAll()
            appliedSpy.clear()
            indexSpy.clear()
        }

        function cleanup() {
            if (bar && bar.menu.visible)
                bar.menu.close()
            bar = null
        }

        function entry(name) {
            return findChild(bar.menu.contentItem, "menuEntry_" + name)
        }

        function runEntry(name) {
            mouseClick(bar.menuButton)
            tryCompare(bar.menu, "opened", true)
            waitForRendering(bar.menu.contentItem)
            var item = entry(name)
            verify(item.enabled, name)
            mouseClick(item, item.width / 2, item.height - 8)
            tryCompare(bar.menu, "visible", false)
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // Save As, typed name, Enter: a stored set-up, current and shown.
        function saveAs(name) {
            runEntry("saveAs")
            verify(bar.nameEditor.activeFocus)
            typeText(name)
            keyClick(Qt.Key_Return)
            verify(!bar.editing)
            compare(SnapshotsController.currentName, name)
            compare(bar.selector.currentText, name)
        }

        function test_withoutSetUpsOnlySaveAsIsOffered() {
            makeBar()
            compare(bar.selector.currentText, "< No saved setups >")
            mouseClick(bar.menuButton)
            tryCompare(bar.menu, "opened", true)
            verify(!entry("save").enabled)
            verify(!entry("rename").enabled)
            verify(!entry("delete").enabled)
            verify(entry("saveAs").enabled)
            verify(entry("quit").enabled)
        }

        function test_setUpsMadeRenamedChosenAndDeleted() {
            makeBar()
            var generated = "New Snapshot ("
            runEntry("saveAs")
            compare(bar.nameEditor.fieldTextPending.substr(0, generated.length), generated)
            keyClick(Qt.Key_Escape)
            compare(SnapshotsController.hasSnapshots, false)

            saveAs("Studio")
            saveAs("Live")
            compare(SnapshotsController.rowCount(), 2)
            compare(SnapshotsController.currentIdx, 1)
            compare(bar.selector.currentIndex, 1)

            runEntry("rename")
            compare(bar.nameEditor.fieldTextPending, "Live")
            typeText("Night")
            keyClick(Qt.Key_Enter)
            compare(SnapshotsController.currentName, "Night")
            compare(bar.selector.currentText, "Night")

            // Choosing a row makes it current and applies it.
            appliedSpy.clear()
            mouseClick(bar.selector)
            var list = findChild(bar.selector, "list")
            waitForRendering(list)
            mouseClick(list, 20, 7)
            compare(SnapshotsController.currentIdx, 0)
            compare(bar.selector.currentText, "Studio")
            tryCompare(appliedSpy, "count", 1, 10000)
            wait(100)
            compare(appliedSpy.count, 1)

            appliedSpy.clear()
            runEntry("delete")
            tryCompare(appliedSpy, "count", 1, 10000)
            compare(SnapshotsController.rowCount(), 1)
            compare(bar.selector.currentText, "Night")
        }

        // A view created over a stored index shows it and applies nothing.
        function test_newViewTakesTheStoredIndex() {
            makeBar()
            saveAs("One")
            saveAs("Two")
            saveAs("Three")
            tryCompare(AudioSystemController, "busy", false, 10000)
            indexSpy.clear()
            appliedSpy.clear()
            busySpy.clear()
            var second = createTemporaryObject(barComponent, scene)
            waitForRendering(second)
            wait(100)
            compare(second.selector.currentIndex, 2)
            compare(second.selector.currentText, "Three")
            compare(SnapshotsController.currentIdx, 2)
            compare(indexSpy.count, 0)
            compare(appliedSpy.count, 0)
            compare(busySpy.count, 0)
        }

        // Save stores the current state into the current set-up: nothing
        // is left unsaved.
        function test_saveStoresTheChanges() {
            makeBar()
            saveAs("Studio")
            tryCompare(AudioSystemController, "busy", false, 10000)
            var mode = AudioSystemSettings.mode
            AudioSystemSettings.mode = mode === 2 ? 1 : 2
            tryVerify(function () { return StateChangeTracker.hasStateChanges() })
            runEntry("save")
            compare(StateChangeTracker.hasStateChanges(), false)
            AudioSystemSettings.mode = mode
            tryCompare(AudioSystemController, "busy", false, 10000)
        }

        function test_sleepButtonAndEditorWakeTheSystem() {
            makeBar()
            mouseClick(bar.sleepButton)
            compare(AudioSystemSettings.sleepState, true)
            bar.openEditor(false)
            compare(AudioSystemSettings.sleepState, false)
            verify(!bar.sleepButton.triggerState)
            keyClick(Qt.Key_Escape)
            compare(SnapshotsController.hasSnapshots, false)
        }
    }
}
