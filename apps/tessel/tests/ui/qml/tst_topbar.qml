import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"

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

    // Stands in for the tour.
    Popup {
        id: tour

        width: 100
        height: 50
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        id: test

        name: "TopBar"
        when: windowShown

        property var bar: null

        function initTestCase() {
            // A consent is stored: its popup opens only when asked for.
            AnalyticsSettings.isAnalyticsEnabled = false
            TSOverlay.overlay = scene.Overlay.overlay
        }

        function cleanupTestCase() {
            TSOverlay.overlay = null
        }

        function makeBar() {
            bar = createTemporaryObject(barComponent, scene)
            verify(bar)
            waitForRendering(bar)
            return bar
        }

        function init() {
            testSettings.setValue("tutorialShown", true)
            AudioSystemSettings.blocked = false
            AudioSystemSettings.busy = false
            AudioSystemSettings.sleepState = false
            AudioSystemController.busy = false
            SnapshotsController.reset(["Studio", "Live", "Night"], 1)
            spy.clear()
            spy.target = null
            spy.signalName = ""
        }

        function cleanup() {
            if (bar && bar.menu.visible)
                bar.menu.close()
            tour.close()
            bar = null
        }

        function entry(name) {
            return findChild(bar.menu.contentItem, "menuEntry_" + name)
        }

        function openMenu() {
            mouseClick(bar.menuButton)
            tryCompare(bar.menu, "opened", true)
            waitForRendering(bar.menu.contentItem)
            verify(bar.menuButton.triggerState)
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function clickEntry(name) {
            var item = entry(name)
            verify(item, name)
            mouseClick(item, item.width / 2, item.height - 8)
        }

        // Each row: set-ups stored, what blocks the controls, and the
        // entries enabled then.
        function test_failedSaveIsTold() {
            makeBar()
            var notice = bar.saveFailedPopup
            verify(!notice.visible)
            SnapshotsController.failSave()
            tryVerify(function () { return notice.opened && notice.item !== null })
            compare(findChild(notice.item, "header").text, "The setup could not be saved!")
            mouseClick(findChild(notice.item, "button_OK"))
            tryCompare(notice, "visible", false)
        }

        function test_menuEntriesEnabled_data() {
            var all = ["save", "saveAs", "rename", "delete", "loadSoundId", "dataPrivacy", "quit"]
            return [
                { tag: "set-ups, free", setups: true, block: "",
                  enabled: all },
                { tag: "no set-ups, free", setups: false, block: "",
                  enabled: ["saveAs", "loadSoundId", "dataPrivacy", "quit"] },
                { tag: "set-ups, settings blocked", setups: true, block: "settings",
                  enabled: ["quit"] },
                { tag: "set-ups, system controller busy", setups: true, block: "controller",
                  enabled: ["quit"] },
                { tag: "no set-ups, system controller busy", setups: false, block: "controller",
                  enabled: ["quit"] }
            ]
        }

        function test_menuEntriesEnabled(data) {
            SnapshotsController.reset(data.setups ? ["Studio"] : [], 0)
            makeBar()
            openMenu()
            AudioSystemSettings.blocked = data.block === "settings"
            AudioSystemController.busy = data.block === "controller"
            for (var i = 0; i < bar.menuEntries.length; ++i) {
                var name = bar.menuEntries[i].name
                var item = entry(name)
                var expected = data.enabled.indexOf(name) >= 0
                compare(item.enabled, expected, name)
                compare(String(findChild(item, "label").color), expected ? "#c2c4c3" : "#5a5a5a", name)
            }
            // A disabled entry does nothing and keeps the menu open.
            if (data.enabled.indexOf("saveAs") < 0) {
                clickEntry("saveAs")
                verify(bar.menu.visible)
                verify(!bar.editing)
            }
        }

        function test_menuLayout() {
            makeBar()
            openMenu()
            compare(bar.menu.x, 25)
            compare(bar.menu.y, 40)
            compare(bar.menu.width, 200)
            compare(bar.menu.height, 176)
            var ys = []
            for (var i = 0; i < bar.menuEntries.length; ++i) {
                var item = entry(bar.menuEntries[i].name)
                ys.push(item.y + item.height - 16)
            }
            // 4 pixels between entries, 16 more before a new section.
            compare(ys, [0, 20, 40, 60, 96, 132, 152])
        }

        // Each row: the entry and what it must reach.
        function test_menuActions_data() {
            return [
                { tag: "Save", name: "save", calls: ["updateSnapshot"] },
                { tag: "Delete", name: "delete", calls: ["remove"] },
                { tag: "Save As", name: "saveAs", calls: [], editor: "New Snapshot (fake)" },
                { tag: "Rename", name: "rename", calls: [], editor: "Live" },
                { tag: "Load SoundID", name: "loadSoundId", calls: [], signal: "loadSoundIdRequested" },
                { tag: "Data and Privacy", name: "dataPrivacy", calls: [], opens: "consentPopup" },
                { tag: "Quit", name: "quit", calls: [], signal: "closeApp" }
            ]
        }

        function test_menuActions(data) {
            makeBar()
            if (data.signal) {
                spy.target = bar
                spy.signalName = data.signal
            }
            openMenu()
            clickEntry(data.name)
            tryCompare(bar.menu, "visible", false)
            verify(!bar.menuButton.triggerState)
            compare(SnapshotsController.calls, data.calls)
            if (data.signal)
                compare(spy.count, 1)
            if (data.opens) {
                tryCompare(bar[data.opens], "opened", true)
                bar[data.opens].close()
                tryCompare(bar[data.opens], "visible", false)
            } else {
                compare(bar.consentPopup.visible, false)
            }
            if (data.name === "loadSoundId") {
                // The SoundID file dialog opens in a window of its own,
                // which takes the activation until it closes.
                tryCompare(bar.soundIdDialog.fileDialog, "visible", true)
                bar.soundIdDialog.fileDialog.reject()
                tryCompare(bar.soundIdDialog.fileDialog, "visible", false)
                scene.Window.window.requestActivate()
                tryCompare(scene.Window.window, "active", true)
            }
            compare(bar.editing, data.editor !== undefined)
            if (data.editor !== undefined) {
                // The editor keeps the focus the click gave it.
                wait(0)
                verify(bar.nameEditor.activeFocus)
                compare(bar.nameEditor.fieldTextPending, data.editor)
            }
        }

        function test_menuButtonResetWhenTheMenuCloses_data() {
            return [
                { tag: "Escape", how: "escape" },
                { tag: "press outside", how: "outside" },
                { tag: "menu button again", how: "button" },
                { tag: "entry clicked", how: "entry" }
            ]
        }

        function test_menuButtonResetWhenTheMenuCloses(data) {
            makeBar()
            openMenu()
            if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.how === "outside")
                mouseClick(scene, 600, 250)
            else if (data.how === "button")
                mouseClick(bar.menuButton)
            else
                clickEntry("save")
            tryCompare(bar.menu, "visible", false)
            compare(bar.menuButton.triggerState, false)
            // It opens again at the next click.
            openMenu()
        }

        function test_nameEditorAcceptsWithEnter_data() {
            return [
                { tag: "new, Enter", rename: false, key: Qt.Key_Enter, call: "makeSnapshot Garden" },
                { tag: "new, Return", rename: false, key: Qt.Key_Return, call: "makeSnapshot Garden" },
                { tag: "rename, Return", rename: true, key: Qt.Key_Return, call: "renameSnapshot Garden" }
            ]
        }

        function test_nameEditorAcceptsWithEnter(data) {
            makeBar()
            AudioSystemSettings.sleepState = true
            bar.openEditor(data.rename)
            // The system is woken before anything else.
            compare(AudioSystemSettings.sleepState, false)
            verify(bar.nameEditor.visible)
            verify(!bar.selector.visible)
            verify(bar.nameEditor.activeFocus)
            compare(bar.nameEditor.fieldTextPending, data.rename ? "Live" : "New Snapshot (fake)")
            // Everything selected: typing replaces the name.
            typeText("Garden")
            keyClick(data.key)
            compare(SnapshotsController.calls, [data.call])
            verify(!bar.editing)
            verify(bar.selector.visible)
            compare(bar.nameEditor.text, "")
        }

        function test_nameEditorStoresNothingOnCancel_data() {
            return [
                { tag: "Escape, new", rename: false, how: "escape" },
                { tag: "Escape, rename", rename: true, how: "escape" },
                { tag: "focus loss, new", rename: false, how: "focus" },
                { tag: "focus loss, rename", rename: true, how: "focus" }
            ]
        }

        function test_nameEditorStoresNothingOnCancel(data) {
            makeBar()
            bar.openEditor(data.rename)
            typeText("Garden")
            if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(bar.sleepButton)
            verify(!bar.editing)
            verify(bar.selector.visible)
            compare(bar.nameEditor.text, "")
            compare(SnapshotsController.calls, [])
            // A later Enter stores nothing either.
            keyClick(Qt.Key_Return)
            compare(SnapshotsController.calls, [])
        }

        function test_nameEditorTakesAtMost40Characters() {
            makeBar()
            bar.openEditor(false)
            typeText("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
            keyClick(Qt.Key_Return)
            compare(SnapshotsController.calls, ["makeSnapshot abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"])
        }

        function test_selectorTakesTheControllersIndex_data() {
            return [
                { tag: "index 2", names: ["Studio", "Live", "Night"], index: 2, shown: "Night" },
                { tag: "index 0", names: ["Studio", "Live", "Night"], index: 0, shown: "Studio" },
                { tag: "placeholder", names: [], index: 0, shown: "< No saved setups >" },
                { tag: "index -1", names: ["Studio", "Live"], index: -1 }
            ]
        }

        function test_selectorTakesTheControllersIndex(data) {
            SnapshotsController.reset(data.names, data.index)
            makeBar()
            wait(50)
            // Loading the view applies nothing and writes no index.
            compare(SnapshotsController.calls, [])
            compare(SnapshotsController.currentIdx, data.index)
            if (data.shown !== undefined) {
                compare(bar.selector.currentIndex, data.index)
                compare(bar.selector.currentText, data.shown)
            }
        }

        function pickRow(row) {
            mouseClick(bar.selector)
            var popup = findChild(bar.selector, "popup")
            tryCompare(popup, "opened", true)
            var list = findChild(bar.selector, "list")
            waitForRendering(list)
            mouseClick(list, 20, row * 20 + 7)
            tryCompare(popup, "visible", false)
        }

        // Each row: the set-ups, the current one, the row chosen, whether
        // the system controller is busy, and the calls made.
        function test_choosingARow_data() {
            return [
                { tag: "another row", names: ["Studio", "Live", "Night"], index: 2, pick: 0,
                  calls: ["setCurrentIdx 0"] },
                { tag: "the current row again", names: ["Studio", "Live", "Night"], index: 1, pick: 1,
                  calls: ["setCurrentIdx 1"] },
                { tag: "the current row while busy", names: ["Studio", "Live", "Night"], index: 1, pick: 1,
                  busy: true, calls: [] },
                { tag: "the placeholder", names: [], index: 0, pick: 0, calls: [] }
            ]
        }

        function test_choosingARow(data) {
            SnapshotsController.reset(data.names, data.index)
            makeBar()
            if (data.busy) {
                mouseClick(bar.selector)
                // Busy once the list is open: the cover is under it.
                AudioSystemController.busy = true
                var list = findChild(bar.selector, "list")
                waitForRendering(list)
                mouseClick(list, 20, data.pick * 20 + 7)
            } else {
                pickRow(data.pick)
            }
            compare(SnapshotsController.calls, data.calls)
            compare(SnapshotsController.currentIdx, data.pick)
            compare(bar.selector.currentIndex, data.pick)
        }

        function test_selectorFollowsTheController() {
            makeBar()
            pickRow(2)
            // A set-up made or removed elsewhere moves the selector.
            SnapshotsController.currentIdx = 0
            compare(bar.selector.currentIndex, 0)
            compare(bar.selector.currentText, "Studio")
        }

        function test_selectorSize_data() {
            return [
                { tag: "wide", width: 900, expected: 415 },
                { tag: "541", width: 541, expected: 415 },
                { tag: "540", width: 540, expected: 415 },
                { tag: "narrow", width: 500, expected: 375 }
            ]
        }

        function test_selectorSize(data) {
            makeBar()
            bar.width = data.width
            compare(bar.selector.width, data.expected)
            compare(bar.selector.height, 25)
            compare(bar.selector.mapToItem(bar, 0, 0).x, 25 + 3 * 35 + 10)
            compare(bar.selector.mapToItem(bar, 0, 0).y, 10)
        }

        function test_coverWhileBlocked_data() {
            return [
                { tag: "settings blocked", block: "settings" },
                { tag: "system controller busy", block: "controller" }
            ]
        }

        function test_coverWhileBlocked(data) {
            makeBar()
            verify(!bar.cover.visible)
            AudioSystemSettings.blocked = data.block === "settings"
            AudioSystemController.busy = data.block === "controller"
            verify(bar.cover.visible)
            verify(!bar.sleepButton.enabled)
            verify(bar.menuButton.enabled)
            mouseClick(bar.selector)
            wait(50)
            verify(!findChild(bar.selector, "popup").visible)
            AudioSystemSettings.blocked = false
            AudioSystemController.busy = false
            verify(!bar.cover.visible)
            verify(bar.sleepButton.enabled)
        }

        function test_sleepButtonBothWays() {
            makeBar()
            mouseClick(bar.sleepButton)
            compare(AudioSystemSettings.sleepState, true)
            verify(bar.sleepButton.triggerState)
            // Woken elsewhere, by the sleep cover for instance.
            AudioSystemSettings.sleepState = false
            verify(!bar.sleepButton.triggerState)
            AudioSystemSettings.sleepState = true
            verify(bar.sleepButton.triggerState)
            mouseClick(bar.sleepButton)
            compare(AudioSystemSettings.sleepState, false)
            // Disabled while blocked.
            AudioSystemSettings.blocked = true
            mouseClick(bar.sleepButton)
            compare(AudioSystemSettings.sleepState, false)
        }

        function test_tutorialButtonBothWays() {
            makeBar()
            bar.tutorialPopup = tour
            mouseClick(bar.tutorialButton)
            tryCompare(tour, "visible", true)
            verify(bar.tutorialButton.triggerState)
            // The tour closed from inside.
            tour.close()
            tryCompare(tour, "visible", false)
            verify(!bar.tutorialButton.triggerState)
            tour.open()
            tryVerify(function () { return bar.tutorialButton.triggerState })
        }

        function test_tutorialButtonWithoutTour() {
            makeBar()
            bar.tutorialPopup = null
            mouseClick(bar.tutorialButton)
            verify(!bar.tutorialButton.triggerState)
        }
    }
}
