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

    content: Component {
        Item {
            Row {
                anchors.centerIn: parent
                spacing: root.spacing

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -root.iconVerticalOffset
                    source: root.iconSource
                    rotation: root.iconRotation
                }
                TSLabel {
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
