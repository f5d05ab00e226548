import QtQuick 2.15
import QtQuick.Controls 2.15

// The filter-type chooser of an equaliser band: the five type icons in a
// modal list.
Item {
    id: root

    property int currentIndex: 0
    readonly property bool opened: popup.visible
    readonly property var iconBases: ["LoShelf", "Bell", "HiShelf", "HiPass", "LoPass"]

    function iconSource(index, suffix) {
        return index >= 0 && index < iconBases.length
                ? "qrc:/Assets/EqComboBox/" + iconBases[index] + suffix : ""
    }

    implicitWidth: 54
    implicitHeight: 20

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#1C1C1C"
        border.width: 1
        border.color: "#5A5A5A"
    }

    Image {
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(0, (arrow.x - width) / 2)
        source: root.iconSource(root.currentIndex, root.enabled ? "_icon_ON.svg" : "_icon_OFF.svg")
    }

    Item {
        id: arrow

        anchors.right: parent.right
        width: 15
        height: parent.height

        Image {
            anchors.centerIn: parent
            rotation: 180
            source: root.enabled ? "qrc:/Assets/Spinbox_Arrow_On.svg" : "qrc:/Assets/Spinbox_Arrow_Off.svg"
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: popup.open()
    }

    Popup {
        id: popup

        objectName: "popup"
        y: root.height
        width: root.width
        modal: true
        padding: 5
        rightPadding: 4
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            radius: 4
            color: "#1C1C1C"
            border.width: 1
            border.color: "#5A5A5A"
        }

        // The rows alone set the height; the closing strip lies over them.
        contentItem: Item {
            implicitWidth: rows.implicitWidth
            implicitHeight: rows.implicitHeight

            Column {
                id: rows

                spacing: 5

                Repeater {
                    model: root.iconBases.length

                    delegate: Item {
                        width: popup.availableWidth
                        height: 15

                        Rectangle {
                            anchors.fill: parent
                            radius: 3
                            color: rowMouse.containsMouse && !rowMouse.pressed ? "#5A5A5A" : "transparent"
                        }
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 5
                            source: root.iconSource(index, rowMouse.pressed ? "_icon_click.svg" : "_icon_ON.svg")
                        }
                        MouseArea {
                            id: rowMouse

                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                root.currentIndex = index
                                popup.close()
                            }
                        }
                    }
                }
            }

            MouseArea {
                x: popup.availableWidth + popup.rightPadding - width
                width: arrow.width + 2
                height: popup.availableHeight
                onClicked: popup.close()
            }
        }
    }
}
