import QtQuick 2.15

Item {
    id: root

    property real progress: 0
    property color backgroundColor: "black"
    property color progressColor: "white"
    property real radius: 0
    readonly property real clampedProgress: Math.min(Math.max(progress, 0), 1)

    implicitWidth: 20
    implicitHeight: 10

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.backgroundColor
    }
    Rectangle {
        width: root.clampedProgress * root.width
        height: root.height
        radius: root.radius
        color: root.progressColor
    }
}
