import QtQuick 2.15
import QtQuick.Layouts 1.15
import Controls 1.0

// Tells what to do about a loudspeaker that could not be initialised.
Item {
    id: root

    signal closeRequested

    implicitWidth: 386
    implicitHeight: 203

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.bottomMargin: 11
        anchors.leftMargin: 56
        anchors.rightMargin: 52
        spacing: 10

        // May reach into the right margin rather than wrap.
        Row {
            spacing: 10

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/Assets/Network_WarningSign.svg"
            }

            TSLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "Device can not be initialised."
                color: "#C2C4C3"
                font.pixelSize: 16
                font.bold: true
            }
        }

        TSLabel {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Please close Tessel and launch it again. You won't lose your settings."
            color: "#C89E0E"
            font.pixelSize: 12
            font.bold: true
        }

        TSLabel {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "If the error persists, please check all physical connections are made and all devices"
                  + " (incl. network equipment) are powered on."
            color: "#C2C4C3"
            font.pixelSize: 12
            font.bold: true
        }

        TSButtonText {
            objectName: "okButton"
            Layout.alignment: Qt.AlignHCenter | Qt.AlignBottom
            Layout.fillHeight: false
            Layout.preferredWidth: 60
            Layout.preferredHeight: 25
            text: "OK"
            fontBold: true
            onClicked: root.closeRequested()
        }
    }
}
