import QtQuick 2.15

// What must be connected and powered before loudspeakers can be seen.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial

    Column {
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        spacing: 10

        TutorialText {
            tutorial: page.t
            width: parent.width
            text: "To see loudspeakers on the network, please ensure that:"
        }

        Repeater {
            model: [
                "All " + page.t.colored("physical network connections", page.t.green) + " have been made.",
                "Loudspeakers and networking infrastructure (routers &amp; switches) are "
                    + page.t.colored("powered on", page.t.green) + "."
            ]

            Item {
                width: parent.width
                height: bulletText.height

                Rectangle {
                    x: 5
                    y: Math.round((page.t.lineHeightInPixels - height) / 2)
                    width: 5
                    height: 5
                    radius: 2.5
                    color: page.t.white
                }

                TutorialText {
                    id: bulletText

                    tutorial: page.t
                    x: 20
                    width: parent.width - x
                    text: modelData
                }
            }
        }
    }

    // The labels stand over their parts of the drawing.
    Item {
        x: page.t.buttonMargin
        y: page.height - 60 - height
        width: page.width - 2 * page.t.buttonMargin
        height: drawing.y + drawing.height

        PartLabel {
            id: speakersLabel

            centre: 66
            text: "Speakers"
        }
        PartLabel {
            id: switchLabel

            centre: 217
            text: "Switch or Router"
        }
        PartLabel {
            id: computerLabel

            centre: 374
            text: "Computer"
        }
        PartArrow {
            from: speakersLabel
            to: switchLabel
        }
        PartArrow {
            from: switchLabel
            to: computerLabel
        }

        Image {
            id: drawing

            y: 30
            source: "qrc:/Assets/Tutorial/Tutorial02PhysicalNetworkSetup/Setup.svg"
        }
    }

    component PartLabel: TutorialText {
        property real centre

        tutorial: page.t
        x: Math.round(centre - width / 2)
        color: page.t.green
    }

    component PartArrow: Image {
        property Item from
        property Item to

        x: Math.round((from.x + from.width + to.x - width) / 2)
        y: Math.round((from.height - height) / 2)
        source: "qrc:/Assets/Tutorial/Tutorial02PhysicalNetworkSetup/Arrow.svg"
    }
}
