import QtQuick 2.15
import CppTypes 1.0
import "qrc:/Widgets/Confirmation"

// Tells why a chosen file was not loaded.
Item {
    id: root

    // A load result of the SoundID controller; none while undefined.
    property var result: undefined
    readonly property alias confirmation: confirmation

    readonly property var texts: {
        if (result === undefined || result === null)
            return { header: "", paragraph: "" }
        switch (result) {
        case SoundIdController.Load_ParseFailed:
            return {
                header: "Impossible to upload this file!",
                paragraph: "The file you've selected is not a valid SoundID profile."
            }
        case SoundIdController.Load_StabilityCheckFailed:
            return {
                header: "Stability check failed!",
                paragraph: "The Sonarworks preset could not be applied, as some parameters are out of range. "
                           + "Try setting the lower frequency limit for the correction in SoundID to a higher frequency."
            }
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
