import QtQuick 2.15
import Controls 1.0

// The panel of a loudspeaker of the system that is not on-line: its
// stored name and why there is nothing else to show.
PluginBase {
    id: root

    property string deviceName
    property string statusText: "[In System but not on-line]"

    readonly property alias nameLabel: nameLabel
    readonly property alias statusLabel: statusLabel

    isMissing: true

    Item {
        x: 46
        y: 11
        width: 153
        height: 25

        TSComponentTemplate {
            anchors.fill: parent
            borderColor: "#525252"
            radius: 4
            dotted: true
        }

        TSLabel {
            id: nameLabel

            objectName: "missingName"
            x: 6
            width: parent.width - 12
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: root.deviceName
            textFormat: Text.PlainText
            color: "#525252"
            font.pixelSize: 16
            font.bold: true
        }
    }

    TSLabel {
        id: statusLabel

        objectName: "missingStatus"
        anchors.centerIn: parent
        text: root.statusText
        color: "#525252"
        font.pixelSize: 16
        font.bold: true
    }
}
