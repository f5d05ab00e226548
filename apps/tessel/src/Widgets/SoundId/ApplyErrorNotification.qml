import QtQuick 2.15
import CppTypes 1.0
import "qrc:/Widgets/Confirmation"

// Tells why a loaded profile was not applied.
Item {
    id: root

    // An apply result of the SoundID controller; none while undefined.
    property var result: undefined
    readonly property alias confirmation: confirmation

    readonly property var texts: {
        if (result === undefined || result === null)
            return { header: "", paragraph: "" }
        switch (result) {
        case SoundIdController.Apply_ProfileMissing:
            return { header: "Profile missing", paragraph: "Internal error: cannot apply profile" }
        }
        console.error("Should not get here!")
        return { header: "", paragraph: "" }
    }

    signal okClicked

    implicitWidth: 350
    implicitHeight: 200

    Confirmation {
        id: confirmation

        // The paragraph keeps clear of the frame.
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        headerText: root.texts.header
        explanationText: [root.texts.paragraph]
        controlButtons: ["OK"]
        onControlButtonClicked: root.okClicked()
    }
}
