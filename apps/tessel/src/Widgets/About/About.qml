import QtQuick 2.15
import QtQuick.Layouts 1.15
import Controls 1.0
import CppTypes 1.0

// The program's logo, version and the way to its maker's support.
Item {
    id: root

    readonly property string versionText: {
        var parts = [ProjectBuildInfo.versionMajorStr, ProjectBuildInfo.versionMinorStr,
                     ProjectBuildInfo.versionPatchStr]
        if (ProjectBuildInfo.CIBuild)
            parts.push(ProjectBuildInfo.versionTweakStr)
        return "Version: " + parts.join(".")
    }

    signal closeRequested

    implicitWidth: 320
    implicitHeight: 200

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        Row {
            spacing: 10

            Image {
                id: logo

                source: "qrc:/Assets/About/TesselLogo.svg"
            }

            TSLabel {
                objectName: "version"
                anchors.bottom: logo.bottom
                text: root.versionText
                color: "#C2C4C3"
                font.pixelSize: 11
                font.bold: true
            }
        }

        TSLabel {
            objectName: "support"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "<a href=\"support\"><font color=\"#C89E0E\">Visit our support page</font></a>"
                  + " for information on how to use the product or to contact our support team."
            font.pixelSize: 11
            font.bold: true
            onLinkActivated: Qt.openUrlExternally(ShellConstants.supportUrl)
        }

        TSButtonIconText {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignHCenter | Qt.AlignBottom
            Layout.preferredWidth: 60
            Layout.preferredHeight: 25
            text: "CLOSE"
            fontBold: true
            iconSource: "qrc:/Assets/About/IconClose.svg"
            onClicked: root.closeRequested()
        }
    }
}
