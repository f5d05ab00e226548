import QtQuick 2.15

// Shows trigger and asks for the opposite on a click; the owner decides.
Item {
    id: root

    property bool trigger: false
    property alias text: labelItem.text
    property alias label: labelItem

    signal clicked(bool trigger)

    implicitWidth: 14 + 10 + labelItem.implicitWidth
    implicitHeight: Math.max(14, labelItem.implicitHeight)

    Rectangle {
        id: circle

        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        radius: 7
        color: "#1C1C1C"
        border.width: 1
        border.color: !root.enabled ? "#2E2E2E"
                    : root.trigger ? "#C89E0E"
                    : mouseArea.pressed ? "#626262"
                    : mouseArea.containsMouse ? "#727272" : "#525252"

        Rectangle {
            visible: root.trigger
            anchors.fill: parent
            anchors.margins: 3.5
            radius: width / 2
            color: "#C89E0E"
            opacity: root.enabled ? 1 : 0.3
        }
    }

    TSLabel {
        id: labelItem

        x: circle.width + 10
        width: Math.max(0, root.width - x)
        height: root.height
        verticalAlignment: Text.AlignVCenter
        font.bold: true
        elide: Text.ElideRight
        wrapMode: Text.Wrap
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked(!root.trigger)
    }
}
