import QtQuick 2.15

// What the application is for.
Item {
    id: page

    required property Tutorial tutorial

    Column {
        x: page.tutorial.buttonMargin
        y: Math.round((page.height - height) / 2) - 20
        width: page.width - 2 * page.tutorial.buttonMargin
        spacing: 20

        Repeater {
            model: [
                "The DSP-based functionality of all Lumo monitors can be controlled remotely and in real time over ethernet using Tessel.",
                "With Tessel you can compensate for effects imposed by the placement of the speakers or by the room.",
                "Furthermore, you can adjust the listening levels, save and recall all settings from the software."
            ]

            TutorialText {
                tutorial: page.tutorial
                width: parent.width
                text: modelData
            }
        }
    }
}
