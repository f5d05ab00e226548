import QtQuick 2.15

TSButtonWBG {
    id: root

    property string text
    property color fontColor: "#C2C4C3"
    property int fontPixelSize: 9
    property bool fontBold: false

    content: Component {
        TSLabel {
            anchors.centerIn: parent
            text: root.text
            color: root.fontColor
            font.pixelSize: root.fontPixelSize
            font.bold: root.fontBold
        }
    }
    inactiveContent: content
}
