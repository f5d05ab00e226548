import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// The system-wide adaptation mode and voicing, bound both ways to the
// system settings.
Item {
    id: root

    // Adaptation modes and voicings as the system settings carry them.
    readonly property int modeSimple: 1
    readonly property int modeExtended: 2
    readonly property int modeSoundId: 3
    readonly property int modeOff: 4
    readonly property int voicingPure: 0
    readonly property int voicingZel: 1

    readonly property int mode: AudioSystemSettings.mode
    readonly property int voicing: AudioSystemSettings.voicing
    readonly property bool simple: mode === modeSimple

    readonly property alias backplateButton: backplateButton
    readonly property alias advancedButton: advancedButton
    readonly property alias soundIdButton: soundIdButton
    readonly property alias offButton: offButton
    readonly property alias voicingSwitch: voicingSwitch
    readonly property alias pureLabel: pureLabel
    readonly property alias zelLabel: zelLabel
    readonly property alias cover: cover

    implicitWidth: 830
    implicitHeight: 96

    Column {
        anchors.top: parent.top
        anchors.topMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 35
        spacing: 15

        TSLabel {
            text: "Setup"
            font.pixelSize: 24
            font.bold: true
        }

        Row {
            spacing: 10

            TSLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "Adaptation"
                font.pixelSize: 12
                font.bold: true
            }

            TSButtonIcon {
                id: backplateButton

                enableTrigger: false
                triggerState: root.simple
                iconSource: "qrc:/Assets/BackplateIcon.svg"
                triggeredIconSource: "qrc:/Assets/BackplateIconActive.svg"
                onClicked: AudioSystemSettings.mode = root.modeSimple
            }

            TSLabel {
                id: pureLabel

                anchors.verticalCenter: parent.verticalCenter
                text: "Pure"
                font.pixelSize: 12
                font.bold: true
                color: root.simple && root.voicing === root.voicingPure ? "#C2C4C3" : "#5A5A5A"
            }

            TSSwitch {
                id: voicingSwitch

                anchors.verticalCenter: parent.verticalCenter
                enabled: root.simple
                // A click breaks a plain binding; this one holds.
                Binding on value {
                    value: root.voicing === root.voicingZel
                }

                // Writes the voicing only while the switch may change it.
                onValueChanged: {
                    if (!enabled)
                        return
                    var wanted = value ? root.voicingZel : root.voicingPure
                    if (AudioSystemSettings.voicing !== wanted)
                        AudioSystemSettings.voicing = wanted
                }
            }

            TSLabel {
                id: zelLabel

                anchors.verticalCenter: parent.verticalCenter
                text: "ZEL"
                font.pixelSize: 12
                font.bold: true
                color: root.simple && root.voicing === root.voicingZel ? "#C2C4C3" : "#5A5A5A"
            }

            TSButtonIcon {
                id: advancedButton

                enableTrigger: false
                triggerState: root.mode === root.modeExtended
                iconSource: "qrc:/Assets/advanceIconLight.svg"
                triggeredIconSource: "qrc:/Assets/advanceIconDark.svg"
                onClicked: AudioSystemSettings.mode = root.modeExtended
            }

            TSButtonIcon {
                id: soundIdButton

                enableTrigger: false
                triggerState: root.mode === root.modeSoundId
                iconSource: "qrc:/Assets/soundIDIconLight.svg"
                triggeredIconSource: "qrc:/Assets/soundIDIconDark.svg"
                onClicked: AudioSystemSettings.mode = root.modeSoundId
            }

            TSButtonIcon {
                id: offButton

                enableTrigger: false
                triggerState: root.mode === root.modeOff
                iconSource: "qrc:/Assets/offIconLight.svg"
                triggeredIconSource: "qrc:/Assets/offIconDark.svg"
                onClicked: AudioSystemSettings.mode = root.modeOff
            }
        }
    }

    Rectangle {
        id: cover

        anchors.fill: parent
        visible: TSControlsBlocker.blocked
        color: "#1C1C1C"
        opacity: 0.5

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
    }
}
