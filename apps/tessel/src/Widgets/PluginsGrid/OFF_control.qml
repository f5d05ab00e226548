import QtQuick 2.15
import Controls 1.0

// Off mode: the loudspeaker plays without adaptation.
Item {
    id: root

    // The loudspeaker's mode controller; nothing of it is shown.
    property QtObject soundController: null

    implicitWidth: text.implicitWidth
    implicitHeight: 20

    TSLabel {
        id: text

        objectName: "status"
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        text: "[Adaptation Inactive]"
        font.pixelSize: 16
        font.bold: true
        color: "#5A5A5A"
    }
}
