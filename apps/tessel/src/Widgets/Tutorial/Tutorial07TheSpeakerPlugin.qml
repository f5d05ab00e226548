import QtQuick 2.15
import Controls 1.0

// The controls of one loudspeaker's panel.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    // An item's place in the page; read through the parents so that a
    // binding follows their layout.
    function placeOf(item) {
        var x = 0
        var y = 0
        for (var at = item; at && at !== page; at = at.parent) {
            x += at.x
            y += at.y
        }
        return Qt.point(x, y)
    }

    // A callout from the edge of an element of the panel straight up (or
    // down) to `endY`, then across to `endX`, its label beyond the end.
    function mark(item, endX, endY, color, label) {
        var topLeft = placeOf(item)
        var rect = Qt.rect(topLeft.x - 2, topLeft.y - 2, item.width + 4, item.height + 4)
        var start = Qt.point(Math.round(rect.x + rect.width / 2), endY < rect.y ? rect.y : rect.y + rect.height)
        var steps = [{ dx: 0, dy: endY - start.y }]
        if (endX !== start.x)
            steps.push({ dx: endX - start.x, dy: 0 })
        return highlights.entry(rect, start, steps, color, label, endY < rect.y ? Qt.AlignTop : Qt.AlignBottom)
    }

    TutorialText {
        tutorial: page.t
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        text: "Individual speaker controls are found in the " + page.t.colored("speaker plug-in.", page.t.green)
              + " All speakers listed under " + page.t.colored("My Setup", page.t.green)
              + " appear here, and allow for (individual) editing of their properties."
    }

    // The panel in miniature.
    Rectangle {
        id: panel

        x: 180
        y: 125
        width: 385
        height: 172
        radius: 4
        color: "transparent"
        border.color: "#525252"

        Image {
            id: menuIcon

            x: 8
            y: 7
            source: "qrc:/Assets/System_Menu_Default.svg"
        }

        TSLabel {
            id: nameLabel

            x: 32
            y: 8
            text: "Wren L"
            font.pixelSize: 12
            font.bold: true
        }

        Image {
            id: muteIcon

            x: panel.width - 8 - width
            y: 7
            source: "qrc:/Assets/Tutorial/Tutorial07TheSpeakerPlugin/MuteIcon.svg"
        }

        Rectangle {
            x: 1
            y: 30
            width: panel.width - 2
            height: 1
            color: "#121212"
        }

        // The equaliser: a header column and six bands, the last one off.
        Item {
            id: equaliser

            x: 6
            y: 36
            width: panel.width - 12
            height: 100

            Column {
                y: 2
                spacing: 9

                Repeater {
                    model: ["Type", "Freq", "Gain", "Q"]

                    TSLabel {
                        height: 16
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.bold: true
                    }
                }
            }

            Row {
                x: 40
                spacing: 9

                Repeater {
                    model: ["50", "100", "200", "400", "800", "1600"]

                    Column {
                        readonly property bool bandEnabled: index < 5

                        spacing: 9
                        y: 2

                        Item {
                            width: 46
                            height: 16

                            Image {
                                anchors.centerIn: parent
                                source: parent.parent.bandEnabled ? "qrc:/Assets/EqComboBox/Bell_icon_ON.svg"
                                                                  : "qrc:/Assets/EqComboBox/Bell_icon_OFF.svg"
                            }
                        }

                        Repeater {
                            model: [modelData, "0 dB", "4"]

                            ValueBox {
                                text: modelData
                                enabledLook: parent.bandEnabled
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            x: 1
            y: 138
            width: panel.width - 2
            height: 1
            color: "#121212"
        }

        Row {
            x: 8
            y: 146
            spacing: 40

            LabelledBox {
                id: inputBox

                label: "Input"
                text: "XLR"
            }

            LabelledBox {
                id: delayBox

                label: "Delay"
                text: "2.5 ms"
            }

            LabelledBox {
                id: levelBox

                label: "Level"
                text: "-2.0 dB"
            }
        }
    }

    Highlights {
        id: highlights

        readonly property real aboveY: panel.y - 22
        readonly property real belowY: panel.y + panel.height + 22

        tutorial: page.t
        anchors.fill: parent
        model: [
            page.mark(menuIcon, panel.x - 20, aboveY, page.t.orange, "Copy / Paste /<br/>Reset Settings"),
            page.mark(nameLabel, panel.x + 80, aboveY, page.t.darkGreen, "Speaker<br/>Name"),
            page.mark(equaliser, panel.x + 215, aboveY, page.t.red, "EQ Settings in Backplate<br/>or Advanced mode"),
            page.mark(muteIcon, panel.x + panel.width + 5, aboveY, page.t.blue, "Mute / unmute<br/>loudspeaker"),
            page.mark(inputBox.box, panel.x + 40, belowY, page.t.yellow, "Input selector"),
            page.mark(delayBox.box, panel.x + 190, belowY, page.t.darkGreen, "Speaker Delay"),
            page.mark(levelBox.box, panel.x + 340, belowY, page.t.purple, "Speaker Gain")
        ]
    }

    component ValueBox: Item {
        property alias text: value.text
        property bool enabledLook: true

        width: 46
        height: 16

        TSComponentTemplate {
            anchors.fill: parent
            borderColor: parent.enabledLook ? "#525252" : "#2E2E2E"
        }

        TSLabel {
            id: value

            anchors.centerIn: parent
            color: parent.enabledLook ? page.t.white : page.t.gray
            font.bold: true
        }
    }

    component LabelledBox: Row {
        property alias label: caption.text
        property alias text: box.text
        readonly property alias box: box

        spacing: 8

        TSLabel {
            id: caption

            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 10
            font.bold: true
        }

        ValueBox {
            id: box

            width: 54
        }
    }
}
