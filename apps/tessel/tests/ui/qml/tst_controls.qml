import QtQuick 2.15
import QtTest 1.15
import Controls 1.0
import Global 1.0
import CppTypes 1.0

Item {
    id: scene

    width: 400
    height: 300

    Component {
        id: buttonComponent

        TSButtonWBG {
            x: 50
            y: 50
            color: "#C89E0E"
            inactiveColor: "#105A5A5A"
        }
    }

    Component {
        id: checkBoxComponent

        TSCheckBox {
            x: 10
            y: 10
            width: 120
            height: 20
            text: "Check"
        }
    }

    Component {
        id: spinnerComponent

        Image {
            source: "qrc:/Assets/Spinner-1s-200px.gif"
        }
    }

    Component {
        id: eqComboComponent

        TSEqComboBox {
            x: 200
            y: 20
        }
    }

    Component {
        id: switchComponent

        TSSwitch {
            x: 200
            y: 150
        }
    }

    Component {
        id: progressComponent

        TSProgressBar {
            width: 100
        }
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            AudioSystemSettings.busy = false
            AudioSystemSettings.blocked = false
            AudioSystemController.busy = false
        }

        function test_styleLoadsBothWeights() {
            tryCompare(Style.customFont, "status", FontLoader.Ready)
            tryCompare(Style.customFontLight, "status", FontLoader.Ready)
            verify(Style.customFont.name !== "")
            compare(Style.family(true), Style.customFont.name)
            compare(Style.family(false), Style.customFontLight.name)
        }

        function test_buttonFillPerState_data() {
            return [
                { tag: "idle", enabled: true, trigger: false, hover: false, press: false, fill: "#00000000" },
                { tag: "toggled", enabled: true, trigger: true, hover: false, press: false, fill: "#C89E0E" },
                { tag: "hovered", enabled: true, trigger: false, hover: true, press: false, fill: "#60C89E0E" },
                { tag: "pressed", enabled: true, trigger: false, hover: true, press: true, fill: "#00000000" },
                { tag: "toggled, hover not tracked", enabled: true, trigger: true, hover: true, press: false, fill: "#C89E0E" },
                { tag: "disabled", enabled: false, trigger: true, hover: false, press: false, fill: "#105A5A5A" },
            ]
        }

        function test_buttonFillPerState(data) {
            var button = createTemporaryObject(buttonComponent, scene, { enabled: data.enabled, triggerState: data.trigger })
            verify(button)
            if (data.hover)
                mouseMove(button, 10, 10)
            if (data.press)
                mousePress(button, 10, 10)
            compare(String(button.fillColor).toUpperCase(), data.fill.toUpperCase().replace(/^#00[0-9A-F]{6}$/, "#00000000"))
            compare(button.isPressed, data.press && data.enabled)
            if (data.press)
                mouseRelease(button, 10, 10)
        }

        function test_buttonTogglesOnlyWhenTriggerEnabled_data() {
            return [
                { tag: "plain", enableTrigger: false, state: false, triggered: 0 },
                { tag: "toggle", enableTrigger: true, state: true, triggered: 1 },
            ]
        }

        function test_buttonTogglesOnlyWhenTriggerEnabled(data) {
            var button = createTemporaryObject(buttonComponent, scene, { enableTrigger: data.enableTrigger })
            spy.clear()
            spy.target = button
            spy.signalName = "triggered"
            var clicks = 0
            button.clicked.connect(function () { clicks++ })
            mouseClick(button)
            compare(button.triggerState, data.state)
            compare(spy.count, data.triggered)
            compare(clicks, 1)
            verify(button.activeFocus)
        }

        function test_checkBoxNeverChangesItself() {
            var box = createTemporaryObject(checkBoxComponent, scene, { trigger: true })
            spy.target = null
            spy.clear()
            spy.target = box
            spy.signalName = "clicked"
            mouseClick(box, 5, 10)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], false)
            compare(box.trigger, true)
            box.trigger = false
            mouseClick(box, 5, 10)
            compare(spy.signalArguments[1][0], true)
            compare(box.trigger, false)
        }

        function test_controlsBlocker_data() {
            return [
                { tag: "idle", settingsBusy: false, settingsBlocked: false, controllerBusy: false, busy: false, blocked: false },
                { tag: "settings busy", settingsBusy: true, settingsBlocked: false, controllerBusy: false, busy: true, blocked: false },
                { tag: "settings blocked", settingsBusy: false, settingsBlocked: true, controllerBusy: false, busy: false, blocked: true },
                { tag: "controller busy", settingsBusy: false, settingsBlocked: false, controllerBusy: true, busy: true, blocked: true },
            ]
        }

        function test_controlsBlocker(data) {
            AudioSystemSettings.busy = data.settingsBusy
            AudioSystemSettings.blocked = data.settingsBlocked
            AudioSystemController.busy = data.controllerBusy
            compare(TSControlsBlocker.busy, data.busy)
            compare(TSControlsBlocker.blocked, data.blocked)
        }

        function test_eqComboBoxChoosesATypeFromItsList() {
            var combo = createTemporaryObject(eqComboComponent, scene)
            compare(combo.currentIndex, 0)
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            var popup = findChild(combo, "popup")
            waitForRendering(popup.contentItem)
            // Rows of 15 pixels, 5 apart: the fourth is the high pass.
            mouseClick(popup.contentItem, 10, 3 * 20 + 7)
            compare(combo.currentIndex, 3)
            tryCompare(combo, "opened", false)
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(combo, "opened", false)
            compare(combo.currentIndex, 3)
        }

        // The list is as tall as its five rows and its padding, so that it
        // covers no more of the panel below than it must; the closing strip
        // at the right edge still closes it.
        function test_eqComboBoxListFitsItsRows() {
            var combo = createTemporaryObject(eqComboComponent, scene)
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            var popup = findChild(combo, "popup")
            waitForRendering(popup.contentItem)
            compare(popup.contentItem.height, 5 * 15 + 4 * 5)
            compare(popup.height, 5 * 15 + 4 * 5 + 2 * 5)
            mouseClick(popup.contentItem, popup.contentItem.width - 2, 4 * 20 + 7)
            tryCompare(combo, "opened", false)
            compare(combo.currentIndex, 0)
        }

        function test_switchFlipsOnAClick() {
            var control = createTemporaryObject(switchComponent, scene)
            mouseClick(control)
            compare(control.value, true)
            mouseClick(control)
            compare(control.value, false)
        }

        function test_progressClamped_data() {
            return [
                { tag: "below", progress: -1, width: 0 },
                { tag: "half", progress: 0.5, width: 50 },
                { tag: "above", progress: 3, width: 100 },
            ]
        }

        function test_progressClamped(data) {
            var bar = createTemporaryObject(progressComponent, scene, { progress: data.progress })
            compare(bar.clampedProgress * bar.width, data.width)
        }

        function test_spinnerDecodes() {
            var spinner = createTemporaryObject(spinnerComponent, scene)
            tryCompare(spinner, "status", Image.Ready)
            verify(spinner.sourceSize.width > 0)
        }
    }
}
