import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0

// Closing the main window over the real objects: the state-change tracker
// decides between quitting at once and the save prompt.
TestCase {
    id: test

    name: "CloseChecksSystem"
    when: windowShown

    property var window: null

    function initTestCase() {
        // Past the first start: neither the consent nor the tour opens.
        AnalyticsSettings.isAnalyticsEnabled = false
        testSystem.setSetting("tutorialShown", true)
    }

    SignalSpy {
        id: appliedSpy

        target: SnapshotsController
        signalName: "snapshotApplied"
    }

    function start() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        tryCompare(window.geometryController, "geometryInitialized", true)
        waitForRendering(window.contentItem)
    }

    function init() {
        tryCompare(AudioSystemController, "busy", false, 10000)
        appliedSpy.clear()
    }

    function cleanup() {
        if (window) {
            window.forceQuit = true
            window.close()
            window.destroy()
            window = null
            wait(0)
        }
    }

    function test_1_unchangedStateQuitsAtOnce() {
        start()
        compare(StateChangeTracker.hasStateChanges(), false)
        window.close()
        verify(!window.visible)
    }

    function test_1_quitFromTheMenu() {
        start()
        var bar = window.applicationSettings
        mouseClick(bar.menuButton)
        tryCompare(bar.menu, "opened", true)
        waitForRendering(bar.menu.contentItem)
        var quit = findChild(bar.menu.contentItem, "menuEntry_quit")
        mouseClick(quit, quit.width / 2, quit.height - 8)
        tryCompare(window, "visible", false)
    }

    function test_2_changedStateAsksAndDiscardQuitsOnceReverted() {
        start()
        var mode = AudioSystemSettings.mode
        AudioSystemSettings.mode = mode === 2 ? 1 : 2
        tryVerify(function () { return StateChangeTracker.hasStateChanges() })
        tryCompare(AudioSystemController, "busy", false, 10000)
        window.close()
        verify(window.visible)
        var prompt = findChild(window, "saveOnExitPopup")
        tryCompare(prompt, "opened", true)
        var discard = null
        tryVerify(function () { return (discard = findChild(prompt.contentItem, "discardButton")) !== null })
        tryVerify(function () { return discard.visible && discard.width > 0 })
        waitForRendering(discard)
        mouseClick(discard)
        tryCompare(findChild(prompt.contentItem, "processingText"), "visible", true)
        // The last settings are applied again, then the window closes.
        tryCompare(appliedSpy, "count", 1, 10000)
        tryCompare(window, "visible", false)
        compare(AudioSystemSettings.mode, mode)
        compare(StateChangeTracker.hasStateChanges(), false)
    }
}
