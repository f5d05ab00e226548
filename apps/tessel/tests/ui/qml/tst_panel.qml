import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import PanelFakes 1.0
import "qrc:/Widgets/PluginsGrid"

Item {
    id: scene

    width: 440
    height: 260

    Component {
        id: modeComponent

        FakePanelModeController {}
    }

    Component {
        id: settingsComponent

        FakePanelCommonSettings {}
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

        name: "PluginNormalDevice"
        when: windowShown

        function makePanel(modeValues, settingsValues, panelValues) {
            var mode = createTemporaryObject(modeComponent, test, modeValues || {})
            // The fake records its initial values as writes.
            mode.clearWrites()
            var settings = createTemporaryObject(settingsComponent, test, settingsValues || {})
            var values = panelValues || {}
            values.soundController = mode
            values.commonSettings = settings
            var panel = createTemporaryObject(panelComponent, scene, values)
            verify(panel)
            // Showing the loudspeaker writes nothing to it.
            compare(mode.writes, [])
            waitForRendering(panel)
            return panel
        }

        function inputTexts(panel) {
            var texts = []
            for (var i = 0; i < panel.inputBox.count; ++i) {
                panel.inputBox.currentIndex = i
                texts.push(panel.inputBox.currentText)
            }
            return texts
        }

        function textOf(box) {
            return findChild(box, "input").text
        }

        function init() {
            AudioSystemSettings.mode = 2
        }

        function test_inputsBySerialNumber_data() {
            return [
                { tag: "digital model", serial: "G0012345",
                  inputs: ["XLR", "RCA", "AES3 L", "AES3 R", "AES3 \u2211"] },
                { tag: "analogue model", serial: "L0012345", inputs: ["XLR", "RCA"] },
                { tag: "lower-case g", serial: "g0012345", inputs: ["XLR", "RCA"] },
                { tag: "not fetched", serial: undefined, inputs: ["XLR", "RCA"] },
            ]
        }

        function test_inputsBySerialNumber(data) {
            var panel = makePanel({}, { serialNumber: data.serial })
            compare(inputTexts(panel), data.inputs)
        }

        function test_inputFollowsTheControllerBothWays() {
            var panel = makePanel({ input: 1 }, { serialNumber: "G0012345" })
            var mode = panel.soundController
            compare(panel.inputBox.currentText, "RCA")
            mouseClick(panel.inputBox)
            var list = findChild(panel.inputBox, "list")
            tryVerify(function () { return list.visible && list.count === 5 })
            mouseClick(list.itemAtIndex(3))
            compare(mode.writes, ["input=3"])
            mode.report("input", 4)
            compare(panel.inputBox.currentText, "AES3 \u2211")
        }

        function test_serialArrivingLaterKeepsTheInput() {
            var panel = makePanel({ input: 1 }, { serialNumber: undefined })
            var mode = panel.soundController
            compare(panel.inputBox.count, 2)
            panel.commonSettings.serialNumber = "G0012345"
            compare(panel.inputBox.count, 5)
            compare(panel.inputBox.currentIndex, 1)
            compare(mode.writes, [])
        }

        function test_digitalInputOnAnAnalogueListShowsNothing() {
            var panel = makePanel({ input: 2 }, { serialNumber: "L0012345" })
            compare(panel.inputBox.currentIndex, 2)
            compare(panel.inputBox.currentText, "")
            compare(panel.soundController.writes, [])
        }

        function test_levelHiddenInSimple() {
            AudioSystemSettings.mode = 1
            var panel = makePanel()
            verify(!panel.levelBox.visible)
            verify(!panel.levelLabel.visible)
            verify(panel.delayBox.visible)
            AudioSystemSettings.mode = 2
            verify(panel.levelBox.visible)
            verify(panel.levelLabel.visible)
        }

        function test_spinBoxRanges_data() {
            return [
                { tag: "delay", box: "delayBox", from: 0, to: 10, suffix: "ms",
                  value: 2.25, shown: "2.3", top: "10.0", bottom: "0.0" },
                { tag: "level", box: "levelBox", from: -60, to: 12, suffix: "dB",
                  value: -3, shown: "-3.0", top: "12.0", bottom: "-60.0" },
            ]
        }

        function test_spinBoxRanges(data) {
            var panel = makePanel()
            var box = panel[data.box]
            compare(box.from, data.from)
            compare(box.to, data.to)
            compare(box.step, 0.1)
            compare(box.suffix, data.suffix)
            var property = data.box === "delayBox" ? "delay" : "gain"
            panel.soundController.report(property, data.value)
            compare(textOf(box), data.shown)
            panel.soundController.report(property, data.to)
            compare(textOf(box), data.top)
            verify(!findChild(box, "incrementButton").enabled)
            panel.soundController.report(property, data.from)
            compare(textOf(box), data.bottom)
            verify(!findChild(box, "decrementButton").enabled)
        }

        function test_stepReachesTheController_data() {
            return [
                { tag: "delay", box: "delayBox", property: "delay", start: 1, written: "delay=1.1" },
                { tag: "level", box: "levelBox", property: "gain", start: -6, written: "gain=-5.9" },
            ]
        }

        function test_stepReachesTheController(data) {
            var panel = makePanel()
            var mode = panel.soundController
            mode.report(data.property, data.start)
            mouseClick(findChild(panel[data.box], "incrementButton"))
            compare(mode.writes, [data.written])
        }

        function test_refusedWriteFallsBackAfterTheGuard_data() {
            return [
                { tag: "delay", box: "delayBox", property: "delay", old: "1.0", stepped: "1.1" },
                { tag: "level", box: "levelBox", property: "gain", old: "1.0", stepped: "1.1" },
            ]
        }

        function test_refusedWriteFallsBackAfterTheGuard(data) {
            // Within the guard the user's value stays...
            var kept = makePanel({ refuseWrites: true })
            kept.soundController.report(data.property, 1)
            mouseClick(findChild(kept[data.box], "incrementButton"))
            tryCompare(kept.soundController, "refusals", 1)
            compare(kept.soundController[data.property], 1)
            compare(textOf(kept[data.box]), data.stepped)

            // ...after it the loudspeaker's old value is shown again.
            var restored = makePanel({ refuseWrites: true }, {}, { loopbackGuardMs: 50 })
            restored.soundController.report(data.property, 1)
            mouseClick(findChild(restored[data.box], "incrementButton"))
            compare(textOf(restored[data.box]), data.stepped)
            tryCompare(restored.soundController, "refusals", 1)
            tryCompare(findChild(restored[data.box], "input"), "text", data.old)
        }

        function test_refusedChoiceReturns() {
            var panel = makePanel({ input: 0, mute: false, refuseWrites: true })
            var mode = panel.soundController
            mouseClick(panel.inputBox)
            var list = findChild(panel.inputBox, "list")
            tryVerify(function () { return list.visible })
            mouseClick(list.itemAtIndex(1))
            compare(mode.writes, ["input=1"])
            tryCompare(mode, "refusals", 1)
            compare(panel.inputBox.currentText, "XLR")

            mouseClick(panel.muteButton)
            compare(mode.writes, ["input=1", "mute=true"])
            tryCompare(mode, "refusals", 2)
            verify(!panel.muteStatus)
        }

        function test_outsideChangeMovesTheBoxOutsideTheGuard() {
            var panel = makePanel()
            panel.soundController.report("delay", 4.5)
            compare(textOf(panel.delayBox), "4.5")
            compare(panel.soundController.writes, [])
        }

        function test_muteAndNameBothWays() {
            var panel = makePanel({ mute: false }, { deviceName: "Left" })
            compare(panel.deviceName, "Left")
            verify(!panel.muteStatus)
            panel.soundController.report("mute", true)
            verify(panel.muteStatus)
            panel.muteStatus = false
            compare(panel.soundController.writes, ["mute=false"])
            panel.deviceName = "Right"
            compare(panel.commonSettings.deviceName, "Right")
        }

        function test_bodyByMode_data() {
            return [
                { tag: "invalid", mode: 0, body: "" },
                { tag: "backplate", mode: 1, body: "BPEQ_control.qml" },
                { tag: "advanced", mode: 2, body: "PEQ_control.qml" },
                { tag: "soundid", mode: 3, body: "SoundID_control.qml" },
                { tag: "off", mode: 4, body: "OFF_control.qml" },
                { tag: "unknown", mode: 7, body: "" },
            ]
        }

        function test_bodyByMode(data) {
            var panel = makePanel({ mode: data.mode })
            var source = String(panel.body.source)
            if (data.body === "") {
                compare(source, "")
                verify(!panel.isInitialized)
                verify(!panel.body.visible)
                return
            }
            verify(source.endsWith("/" + data.body), source)
            tryVerify(function () { return panel.isInitialized })
            verify(panel.body.visible)
            compare(panel.body.item.soundController, panel.soundController)
        }

        function test_modeSwitchChangesTheBody() {
            var panel = makePanel({ mode: 1 }, {}, { loopbackGuardMs: 50 })
            tryVerify(function () { return panel.isInitialized })
            panel.soundController.mode = 0
            verify(!panel.isInitialized)
            panel.soundController.mode = 2
            tryVerify(function () { return panel.isInitialized })
            verify(String(panel.body.source).endsWith("/PEQ_control.qml"))
            // The equaliser's spin boxes keep the panel's guard time.
            compare(panel.body.item.loopbackGuardMs, 50)
        }
    }
}
