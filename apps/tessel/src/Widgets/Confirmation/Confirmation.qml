import QtQuick 2.15
import Controls 1.0

// A question with a header, its explanation and a row of answers.
Item {
    id: root

    property string headerText
    property var explanationText: []
    property var controlButtons: []

    signal controlButtonClicked(string text)

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 20

    // Centred in the space left by the 10-pixel margins.
    Column {
        id: column

        y: Math.max(10, Math.round((root.height - height) / 2))
        width: parent.width
        spacing: 10

        TSLabel {
            objectName: "header"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.headerText
            font.pixelSize: 16
            font.bold: true
        }

        Column {
            width: parent.width
            spacing: 10

            Repeater {
                model: root.explanationText

                TSLabel {
                    objectName: "paragraph"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: modelData
                    font.pixelSize: 9
                    font.bold: true
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Repeater {
                model: root.controlButtons

                TSButtonText {
                    objectName: "button_" + modelData
                    width: 90
                    height: 25
                    text: modelData
                    fontBold: true
                    onClicked: root.controlButtonClicked(modelData)
                }
            }
        }
    }
}
