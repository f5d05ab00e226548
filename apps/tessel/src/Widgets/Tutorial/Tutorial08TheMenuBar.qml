import QtQuick 2.15
import Controls 1.0

// The top bar's buttons and set-up selector.
Item {
    id: page

    required property Tutorial tutorial
    readonly property Tutorial t: tutorial
    readonly property alias highlights: highlights

    // A callout from the bottom edge of an element of the bar (at `fromX`
    // in it, its middle by default) down to `endY`, then a short step
    // right to its label.
    function mark(item, endY, label, fromX) {
        var rect = Qt.rect(bar.x + buttons.x + item.x - 2, bar.y + buttons.y + item.y - 2, item.width + 4,
                           item.height + 4)
        var startX = fromX === undefined ? rect.width / 2 : fromX
        var start = Qt.point(Math.round(rect.x + startX), rect.y + rect.height)
        return highlights.entry(rect, start, [{ dx: 0, dy: endY - start.y }, { dx: 10, dy: 0 }], label.color,
                                label.text, Qt.AlignRight, page.t.white)
    }

    TutorialText {
        tutorial: page.t
        x: page.t.buttonMargin
        width: page.width - 2 * page.t.buttonMargin
        text: "The " + page.t.colored("Menu bar", page.t.green) + " is offering systemwide operations."
    }

    // The top bar in miniature.
    Rectangle {
        id: bar

        x: page.t.buttonMargin
        y: 40
        width: page.width - 2 * page.t.buttonMargin
        height: 45
        radius: 4
        color: "transparent"
        border.color: "#525252"

        Row {
            id: buttons

            x: 10
            y: 10
            spacing: 10

            BarButton {
                id: menuButton

                tint: page.t.white
                source: "qrc:/Assets/System_Menu_Default.svg"
            }

            BarButton {
                id: tutorialButton

                tint: page.t.green
                source: "qrc:/Assets/AskIconLight.svg"
            }

            BarButton {
                id: sleepButton

                tint: "#2D9CDB"
                source: "qrc:/Assets/sleepModeIcon.svg"
            }

            Item {
                id: selector

                width: 260
                height: 25

                TSComponentTemplate {
                    anchors.fill: parent
                }

                TSLabel {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "My studio"
                    font.pixelSize: 16
                    font.bold: true
                }

                Image {
                    x: parent.width - 15
                    anchors.verticalCenter: parent.verticalCenter
                    rotation: 180
                    source: "qrc:/Assets/Spinbox_Arrow_On.svg"
                }
            }
        }
    }

    Highlights {
        id: highlights

        tutorial: page.t
        anchors.fill: parent
        model: [
            page.mark(menuButton, bar.y + 195, {
                          text: "The " + page.t.colored("Global Menu", page.t.yellow)
                                + " hosts file operations and<br/>import of SoundID Reference files.",
                          color: page.t.yellow
                      }),
            page.mark(tutorialButton, bar.y + 135, {
                          text: "Show the " + page.t.colored("Quick<br/>Start Guide", page.t.red),
                          color: page.t.red
                      }),
            page.mark(sleepButton, bar.y + 80, {
                          text: "Activate " + page.t.colored("Sleep Mode", page.t.blue),
                          color: page.t.blue
                      }),
            page.mark(selector, bar.y + 80, {
                          text: page.t.colored("Quick-Browser", page.t.purple) + " for<br/>previously saved files",
                          color: page.t.purple
                      }, 170)
        ]
    }

    component BarButton: Rectangle {
        property color tint
        property alias source: icon.source

        width: 25
        height: 25
        radius: 4
        border.color: tint
        color: "transparent"

        Image {
            id: icon

            anchors.centerIn: parent
        }
    }
}
