import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// Stand-in for the frame of a ready loudspeaker's panel until the grid's
// own lands: the header's name field and mute button.
Item {
    id: root

    property var content: null
    property alias deviceName: nameField.text
    property bool muteStatus: false
    property bool copyAvailable: false
    property bool pasteAvailable: false
    property bool resetAvailable: false
    readonly property int mode: AudioSystemSettings.mode

    signal copyReq
    signal pasteReq
    signal factoryReset

    implicitWidth: 420
    implicitHeight: 246

    TSComponentTemplate {
        anchors.fill: parent
    }

    Row {
        x: 11
        y: 11
        spacing: 10

        TSTextField {
            id: nameField

            objectName: "nameField"
            width: root.width - 22 - 35
            height: 25
            maxLength: 15
            onEditingFinished: root.deviceName = text
        }
        TSButtonIcon {
            objectName: "muteButton"
            triggerState: root.muteStatus
            onTriggered: root.muteStatus = triggerState
        }
    }
}
