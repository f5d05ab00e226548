import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// SoundID mode: the applied profile's state for this loudspeaker and the
// channel it is assigned to.
Item {
    id: root

    // The loudspeaker's mode controller.
    property QtObject soundController: null
    readonly property QtObject subcontroller: soundController ? soundController.soundIdSubcontroller : null

    // The SoundID controller's states.
    readonly property int stateInitial: 0
    readonly property int stateActive: 1
    readonly property int stateInactive: 2

    readonly property var soundIdState: SoundIdController.state
    readonly property string profileName: SoundIdController.appliedProfileName || ""
    readonly property bool hasChannel: !!subcontroller && subcontroller.isChannel === true
    readonly property string channelName: subcontroller && subcontroller.channelName ? subcontroller.channelName : ""
    readonly property bool active: soundIdState === stateActive
    readonly property bool lit: active && hasChannel
    readonly property string statusText: statusFor(soundIdState, profileName, hasChannel)

    function statusFor(state, profile, channel) {
        switch (state) {
        case stateInitial:
            return "Inactive"
        case stateActive:
            return profile + (channel ? ": active" : ": unassigned")
        case stateInactive:
            return profile === "" ? "Inactive" : profile + ": inactive"
        }
        console.warn("SoundID_control: invalid status string")
        return ""
    }

    implicitWidth: 380
    implicitHeight: content.height

    Column {
        id: content

        width: parent.width
        spacing: 5

        Row {
            x: 15
            spacing: 10

            Image {
                objectName: "icon"
                anchors.verticalCenter: parent.verticalCenter
                source: root.lit ? "qrc:/Assets/soundIDIconLight.svg" : "qrc:/Assets/soundIDIconGray.svg"
            }
            TSLabel {
                objectName: "status"
                width: Math.min(350, implicitWidth)
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: "[" + root.statusText + "]"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.bold: true
                lineHeightMode: Text.FixedHeight
                lineHeight: 20
                elide: Text.ElideMiddle
                color: root.lit ? "#C2C4C3" : "#5A5A5A"
            }
        }

        TSLabel {
            objectName: "channel"
            x: 15
            visible: root.hasChannel
            height: 20
            text: root.channelName
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            lineHeightMode: Text.FixedHeight
            lineHeight: 20
            color: root.active ? "#C2C4C3" : "#5A5A5A"
        }
    }
}
