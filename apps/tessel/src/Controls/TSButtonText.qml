import QtQuick 2.15

TSButtonWBG {
    id: root

    property string text
    property color fontColor: "#C2C4C3"
    property int fontPixelSize: 9
    property bool fontBold: false

    content: Component {
        // The loader gives the label the button's size.
        TSLabel {
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.text
            color: root.fontColor
            font.pixelSize: root.fontPixelSize
            font.bold: root.fontBold
        }
    }
    inactiveContent: content
}
