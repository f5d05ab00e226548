import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import Controls 1.0
import CppTypes 1.0

// Gives each channel of the loaded profile one loudspeaker of the system.
// While active, every channel follows its combobox's choice.
Item {
    id: root

    property bool active: false
    readonly property alias channelList: list
    readonly property alias cancelButton: cancelButton
    readonly property alias applyButton: applyButton

    signal applyClicked
    signal cancelClicked

    implicitWidth: 430
    implicitHeight: 228

    Keys.forwardTo: [list]

    TSExclusiveGroupCB {
        id: group

        neutralIndexes: [0, -1]
    }

    Row {
        id: header

        x: 11
        y: 11
        width: parent.width - 22
        spacing: 10

        Rectangle {
            width: 25
            height: 25
            radius: 4
            color: "#C2C4C3"

            Image {
                anchors.centerIn: parent
                source: "qrc:/Assets/soundIDIconDark.svg"
            }
        }

        TSTextField {
            objectName: "profileName"
            width: header.width - 25 - header.spacing
            height: 25
            readOnly: true
            text: SoundIdController.selectedProfileName
        }
    }

    Item {
        id: listArea

        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.bottom: buttons.top
        anchors.bottomMargin: 10
        width: parent.width

        Flickable {
            id: list

            // Comboboxes whose list is open; the channel list holds still
            // meanwhile.
            property int openedChoices: 0
            readonly property alias rows: rows

            objectName: "channelList"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: Math.min(contentHeight, parent.height)
            contentHeight: column.height
            clip: true
            focus: true
            interactive: openedChoices === 0
            boundsBehavior: Flickable.StopAtBounds

            Keys.onUpPressed: {
                if (openedChoices === 0)
                    bar.decrease()
            }
            Keys.onDownPressed: {
                if (openedChoices === 0)
                    bar.increase()
            }

            ScrollBar.vertical: ScrollBar {
                id: bar

                width: 15
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: width / 2
                    color: bar.pressed ? "#C3C3C3" : bar.hovered ? "#626262" : "#525252"
                }
            }

            Column {
                id: column

                x: Math.round((list.width - width) / 2)
                spacing: 10

                Repeater {
                    id: rows

                    model: SoundIdController.channels

                    delegate: Row {
                        id: channelRow

                        readonly property alias choice: choice
                        readonly property string channelName: model.name

                        objectName: "channelRow"
                        spacing: 10

                        Binding {
                            target: model
                            property: "selectedDeviceUid"
                            value: choice.chosenUid
                            when: root.active
                            restoreMode: Binding.RestoreNone
                        }

                        TSLabel {
                            objectName: "channelName"
                            width: 100
                            height: 25
                            text: model.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            font.bold: true
                            color: "#C2C4C3"
                        }

                        TSTextComboBox {
                            id: choice

                            readonly property bool deviceChosen: currentIndex > 0
                            readonly property var chosenUid: deviceChosen && proxy ? proxy.uid : undefined
                            readonly property alias identifyButton: identifyButton

                            objectName: "deviceChoice"
                            width: 240
                            height: 25
                            textPixelSize: 12
                            popupTextPixelSize: 12
                            model: SoundIdController.availableDevices
                            roleName: "displayName"
                            exclusiveGroup: group

                            onOpenedChanged: list.openedChoices += opened ? 1 : -1
                            Component.onDestruction: {
                                if (opened)
                                    list.openedChoices -= 1
                            }

                            Image {
                                id: identifyButton

                                readonly property bool identifying: choice.deviceChosen && !!choice.proxy
                                                                    && choice.proxy.isIdentification === true

                                objectName: "identifyButton"
                                visible: choice.deviceChosen
                                anchors.right: parent.right
                                anchors.rightMargin: 20
                                anchors.verticalCenter: parent.verticalCenter
                                source: identifying ? "qrc:/Assets/Network_LED_active.svg"
                                                    : "qrc:/Assets/Network_LED.svg"

                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: {
                                        // The row can leave the list while its choice stays.
                                        if (!identifyButton.identifying && choice.proxy)
                                            choice.proxy.isIdentification = true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Row {
        id: buttons

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 11
        spacing: 20

        FlowButton {
            id: cancelButton

            objectName: "cancelButton"
            text: "CANCEL"
            color: "#EB5757"
            iconSource: "qrc:/Assets/cancelIcon.svg"
            onClicked: root.cancelClicked()
        }

        FlowButton {
            id: applyButton

            objectName: "applyButton"
            text: "APPLY"
            color: "#27AE60"
            iconSource: "qrc:/Assets/applyIcon.svg"
            onClicked: root.applyClicked()
        }
    }

    component FlowButton: TSButtonWBG {
        id: button

        property string text
        property url iconSource

        width: 60
        height: 25

        content: Component {
            Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 5

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: button.iconSource
                    }
                    TSLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: button.text
                        color: button.color
                        font.pixelSize: 9
                        font.bold: true
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 12
                    }
                }
            }
        }
        inactiveContent: content
    }
}
