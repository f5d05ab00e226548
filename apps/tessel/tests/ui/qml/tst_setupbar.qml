import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import "qrc:/Widgets/Setup"

Item {
    id: scene

    width: 900
    height: 120

    AudioSystemSettingsView {
        id: bar

        anchors.fill: parent
    }

    TestCase {
        name: "SetupBar"
        when: windowShown

        function init() {
            AudioSystemSettings.blocked = false
            AudioSystemSettings.mode = 1
            AudioSystemSettings.voicing = 0
        }

        function test_buttonsWriteTheMode_data() {
            return [
                { tag: "Advanced", button: "advancedButton", mode: 2 },
                { tag: "SoundID", button: "soundIdButton", mode: 3 },
                { tag: "Off", button: "offButton", mode: 4 },
                { tag: "Backplate", button: "backplateButton", mode: 1, from: 4 }
            ]
        }

        function test_buttonsWriteTheMode(data) {
            if (data.from !== undefined)
                AudioSystemSettings.mode = data.from
            mouseClick(bar[data.button])
            compare(AudioSystemSettings.mode, data.mode)
            var buttons = ["backplateButton", "advancedButton", "soundIdButton", "offButton"]
            for (var i = 0; i < buttons.length; ++i)
                compare(bar[buttons[i]].triggerState, buttons[i] === data.button, buttons[i])
        }

        function test_settingMovesTheButtons() {
            AudioSystemSettings.mode = 3
            verify(bar.soundIdButton.triggerState)
            verify(!bar.backplateButton.triggerState)
        }

        function test_voicingSwitchBothWays() {
            mouseClick(bar.voicingSwitch)
            compare(AudioSystemSettings.voicing, 1)
            compare(String(bar.zelLabel.color), "#c2c4c3")
            compare(String(bar.pureLabel.color), "#5a5a5a")
            AudioSystemSettings.voicing = 0
            compare(bar.voicingSwitch.value, false)
            compare(String(bar.pureLabel.color), "#c2c4c3")
        }

        function test_switchOffOutsideSimple() {
            AudioSystemSettings.voicing = 1
            AudioSystemSettings.mode = 2
            verify(!bar.voicingSwitch.enabled)
            compare(String(bar.pureLabel.color), "#5a5a5a")
            compare(String(bar.zelLabel.color), "#5a5a5a")
            mouseClick(bar.voicingSwitch)
            compare(AudioSystemSettings.voicing, 1)
        }

        function test_coverWhileBlocked() {
            verify(!bar.cover.visible)
            AudioSystemSettings.blocked = true
            verify(bar.cover.visible)
            mouseClick(bar.offButton)
            compare(AudioSystemSettings.mode, 1)
        }
    }
}
