import QtQuick 2.15

TSButtonWBG {
    id: root

    property string text
    property url iconSource
    property real iconRotation: 0
    property color fontColor: "#C2C4C3"
    property int fontPixelSize: 9
    property bool fontBold: false
    property int spacing: 5
    property real textVerticalOffset: 0
    property real iconVerticalOffset: 0
    // What the icon and the label need side by side.
    readonly property real contentWidth: _contentWidth
    property real _contentWidth: 0

    content: Component {
        Item {
            Row {
                id: row

                anchors.centerIn: parent
                spacing: root.spacing

                Binding {
                    target: root
                    property: "_contentWidth"
                    value: row.implicitWidth
                }

                Image {
                    objectName: "buttonIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -root.iconVerticalOffset
                    source: root.iconSource
                    rotation: root.iconRotation
                }
                TSLabel {
                    objectName: "buttonLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -root.textVerticalOffset
                    text: root.text
                    color: root.fontColor
                    font.pixelSize: root.fontPixelSize
                    font.bold: root.fontBold
                }
            }
        }
    }
    inactiveContent: content
}
