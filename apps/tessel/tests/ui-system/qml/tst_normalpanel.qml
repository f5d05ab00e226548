import QtQuick 2.15
import QtTest 1.15
import QtTools 1.0
import CppTypes 1.0
import "qrc:/Widgets/PluginsGrid"

// The panel of a ready loudspeaker over an emulated one: a change in the
// panel reaches the loudspeaker's feature, and a value set on the
// controller moves the control once the loudspeaker answered.
Item {
    id: scene

    width: 440
    height: 260

    property var uid
    property var deviceController

    GridController {
        id: grid

        width: 1
    }

    ListModelTools {
        id: ready

        model: ExtendedDevicesLists.inSystem
    }

    Component {
        id: panelComponent

        PluginNormalDevice {
            width: 420
            height: 246
        }
    }

    TestCase {
        id: test

        name: "NormalPanelSystem"
        when: windowShown

        readonly property int answerTimeout: 10000

        function storedFeatureValue(feature) {
            return testSystem.setting("Devices/" + scene.uid.toString() + "/Features/" + feature + "/value")
        }

        function makePanel(values) {
            var properties = values || {}
            properties.deviceController = scene.deviceController
            var panel = createTemporaryObject(panelComponent, scene, properties)
            verify(panel)
            verify(panel.soundController)
            // Rows and columns are laid out before the first frame.
            waitForRendering(panel)
            return panel
        }

        // The system mode, once the loudspeaker switched to it.
        function switchMode(mode) {
            AudioSystemSettings.mode = mode
            var probe = makePanel()
            tryCompare(probe.soundController, "mode", mode, answerTimeout)
            tryCompare(probe.soundController, "switchModeInProcessing", false, answerTimeout)
            probe.destroy()
        }

        function textOf(box) {
            return findChild(box, "input").text
        }

        function initTestCase() {
            var uids = testSystem.inject("Wren")
            compare(uids.length, 1)
            scene.uid = uids[0]
            tryVerify(function () { return ExtendedDevicesLists.sorted.rowCount() === 1 }, answerTimeout)
            PluginsListModel.addItem(scene.uid)
            tryVerify(function () { return grid.isInitialized(Qt.point(0, 0)) }, answerTimeout)
            scene.deviceController = grid.getCellDeviceController(Qt.point(0, 0))
            var probe = makePanel()
            tryVerify(function () { return probe.soundController.mode !== 0 }, answerTimeout)
            tryVerify(function () { return probe.soundController.delay !== undefined }, answerTimeout)
            probe.destroy()
        }

        function test_1_advancedPanel() {
            switchMode(2)
            var panel = makePanel()
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            verify(String(panel.body.source).endsWith("/PEQ_control.qml"))
            verify(panel.levelBox.visible)
            compare(findChild(panel.body.item, "bands").count, 6)
            // An emulated loudspeaker has no digital inputs.
            compare(panel.inputBox.count, 2)
        }

        function test_2_delayStepReachesTheLoudspeaker() {
            switchMode(2)
            var panel = makePanel()
            var mode = panel.soundController
            var before = Number(mode.delay)
            compare(textOf(panel.delayBox), before.toFixed(1))
            mouseClick(findChild(panel.delayBox, "incrementButton"))
            var expected = Math.round((before + 0.1) * 10) / 10
            tryVerify(function () { return Math.abs(Number(storedFeatureValue("EmDelay")) - expected) < 1e-6 },
                      answerTimeout)
            tryVerify(function () { return Math.abs(Number(mode.delay) - expected) < 1e-6 }, answerTimeout)
            compare(textOf(panel.delayBox), expected.toFixed(1))
        }

        function test_3_controllerValueMovesTheControls() {
            switchMode(2)
            var panel = makePanel()
            var mode = panel.soundController
            mode.gain = -7.5
            tryCompare(findChild(panel.levelBox, "input"), "text", "-7.5", answerTimeout)
            mode.delay = 4.2
            tryCompare(findChild(panel.delayBox, "input"), "text", "4.2", answerTimeout)
            mode.input = 1
            tryCompare(panel.inputBox, "currentText", "RCA", answerTimeout)
            mode.mute = true
            tryCompare(panel, "muteStatus", true, answerTimeout)
            mode.mute = false
            tryCompare(panel, "muteStatus", false, answerTimeout)
        }

        function test_4_inputChoiceReachesTheLoudspeaker() {
            switchMode(2)
            var panel = makePanel()
            var mode = panel.soundController
            mode.input = 0
            tryCompare(panel.inputBox, "currentIndex", 0, answerTimeout)
            mouseClick(panel.inputBox)
            var list = findChild(panel.inputBox, "list")
            tryVerify(function () { return list.visible && list.count === 2 })
            mouseClick(list.itemAtIndex(1))
            tryCompare(mode, "input", 1, answerTimeout)
            compare(Number(storedFeatureValue("EmInputSelection")), 1)
        }

        function test_5_advancedBandEditing() {
            switchMode(2)
            var panel = makePanel()
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            var body = panel.body.item
            var adv = panel.soundController.advanceSubcontroller
            var band = findChild(body, "band0")
            var type = findChild(band, "type")
            var freq = findChild(band, "freq")
            var gain = findChild(band, "gain")
            if (!type.enabled) {
                mouseClick(findChild(band, "enableButton"))
                tryVerify(function () { return type.enabled }, answerTimeout)
            }
            verify(freq.enabled)
            compare(freq.from, adv.minFreq)
            compare(freq.to, adv.maxFreq)

            var start = freq.value
            mouseClick(findChild(freq, "incrementButton"))
            var next = adv.incrementFreq(start)
            verify(next > start)
            compare(freq.value, next)
            // The band list holds the loudspeaker's confirmed band.
            tryVerify(function () { return scene.bandValue(adv, 0, "f") === next }, answerTimeout)

            // A high-pass band has no gain.
            type.currentIndex = 3
            tryVerify(function () { return scene.bandValue(adv, 0, "filterType") === 3 }, answerTimeout)
            tryVerify(function () { return !gain.enabled }, answerTimeout)
            type.currentIndex = 1
            tryVerify(function () { return gain.enabled }, answerTimeout)
        }

        function test_5b_bandGainShownAsStepped() {
            switchMode(2)
            var panel = makePanel({ loopbackGuardMs: 50 })
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            var adv = panel.soundController.advanceSubcontroller
            var band = findChild(panel.body.item, "band0")
            var gain = findChild(band, "gain")
            if (!gain.enabled) {
                mouseClick(findChild(band, "enableButton"))
                tryVerify(function () { return gain.enabled }, answerTimeout)
            }
            var start = Math.round(gain.value * 10) / 10
            mouseClick(findChild(gain, "incrementButton"))
            var expected = Math.round((start + 0.1) * 10) / 10
            tryVerify(function () { return Math.abs(scene.bandValue(adv, 0, "gain") - expected) < 1e-4 },
                      answerTimeout)
            // The loudspeaker's single-precision echo, taken after the guard,
            // shows as the number stepped to.
            wait(100)
            compare(findChild(gain, "input").text, String(expected))
        }

        function test_6_frequencyStopsAtTheEnds() {
            switchMode(2)
            var panel = makePanel()
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            var adv = panel.soundController.advanceSubcontroller
            var band = findChild(panel.body.item, "band0")
            var freq = findChild(band, "freq")
            if (!freq.enabled)
                mouseClick(findChild(band, "enableButton"))
            tryVerify(function () { return freq.enabled }, answerTimeout)
            freq.value = adv.maxFreq
            tryVerify(function () { return scene.bandValue(adv, 0, "f") === adv.maxFreq }, answerTimeout)
            verify(!findChild(freq, "incrementButton").enabled)
            compare(adv.incrementFreq(adv.maxFreq), adv.maxFreq)
            freq.value = adv.minFreq
            tryVerify(function () { return scene.bandValue(adv, 0, "f") === adv.minFreq }, answerTimeout)
            verify(!findChild(freq, "decrementButton").enabled)
            compare(adv.decrementFreq(adv.minFreq), adv.minFreq)
        }

        function test_7_backplateChoiceReachesTheLoudspeaker() {
            switchMode(1)
            var panel = makePanel()
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            verify(String(panel.body.source).endsWith("/BPEQ_control.qml"))
            verify(!panel.levelBox.visible)
            var bp = panel.soundController.bpSubcontroller
            var bass = findChild(panel.body.item, "bass")
            var wanted = bp.bass === -2 ? 2 : -2
            var name = wanted > 0 ? "+2" : "-2"
            mouseClick(findChild(bass, "box" + name))
            tryCompare(bp, "bass", wanted, answerTimeout)
            verify(findChild(bass, "box" + name).trigger)
            compare(String(findChild(bass, "curve" + name).source),
                    "qrc:/Assets/BaseEqLines/Bass" + name + "_gold.svg")
            bp.bass = 0
            tryVerify(function () { return findChild(bass, "box0").trigger }, answerTimeout)
            verify(!findChild(bass, "box" + name).trigger)
        }

        function test_8_offAndSoundIdBodies() {
            switchMode(4)
            var panel = makePanel()
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            compare(findChild(panel.body.item, "status").text, "[Adaptation Inactive]")
            switchMode(3)
            tryVerify(function () { return String(panel.body.source).endsWith("/SoundID_control.qml") },
                      answerTimeout)
            tryVerify(function () { return panel.isInitialized }, answerTimeout)
            compare(findChild(panel.body.item, "status").text, "[Inactive]")
        }
    }

    ListModelTools {
        id: bandsTools
    }

    function bandValue(adv, row, role) {
        bandsTools.model = adv.bandsList
        return bandsTools.getData(row, role)
    }
}
