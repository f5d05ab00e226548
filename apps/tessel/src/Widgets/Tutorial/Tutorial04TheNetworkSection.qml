import QtQuick 2.15

// The three sections of the network list.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    // A line from a section of the miniature to the label of its
    // explanation.
    function link(section, label, color) {
        var start = Qt.point(network.x + section.x + section.width - 12, network.y + section.y + 12)
        var labelY = explanations.y + label.parent.y + label.height / 2
        var turn = explanations.x - 15
        return highlights.entry(Qt.rect(network.x + section.x, network.y + section.y, section.width,
                                        section.height),
                                start, [{ dx: turn - start.x, dy: 0 }, { dx: 0, dy: labelY - start.y },
                                        { dx: explanations.x - 5 - turn, dy: 0 }], color)
    }

    TutorialText {
        id: intro

        tutorial: page.t
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        text: "The " + page.t.colored("Network Section", page.t.green)
              + " shows which loudspeakers are present on the network, used in the current system, or have been previously on the network, but now missing."
    }

    Network {
        id: network

        tutorial: page.t
        x: page.t.buttonMargin
        y: 60
    }

    Column {
        id: explanations

        x: network.x + network.width + 35
        y: network.y + network.missingSection.y
        width: page.width - page.t.buttonMargin - x
        spacing: 14

        Explanation {
            id: missing

            label: "Missing"
            labelColor: page.t.orange
            text: "Loudspeakers used in " + page.t.colored("My Setup", page.t.blue)
                  + " that are currently not discovered on the network are shown here. Remove them with the (x) button, if not needed anymore."
        }

        Explanation {
            id: inSystem

            label: "My Setup"
            labelColor: page.t.blue
            text: "Loudspeakers used in the current system are listed here. Remove loudspeakers that are not needed in the system using the left arrow."
        }

        Explanation {
            id: available

            label: "Available"
            labelColor: page.t.darkGreen
            text: "Loudspeakers found on the network, but not used in the current system are listed here. Add loudspeakers into a system using the right arrow."
        }
    }

    Highlights {
        id: highlights

        tutorial: page.t
        anchors.fill: parent
        model: [
            page.link(network.missingSection, missing.heading, page.t.orange),
            page.link(network.inSystemSection, inSystem.heading, page.t.blue),
            page.link(network.availableSection, available.heading, page.t.darkGreen)
        ]
    }

    component Explanation: Column {
        property alias label: heading.text
        property alias labelColor: heading.color
        property alias text: body.text
        readonly property alias heading: heading

        width: parent.width
        spacing: 2

        TutorialText {
            id: heading

            tutorial: page.t
        }

        TutorialText {
            id: body

            tutorial: page.t
            width: parent.width
        }
    }
}
