import QtQuick 2.15

// The translucent mark over an element a callout points out.
Rectangle {
    id: root

    property color highlightColor: "#C2C4C3"

    radius: 2
    color: Qt.rgba(highlightColor.r, highlightColor.g, highlightColor.b, 0.3)
    border.width: 1
    border.color: highlightColor
}
