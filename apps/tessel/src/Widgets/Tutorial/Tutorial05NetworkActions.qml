import QtQuick 2.15

// What each control of a network row does.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    // A callout on an element of the miniature, its line starting at the
    // element's centre and going the given steps.
    function mark(rect, deltas, color, label, side, labelColor) {
        var grown = Qt.rect(network.x + rect.x - 2, network.y + rect.y - 2, rect.width + 4, rect.height + 4)
        var start = Qt.point(network.x + rect.x + rect.width / 2, network.y + rect.y + rect.height / 2)
        return highlights.entry(grown, start, deltas, color, label, side, labelColor)
    }

    // From an element's centre to the column of labels at the right, at the
    // height y (in the page).
    function toRight(rect, y) {
        var startX = network.x + rect.x + rect.width / 2
        var startY = network.y + rect.y + rect.height / 2
        var steps = []
        if (y !== startY)
            steps.push({ dx: 0, dy: y - startY })
        steps.push({ dx: rightColumn - startX, dy: 0 })
        return steps
    }

    readonly property real rightColumn: network.x + network.width + 25
    readonly property real leftColumn: network.x - 25

    TutorialText {
        tutorial: page.t
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        text: "The " + page.t.colored("Network Section", page.t.green)
              + " shows which loudspeakers are present on the network, used in the current system, or have been previously on the network, but now missing."
    }

    Network {
        id: network

        tutorial: page.t
        x: Math.round((page.width - width) / 2)
        y: 60
        showMalfunction: true
    }

    Highlights {
        id: highlights

        readonly property real inSystemY: network.y + network.infoIcon.y + network.infoIcon.height / 2

        tutorial: page.t
        anchors.fill: parent
        model: [
            page.mark(network.discardIcon, page.toRight(network.discardIcon,
                                                        network.y + network.discardIcon.y + 8),
                      page.t.purple, "Discard speaker"),
            page.mark(network.infoIcon, page.toRight(network.infoIcon, inSystemY - 24), page.t.orange,
                      "Get Info"),
            page.mark(network.removeIcon, page.toRight(network.removeIcon, inSystemY), page.t.purple,
                      page.t.colored("Remove speaker", page.t.purple) + " from My Setup", Qt.AlignRight,
                      page.t.white),
            page.mark(network.malfunctionIcon, page.toRight(network.malfunctionIcon, inSystemY + 43),
                      page.t.blue, "Network Error"),
            page.mark(network.addIcon, page.toRight(network.addIcon, network.y + network.addIcon.y + 8),
                      page.t.darkGreen, page.t.colored("Add speaker", page.t.darkGreen) + " to My Setup",
                      Qt.AlignRight, page.t.white),
            page.mark(network.nameField, [{ dx: page.leftColumn - network.x - network.nameField.x
                                             - network.nameField.width / 2, dy: 0 }],
                      page.t.yellow, "Name field", Qt.AlignLeft),
            page.mark(network.identifyIcon, [{ dx: 0, dy: -40 },
                                             { dx: page.leftColumn - network.x - network.identifyIcon.x - 7, dy: 0 }],
                      page.t.red, "Identify", Qt.AlignLeft)
        ]
    }
}
