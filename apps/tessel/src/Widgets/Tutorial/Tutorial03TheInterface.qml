import QtQuick 2.15
import Controls 1.0

// The window's sections on a miniature of it.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    TutorialText {
        tutorial: page.t
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        text: "Tessel's user interface hosts different " + page.t.colored("sections", page.t.green)
              + ", which we will explore in the following slides."
    }

    // The window, 325 pixels square.
    Rectangle {
        id: screen

        x: 210
        y: 55
        width: 325
        height: 325
        radius: 6
        color: page.t.background
        border.width: 1
        border.color: "#5E5F5F"

        Repeater {
            model: [page.t.red, page.t.yellow, page.t.green]

            Rectangle {
                x: 8 + index * 10
                y: 6
                width: 6
                height: 6
                radius: 3
                color: modelData
            }
        }

        TSLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 4
            text: "Velt Audio Tessel"
            font.pixelSize: 7
            font.bold: true
        }

        Divider { y: 18 }

        // The global bar.
        Row {
            x: 8
            y: 23
            spacing: 4

            Repeater {
                model: [page.t.white, page.t.green, "#2D9CDB"]

                Rectangle {
                    width: 11
                    height: 11
                    radius: 2
                    color: "transparent"
                    border.color: modelData
                }
            }

            Rectangle {
                width: 90
                height: 11
                radius: 2
                color: "transparent"
                border.color: "#525252"
            }
        }

        Divider { y: 39 }

        // The network column.
        Item {
            x: 12
            y: 60
            width: 101
            height: 220

            TSLabel {
                x: 4
                y: 2
                text: "Network"
                font.pixelSize: 9
                font.bold: true
            }

            Repeater {
                model: 5

                Rectangle {
                    x: 4
                    y: 22 + index * 16 + (index > 1 ? 14 : 0)
                    width: 72
                    height: 11
                    radius: 2
                    color: "transparent"
                    border.color: "#525252"
                }
            }
        }

        Image {
            x: 12 + Math.round((101 - width) / 2)
            y: 289
            source: "qrc:/Assets/Tutorial/Tutorial03TheInterface/logo.svg"
        }

        Divider { y: 308 }

        Image {
            x: 12
            y: 313
            source: "qrc:/Assets/Tutorial/Tutorial03TheInterface/CollapseArrow.svg"
        }

        Image {
            x: 124
            y: 313
            source: "qrc:/Assets/Tutorial/Tutorial03TheInterface/CollapseArrow.svg"
        }

        Rectangle {
            x: 117
            y: 40
            width: 1
            height: 268
            color: "#121212"
        }

        // The setup block.
        Item {
            x: 120
            y: 45
            width: 193
            height: 40

            TSLabel {
                x: 8
                y: 4
                text: "Setup"
                font.pixelSize: 10
                font.bold: true
            }

            Row {
                x: 60
                y: 22
                spacing: 5

                Repeater {
                    model: 5

                    Rectangle {
                        width: 11
                        height: 11
                        radius: 2
                        color: index === 0 ? page.t.white : "transparent"
                        border.color: page.t.white
                    }
                }
            }
        }

        // A loudspeaker's panel.
        Rectangle {
            x: 120
            y: 92
            width: 193
            height: 188
            radius: 4
            color: "transparent"
            border.color: "#525252"

            TSLabel {
                x: 8
                y: 6
                text: "Wren L"
                font.pixelSize: 8
                font.bold: true
            }

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 40
                source: "qrc:/Assets/Tutorial/Tutorial03TheInterface/SpeakerEqLines.svg"
            }
        }
    }

    Highlights {
        id: highlights

        tutorial: page.t
        anchors.fill: parent
        model: [
            entry(Qt.rect(212, 74, 321, 20), Qt.point(235, 84), [{ dx: -70, dy: 0 }], page.t.orange,
                  "Global<br/>Section", Qt.AlignLeft),
            entry(Qt.rect(222, 115, 101, 220), Qt.point(260, 185), [{ dx: -95, dy: 0 }], page.t.blue,
                  "Network<br/>Section", Qt.AlignLeft),
            entry(Qt.rect(330, 147, 193, 188), Qt.point(345, 320), [{ dx: 0, dy: 75 }, { dx: -180, dy: 0 }],
                  page.t.yellow, "Speaker<br/>Section", Qt.AlignLeft),
            entry(Qt.rect(330, 100, 193, 40), Qt.point(500, 120), [{ dx: 85, dy: 0 }], page.t.darkGreen,
                  "Setup<br/>Section", Qt.AlignRight)
        ]
    }

    component Divider: Rectangle {
        x: 1
        width: parent.width - 2
        height: 1
        color: "#121212"
    }
}
