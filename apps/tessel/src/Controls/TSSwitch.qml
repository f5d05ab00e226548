import QtQuick 2.15

Item {
    id: root

    property bool value: false

    implicitWidth: 30
    implicitHeight: 15

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: "transparent"
        border.width: 1
        border.color: mouseArea.containsMouse ? "#C2C4C3" : "#5A5A5A"
    }

    Rectangle {
        id: knob

        x: root.value ? 19 : 4
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: 3.5
        color: mouseArea.pressed || !root.enabled ? "#5A5A5A" : "#C2C4C3"

        Behavior on x {
            NumberAnimation { duration: 100; easing.type: Easing.Linear }
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.value = !root.value
    }
}
