import QtQuick 2.15
import Controls 1.0

Item {
    id: root

    property string infoUrl

    signal closeRequested

    // Only an https page with a host goes to the browser: the address comes
    // from the network.
    function openInfoPage() {
        if (/^https:\/\/[^\/?#\s]+/i.test(root.infoUrl))
            Qt.openUrlExternally(root.infoUrl)
        else
            console.warn("Not opening the update page, not an https address: " + root.infoUrl)
    }

    implicitWidth: 380
    implicitHeight: 151

    Column {
        anchors.fill: parent
        anchors.topMargin: 20
        anchors.bottomMargin: 12
        anchors.leftMargin: 19
        anchors.rightMargin: 19
        spacing: 10

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/Assets/SwUpdate/WarningIcon.svg"
            }

            TSLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "An update for Tessel is available!"
                font.pixelSize: 16
                font.bold: true
            }
        }

        TSLabel {
            objectName: "explanation"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "By clicking the <font color=\"#C89E0E\">Update</font> button, you will be directed to the download page"
            font.pixelSize: 12
            font.bold: true
        }

        // With the spacings, the 20-pixel gap above the buttons.
        Item {
            width: 1
            height: 0
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            TSButtonIconText {
                objectName: "skipButton"
                width: 50
                height: 25
                text: "SKIP"
                color: "#C2C4C3"
                fontColor: "#C2C4C3"
                fontBold: true
                iconSource: "qrc:/Assets/SwUpdate/SkipIcon.svg"
                onClicked: root.closeRequested()
            }

            TSButtonIconText {
                objectName: "updateButton"
                width: 55
                height: 25
                text: "UPDATE"
                spacing: 3
                color: "#C89E0E"
                fontColor: "#C89E0E"
                fontBold: true
                iconSource: "qrc:/Assets/SwUpdate/UpdateIcon.svg"
                onClicked: {
                    root.openInfoPage()
                    root.closeRequested()
                }
            }
        }
    }
}
