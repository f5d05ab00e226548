import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// The user's choice whether usage data may be sent.
Item {
    id: root

    signal closeRequested

    function answer(allowed) {
        AnalyticsSettings.isAnalyticsEnabled = allowed
        root.closeRequested()
    }

    implicitWidth: 420
    implicitHeight: 220

    Column {
        y: 10
        width: parent.width
        spacing: 10

        TSLabel {
            objectName: "heading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Help Us Improve Your Experience"
            color: "#6FCF97"
            font.pixelSize: 16
            font.bold: true
        }

        TSLabel {
            objectName: "purpose"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Tessel would like to use anonymized usage and diagnostic data to understand how"
                  + " our products are used and to improve your experience."
            font.pixelSize: 11
            font.bold: true
        }

        TSLabel {
            objectName: "privacy"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "No personal data is collected and nothing is shared with third parties. Please read our "
                  + "<a href=\"privacy\"><b><font color=\"#C89E0E\">Privacy Policy</font></b></a>"
            font.pixelSize: 11
            font.bold: true
            onLinkActivated: Qt.openUrlExternally(ShellConstants.privacyPolicyUrl)
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            TSButtonIconText {
                objectName: "denyButton"
                width: 100
                height: 25
                text: "Don't allow"
                color: "#C2C4C3"
                fontColor: "#C2C4C3"
                fontBold: true
                iconSource: "qrc:/Assets/Analytics/IconCancel.svg"
                onClicked: root.answer(false)
            }

            TSButtonIconText {
                objectName: "allowButton"
                width: 100
                height: 25
                text: "Allow"
                color: "#6FCF97"
                fontColor: "#6FCF97"
                fontBold: true
                iconSource: "qrc:/Assets/Analytics/IconApply.svg"
                onClicked: root.answer(true)
            }
        }
    }

    TSLabel {
        objectName: "footnote"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "You can change your preferences at any time in the 'Global Menu'"
        font.pixelSize: 9
    }
}
