import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Controls 1.0

// The panel of a ready loudspeaker: the header with the menu, the name and
// the mute button, and the panel's own content below it.
//
// The panel built on it binds deviceName and muteStatus to the loudspeaker
// and may set content; the grid decides what the menu offers.
PluginBase {
    id: root

    // Fills the panel below the header.
    property alias content: body.sourceComponent
    readonly property alias contentItem: body.item
    property alias deviceName: nameField.text
    property alias muteStatus: muteButton.triggerState
    property bool copyAvailable: false
    property bool pasteAvailable: false
    property bool resetAvailable: false

    readonly property alias menuButton: menuButton
    readonly property alias menu: menu
    readonly property alias nameField: nameField
    readonly property alias muteButton: muteButton
    readonly property alias copyItem: copyItem
    readonly property alias pasteItem: pasteItem
    readonly property alias resetItem: resetItem

    signal copyReq
    signal pasteReq
    signal factoryReset

    RowLayout {
        id: header

        x: 11
        y: 11
        width: parent.width - 22
        height: 25
        spacing: 10

        TSButtonIcon {
            id: menuButton

            objectName: "panelMenuButton"
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            enableTrigger: false
            triggerState: menu.visible
            iconSource: "qrc:/Assets/System_Menu_Default.svg"
            triggeredIconSource: "qrc:/Assets/System_Menu_Dark.svg"
            onClicked: {
                if (!menu.isOpen)
                    menu.open()
            }

            // The items' texts run on from the underlined word.
            TSContextMenu {
                id: menu

                objectName: "panelMenu"
                y: menuButton.height + 5
                width: 285
                leftPadding: 5
                rightPadding: 5
                topPadding: 10
                bottomPadding: 10

                TSContextMenuItem {
                    id: copyItem

                    objectName: "copyItem"
                    leftText: "Copy"
                    rightText: " Advanced Adaptation Setting"
                    enabled: root.copyAvailable && root.mode === root.modeExtended
                    onTriggered: root.copyReq()
                }
                TSContextMenuItem {
                    id: pasteItem

                    objectName: "pasteItem"
                    leftText: "Paste"
                    rightText: " Advanced Adaptation Setting"
                    enabled: root.pasteAvailable && root.mode === root.modeExtended
                    onTriggered: root.pasteReq()
                }
                TSContextMenuItem {
                    id: resetItem

                    objectName: "resetItem"
                    leftText: "Factory"
                    rightText: " Reset"
                    enabled: root.resetAvailable
                    onTriggered: root.factoryReset()
                }
            }
        }

        TSTextField {
            id: nameField

            objectName: "panelNameField"
            Layout.fillWidth: true
            Layout.preferredHeight: 25
            maxLength: 15
        }

        TSButtonIcon {
            id: muteButton

            objectName: "panelMuteButton"
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            color: "#C89E0E"
            inactiveColor: triggerState ? "#5A5A5A" : "transparent"
            iconSource: "qrc:/Assets/MuteIconLight.svg"
            triggeredIconSource: "qrc:/Assets/MuteIconDark.svg"
            inactiveIconSource: "qrc:/Assets/MuteIconInactive.svg"
        }
    }

    Loader {
        id: body

        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
