import QtQuick 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0

// The main window's close checks and the outcomes of the popups they open.
Item {
    id: scene

    readonly property var checkPopups: ["fwUpdateInProgressPopup", "forceQuitPopup", "saveOnExitPopup"]

    TestCase {
        id: test

        name: "CloseChecks"
        when: windowShown

        property var window: null

        function initTestCase() {
            // A consent is stored: its popup stays closed at the start.
            AnalyticsSettings.isAnalyticsEnabled = false
        }

        function start() {
            var component = Qt.createComponent("qrc:/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window)
            tryCompare(window.geometryController, "geometryInitialized", true)
            waitForRendering(window.contentItem)
            return window
        }

        function popup(name) {
            var found = findChild(window, name)
            verify(found, name)
            return found
        }

        function init() {
            testSettings.clear()
            FwUpdateController.updateInProgress = false
            AudioSystemSettings.busy = false
            AudioSystemSettings.blocked = false
            AudioSystemController.busy = false
            StateChangeTracker.changes = false
            StateChangeTracker.questions = 0
            SwUpdateNotifier.updateAvailable = undefined
            SnapshotsController.reset(["Studio"], 0)
        }

        function cleanup() {
            if (window) {
                // Nothing may hold the window open any more.
                FwUpdateController.updateInProgress = false
                AudioSystemSettings.busy = false
                AudioSystemController.busy = false
                StateChangeTracker.changes = false
                window.close()
                window.destroy()
                window = null
                wait(0)
            }
            testSettings.clear()
        }

        // Each row: the pending conditions, and the popup that opens (none:
        // the window closes).
        function test_closeChecksInOrder_data() {
            return [
                { tag: "nothing pending", quits: true, questions: 1 },
                { tag: "unsaved changes", changes: true, opens: "saveOnExitPopup", questions: 1 },
                { tag: "settings busy", settingsBusy: true, opens: "forceQuitPopup", questions: 0 },
                { tag: "system controller busy", controllerBusy: true, opens: "forceQuitPopup", questions: 0 },
                { tag: "busy with unsaved changes", controllerBusy: true, changes: true, opens: "forceQuitPopup",
                  questions: 0 },
                { tag: "firmware update", fw: true, opens: "fwUpdateInProgressPopup", questions: 0 },
                { tag: "firmware update with unsaved changes", fw: true, changes: true,
                  opens: "fwUpdateInProgressPopup", questions: 0 },
                { tag: "firmware update, busy, unsaved changes", fw: true, controllerBusy: true, changes: true,
                  opens: "fwUpdateInProgressPopup", questions: 0 }
            ]
        }

        function test_closeChecksInOrder(data) {
            start()
            FwUpdateController.updateInProgress = !!data.fw
            AudioSystemSettings.busy = !!data.settingsBusy
            AudioSystemController.busy = !!data.controllerBusy
            StateChangeTracker.changes = !!data.changes
            window.close()
            compare(StateChangeTracker.questions, data.questions)
            compare(window.visible, !data.quits)
            for (var i = 0; i < scene.checkPopups.length; ++i) {
                var name = scene.checkPopups[i]
                if (name === data.opens)
                    tryCompare(popup(name), "opened", true)
                else
                    compare(popup(name).visible, false, name)
            }
        }

        function test_quitFromTheMenuRunsTheChecks() {
            start()
            StateChangeTracker.changes = true
            window.applicationSettings.closeApp()
            verify(window.visible)
            tryCompare(popup("saveOnExitPopup"), "opened", true)
            StateChangeTracker.changes = false
            popup("saveOnExitPopup").close()
            window.applicationSettings.closeApp()
            verify(!window.visible)
        }

        // Each row: the condition that held the window open, the popup
        // and the signal by which the user quits anyway.
        function test_quitAnyway_data() {
            return [
                { tag: "force quit", controllerBusy: true, popup: "forceQuitPopup",
                  signal: "appForceQuitRequested" },
                { tag: "save prompt", changes: true, popup: "saveOnExitPopup", signal: "closeAppRequested" }
            ]
        }

        function test_quitAnyway(data) {
            start()
            AudioSystemController.busy = !!data.controllerBusy
            StateChangeTracker.changes = !!data.changes
            window.close()
            var prompt = popup(data.popup)
            tryCompare(prompt, "opened", true)
            verify(!window.forceQuit)
            StateChangeTracker.questions = 0
            prompt[data.signal]()
            verify(window.forceQuit)
            verify(!window.visible)
            // Nothing was asked again.
            compare(StateChangeTracker.questions, 0)
        }

        function test_saveNewOpensTheEditorAndDoesNotQuit() {
            start()
            StateChangeTracker.changes = true
            AudioSystemSettings.sleepState = true
            window.close()
            var prompt = popup("saveOnExitPopup")
            tryCompare(prompt, "opened", true)
            prompt.saveNew()
            tryCompare(prompt, "visible", false)
            verify(window.visible)
            verify(!window.forceQuit)
            var bar = window.applicationSettings
            verify(bar.editing)
            compare(AudioSystemSettings.sleepState, false)
            tryVerify(function () { return bar.nameEditor.activeFocus })
            compare(bar.nameEditor.fieldTextPending, "New Snapshot (fake)")
            keyClick(Qt.Key_Return)
            compare(SnapshotsController.calls, ["makeSnapshot New Snapshot (fake)"])
            // Saved: the next close quits at once.
            StateChangeTracker.changes = false
            window.close()
            verify(!window.visible)
        }

        function test_failedSaveDoesNotQuit() {
            start()
            StateChangeTracker.changes = true
            window.close()
            var prompt = popup("saveOnExitPopup")
            tryCompare(prompt, "opened", true)
            tryVerify(function () { return prompt.item !== null })
            var save = findChild(prompt.item, "saveButton")
            verify(save)
            waitForRendering(prompt.item)
            mouseClick(save)
            compare(SnapshotsController.calls, ["updateSnapshot"])
            SnapshotsController.failSave()
            tryCompare(prompt, "visible", false)
            tryCompare(popup("saveFailedPopup"), "opened", true)
            // The apply that follows the save no longer quits.
            SnapshotsController.finishApply()
            wait(0)
            verify(window.visible)
            verify(!window.forceQuit)
        }

        function test_firmwareUpdateFinished_data() {
            return [
                { tag: "success", success: true, failedOpens: false },
                { tag: "failure", success: false, failedOpens: true }
            ]
        }

        function test_firmwareUpdateFinished(data) {
            start()
            FwUpdateController.updateInProgress = true
            window.close()
            var progress = popup("fwUpdateInProgressPopup")
            tryCompare(progress, "opened", true)
            FwUpdateController.updateInProgress = false
            FwUpdateController.updateFinished(data.success)
            tryCompare(progress, "visible", false)
            if (data.failedOpens)
                tryCompare(popup("fwUpdateFailedPopup"), "opened", true)
            else
                compare(popup("fwUpdateFailedPopup").visible, false)
            verify(window.visible)
        }

        function test_softwareUpdateKnownAtStart() {
            SwUpdateNotifier.updateAvailable = { infoUrl: "https://example.com/tessel/1.2.0" }
            start()
            var notice = popup("swUpdateAvailablePopup")
            tryCompare(notice, "opened", true)
            compare(notice.infoUrl, "https://example.com/tessel/1.2.0")
        }

        function test_softwareUpdateFoundLater() {
            start()
            var notice = popup("swUpdateAvailablePopup")
            wait(50)
            compare(notice.visible, false)
            // No update: nothing opens.
            SwUpdateNotifier.updateAvailable = undefined
            wait(50)
            compare(notice.visible, false)
            SwUpdateNotifier.updateAvailable = { infoUrl: "https://example.com/tessel/1.3.0" }
            tryCompare(notice, "opened", true)
            compare(notice.infoUrl, "https://example.com/tessel/1.3.0")
        }
    }
}
