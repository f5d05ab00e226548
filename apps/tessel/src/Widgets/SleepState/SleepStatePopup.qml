import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// Covers the window while the loudspeakers sleep; shown and hidden with the
// system's sleep state, and hiding it wakes them.
Item {
    id: root

    anchors.fill: parent
    visible: false

    Binding {
        target: root
        property: "visible"
        value: AudioSystemSettings.sleepState
    }

    // Only the cover's own visibility: none that follows from its parent
    // going away.
    onVisibleChanged: {
        if (root.parent && root.parent.visible && AudioSystemSettings.sleepState !== root.visible)
            AudioSystemSettings.sleepState = root.visible
    }

    Rectangle {
        anchors.fill: parent
        color: "#1F4B64"
        opacity: 0.7
    }

    MouseArea {
        objectName: "inputBlocker"
        anchors.fill: parent
        anchors.margins: 5
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel.accepted = true
    }

    Rectangle {
        objectName: "box"
        anchors.centerIn: parent
        width: 252
        height: 120
        color: "#1C1C1C"
        radius: 4
        border.color: "#2D9CDB"

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 19
            spacing: 15

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 15
                    height: 15
                    sourceSize: Qt.size(15, 15)
                    source: "qrc:/Assets/sleepModeIcon.svg"
                }

                TSLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sleep Mode is active."
                    color: "#2D9CDB"
                    font.pixelSize: 16
                    font.bold: true
                }
            }

            TSLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Click here to deactivate."
                color: "#C2C4C3"
                font.pixelSize: 12
                font.bold: true
            }

            TSButtonIconText {
                objectName: "wakeButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 25
                text: "WAKE"
                color: "#2D9CDB"
                fontColor: "#2D9CDB"
                fontBold: true
                textVerticalOffset: 1
                iconSource: "qrc:/Assets/wakeArrows.svg"
                onClicked: root.visible = false
            }
        }
    }
}
