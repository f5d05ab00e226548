import QtQuick 2.15
import QtTools 1.0

Item {
    id: root

    property bool dotted: false
    property color borderColor: "#525252"
    property real radius: 4

    Rectangle2 {
        anchors.fill: parent
        color: "transparent"
        borderColor: root.borderColor
        radius: root.radius
        dash: root.dotted ? [1, 2] : null
    }
}
