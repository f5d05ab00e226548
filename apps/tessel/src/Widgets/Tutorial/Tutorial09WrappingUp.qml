import QtQuick 2.15
import CppTypes 1.0

// Where to find help.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial

    Column {
        x: page.t.buttonMargin
        y: 150
        width: page.width - 2 * page.t.buttonMargin
        spacing: 20

        TutorialText {
            tutorial: page.t
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "We hope you enjoy working with the Lumo and Tessel software."
        }

        TutorialText {
            objectName: "supportText"
            tutorial: page.t
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "For guidance on utilising your product or if you need to reach out to our support team, "
                  + "<a href=\"" + ShellConstants.supportUrl + "\">" + page.t.colored("please visit our support page.", page.t.gold)
                  + "</a>"
            onLinkActivated: Qt.openUrlExternally(link)
        }
    }
}
