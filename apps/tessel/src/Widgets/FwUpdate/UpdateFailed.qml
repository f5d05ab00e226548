import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Controls 1.0
import CppTypes 1.0

// Names the loudspeakers whose firmware update failed.
Item {
    id: root

    readonly property alias devices: list

    signal closeRequested

    implicitWidth: 330
    implicitHeight: 195

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        anchors.bottomMargin: 10
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Image {
                source: "qrc:/Assets/FwUpdate/FailureIcon.svg"
            }

            TSLabel {
                Layout.fillWidth: true
                text: "Firmware update incomplete."
                wrapMode: Text.WordWrap
                font.pixelSize: 16
                font.bold: true
            }
        }

        TSLabel {
            Layout.fillWidth: true
            text: "The firmware update for the following devices failed:"
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            font.bold: true
        }

        ListView {
            id: list

            objectName: "failedDevices"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            spacing: 2
            model: FwUpdateController.updateFailedDevices

            // Names as typed: the label would read them as markup.
            delegate: TSLabel {
                objectName: "failedDevice"
                width: ListView.view.width - 10
                text: modelData.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                elide: Text.ElideRight
                font.pixelSize: 12
                font.bold: true
            }

            ScrollBar.vertical: ScrollBar {
                id: bar

                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: width / 2
                    color: bar.pressed ? "#C3C3C3" : bar.hovered ? "#626262" : "#525252"
                }
            }
        }

        TSButtonIconText {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 60
            Layout.preferredHeight: 25
            text: "CLOSE"
            fontBold: true
            iconSource: "qrc:/Assets/FwUpdate/CloseIcon.svg"
            onClicked: root.closeRequested()
        }
    }
}
