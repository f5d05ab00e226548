import QtQuick 2.15

// What each control of a network row does.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    // A callout on an element of the miniature, its line starting at the
    // point `start` (relative to the element) and going the given steps.
    function mark(rect, start, deltas, color, label, side, labelColor) {
        var grown = Qt.rect(network.x + rect.x - 2, network.y + rect.y - 2, rect.width + 4, rect.height + 4)
        return highlights.entry(grown, Qt.point(network.x + rect.x + start.x, network.y + rect.y + start.y), deltas,
                                color, label, side, labelColor)
    }

    // From an icon's right edge to the column of labels at the right, at
    // the height y (in the page): straight, or up or down from its top or
    // bottom edge first.
    function toRight(rect, y, color, label, labelColor) {
        var centreY = network.y + rect.y + rect.height / 2
        if (y === centreY) {
            return mark(rect, Qt.point(rect.width + 2, rect.height / 2),
                        [{ dx: rightColumn - (network.x + rect.x + rect.width + 2), dy: 0 }], color, label,
                        Qt.AlignRight, labelColor)
        }
        var edgeY = y < centreY ? -2 : rect.height + 2
        return mark(rect, Qt.point(rect.width / 2, edgeY),
                    [{ dx: 0, dy: y - (network.y + rect.y + edgeY) },
                     { dx: rightColumn - (network.x + rect.x + rect.width / 2), dy: 0 }], color, label,
                    Qt.AlignRight, labelColor)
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
            page.toRight(network.discardIcon, network.y + network.discardIcon.y + 8, page.t.purple,
                         "Discard speaker"),
            page.toRight(network.infoIcon, inSystemY - 24, page.t.orange, "Get Info"),
            page.toRight(network.removeIcon, inSystemY, page.t.purple,
                         page.t.colored("Remove speaker", page.t.purple) + " from My Setup", page.t.white),
            page.toRight(network.malfunctionIcon, inSystemY + 43, page.t.blue, "Network Error"),
            page.toRight(network.addIcon, network.y + network.addIcon.y + 8, page.t.darkGreen,
                         page.t.colored("Add speaker", page.t.darkGreen) + " to My Setup", page.t.white),
            page.mark(network.nameField, Qt.point(-2, network.nameField.height / 2),
                      [{ dx: page.leftColumn - network.x - network.nameField.x + 2, dy: 0 }], page.t.yellow,
                      "Name field", Qt.AlignLeft),
            page.mark(network.identifyIcon, Qt.point(network.identifyIcon.width / 2, -2),
                      [{ dx: 0, dy: -38 },
                       { dx: page.leftColumn - network.x - network.identifyIcon.x - network.identifyIcon.width / 2,
                         dy: 0 }], page.t.red, "Identify", Qt.AlignLeft)
        ]
    }
}
