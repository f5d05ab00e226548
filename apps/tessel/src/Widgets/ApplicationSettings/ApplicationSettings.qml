import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0
import Global 1.0
import CppTypes 1.0
import "qrc:/Widgets/Analytics"
import "qrc:/Widgets/Confirmation"
import "qrc:/Widgets/SoundId"
import "qrc:/Widgets/Tutorial"

// The main view's top bar: the application menu, the tutorial and sleep
// buttons, and the selector and name editor of the stored set-ups.
Rectangle {
    id: root

    // The tour, whose visibility the tutorial button shows and sets.
    property var tutorialPopup: tutorial
    readonly property bool blocked: TSControlsBlocker.blocked
    readonly property bool editing: _editing
    readonly property int selectorWidth: width > 540 ? 415 : width - 125

    readonly property alias menuButton: menuButton
    readonly property alias tutorialButton: tutorialButton
    readonly property alias sleepButton: sleepButton
    readonly property alias selector: selector
    readonly property alias nameEditor: nameEditor
    readonly property alias cover: cover
    readonly property alias menu: menu
    readonly property alias consentPopup: consentPopup
    readonly property alias soundIdDialog: soundIdDialog
    readonly property alias saveFailedPopup: saveFailedPopup

    // The menu's entries in their sections; "setups" entries need stored
    // set-ups. Every entry but Quit is off while the controls are blocked.
    readonly property var menuEntries: [
        { name: "save", section: "SetupSettings", text: "<u>Save</u> Setup", setups: true },
        { name: "saveAs", section: "SetupSettings", text: "<u>Save</u> Setup As...", setups: false },
        { name: "rename", section: "SetupSettings", text: "<u>Rename</u> current Setup", setups: true },
        { name: "delete", section: "SetupSettings", text: "<u>Delete</u> current Setup", setups: true },
        { name: "loadSoundId", section: "SoundIdSettings", text: "<u>Load SoundID</u> preset", setups: false },
        { name: "dataPrivacy", section: "Systems", text: "<u>Data and Privacy</u> Settings", setups: false },
        { name: "quit", section: "Systems", text: "<u>Quit</u> Tessel", setups: false }
    ]

    property bool _editing: false
    property bool _renaming: false

    signal closeApp
    // The SoundID file dialog is asked for.
    signal loadSoundIdRequested

    function menuEntryEnabled(entry) {
        if (entry.name === "quit")
            return true
        return !root.blocked && (!entry.setups || SnapshotsController.hasSnapshots)
    }

    // Shows the name editor in the selector's place, with the current
    // set-up's name for a rename or a new name otherwise.
    function openEditor(isRename) {
        AudioSystemSettings.sleepState = false
        // An editor already open ends first: it takes its text on focus.
        if (nameEditor.activeFocus)
            nameEditor.focus = false
        root._renaming = isRename
        nameEditor.text = isRename ? SnapshotsController.getCurrentName() : SnapshotsController.generateNewName()
        root._editing = true
        nameEditor.forceActiveFocus()
        nameEditor.selectAll()
    }

    function _endEditing() {
        root._editing = false
        nameEditor.text = ""
    }

    function _acceptName(name) {
        if (!root._editing)
            return
        if (root._renaming)
            SnapshotsController.renameSnapshot(name)
        else
            SnapshotsController.makeSnapshot(name)
        root._endEditing()
    }

    // A chosen row becomes the current set-up and is applied, once; the
    // current row chosen again is applied again.
    function _chooseSetup(idx) {
        if (idx !== SnapshotsController.currentIdx)
            SnapshotsController.currentIdx = idx
        else if (SnapshotsController.hasSnapshots && !AudioSystemController.busy)
            SnapshotsController.setCurrentIdx(idx)
        selector.currentIndex = SnapshotsController.currentIdx
    }

    // The menu closes first: an action that moves the focus keeps it.
    function _runMenuEntry(name) {
        menu.close()
        switch (name) {
        case "save":
            SnapshotsController.updateSnapshot()
            break
        case "saveAs":
            root.openEditor(false)
            break
        case "rename":
            root.openEditor(true)
            break
        case "delete":
            SnapshotsController.remove()
            break
        case "loadSoundId":
            root.loadSoundIdRequested()
            break
        case "dataPrivacy":
            consentPopup.open()
            break
        case "quit":
            root.closeApp()
            break
        }
    }

    implicitHeight: 45
    color: "#1C1C1C"

    Keys.forwardTo: [soundIdDialog]
    onLoadSoundIdRequested: soundIdDialog.open()

    SoundIdFileDialog {
        id: soundIdDialog

        objectName: "soundIdDialog"
    }

    Row {
        x: 25
        y: 10
        spacing: 10

        TSButtonIcon {
            id: menuButton

            objectName: "menuButton"
            iconSource: "qrc:/Assets/System_Menu_Default.svg"
            triggeredIconSource: "qrc:/Assets/System_Menu_Dark.svg"
            onTriggered: {
                if (triggerState)
                    menu.open()
                else
                    menu.close()
            }
        }

        TSButtonIcon {
            id: tutorialButton

            objectName: "tutorialButton"
            color: "#6FCF97"
            iconSource: "qrc:/Assets/AskIconLight.svg"
            triggeredIconSource: "qrc:/Assets/AskIconDark.svg"
            Binding on triggerState {
                value: !!root.tutorialPopup && root.tutorialPopup.visible
            }
            onTriggered: {
                if (root.tutorialPopup)
                    root.tutorialPopup.visible = triggerState
                else
                    triggerState = false
            }
        }

        TSButtonIcon {
            id: sleepButton

            objectName: "sleepButton"
            enabled: !root.blocked
            color: "#2D9CDB"
            iconSource: "qrc:/Assets/sleepModeIcon.svg"
            triggeredIconSource: "qrc:/Assets/sleepModeIconDark.svg"
            inactiveIconSource: "qrc:/Assets/sleepModeIconInactive.svg"
            inactiveTriggeredIconSource: "qrc:/Assets/sleepModeIconInactive.svg"
            Binding on triggerState {
                value: AudioSystemSettings.sleepState
            }
            onTriggered: AudioSystemSettings.sleepState = triggerState
        }

        // The selector stands 10 pixels further off.
        Item {
            width: 10 + setupArea.width
            height: setupArea.height

            Item {
                id: setupArea

                x: 10
                width: root.selectorWidth
                height: 25

                TSTextComboBox {
                    id: selector

                    objectName: "setupSelector"
                    anchors.fill: parent
                    visible: !root.editing
                    model: SnapshotsController
                    roleName: "displayRole"
                    // Taken from the controller before anything else: the
                    // combobox's own first index is never written back.
                    currentIndex: SnapshotsController.currentIdx
                    onClicked: root._chooseSetup(idx)
                }

                Binding {
                    target: selector
                    property: "currentIndex"
                    value: SnapshotsController.currentIdx
                }

                TSTextField {
                    id: nameEditor

                    objectName: "nameEditor"
                    anchors.fill: parent
                    visible: root.editing
                    maxLength: 40
                    onEditingFinished: root._acceptName(text)
                    onCanceledEditing: root._endEditing()
                }

                Rectangle {
                    id: cover

                    objectName: "setupCover"
                    anchors.fill: parent
                    visible: root.blocked
                    color: "#1C1C1C"
                    opacity: 0.5

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.AllButtons
                    }
                }
            }
        }
    }

    AnalyticsConsentPopup {
        id: consentPopup

        objectName: "analyticsConsentPopup"
    }

    TutorialPopup {
        id: tutorial
    }

    Connections {
        target: SnapshotsController

        function onSaveFailed() {
            saveFailedPopup.open()
        }
    }

    // A set-up saved, renamed, deleted or chosen that could not be written;
    // the set-ups stay as listed while the application runs.
    TSLazyPopup {
        id: saveFailedPopup

        objectName: "saveFailedPopup"
        parent: TSOverlay.overlay
        x: TSOverlay.centeredX(width)
        y: TSOverlay.centeredY(height)
        width: 350
        height: 200
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        asynchronous: true

        background: Rectangle {
            color: "#1c1c1c"
            border.color: "#6B6B6B"
            radius: 4
        }

        content: Component {
            Confirmation {
                headerText: "The setup could not be saved!"
                explanationText: ["Tessel could not write its settings file. Make sure the disk has free space "
                                  + "and the settings folder can be written, then save the setup again."]
                controlButtons: ["OK"]
                onControlButtonClicked: saveFailedPopup.close()
            }
        }
    }

    Popup {
        id: menu

        objectName: "applicationMenu"
        x: 25
        y: 40
        width: 200
        height: 176
        padding: 5
        modal: true
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: menuButton.triggerState = false

        background: Rectangle {
            color: "#1C1C1C"
            radius: 4
            border.width: 1
            border.color: "#C2C4C3"
        }

        contentItem: Column {
            spacing: 4

            Repeater {
                model: root.menuEntries

                delegate: MenuEntry {
                    width: parent.width
                    entry: modelData
                    sectionGap: index > 0 && root.menuEntries[index - 1].section !== modelData.section ? 16 : 0
                }
            }
        }
    }

    component MenuEntry: Item {
        id: menuEntry

        property var entry
        property int sectionGap: 0
        readonly property bool osMac: Qt.platform.os === "osx"

        objectName: "menuEntry_" + entry.name
        enabled: root.menuEntryEnabled(entry)
        height: sectionGap + 16

        Rectangle {
            y: menuEntry.sectionGap
            width: parent.width
            height: 16
            radius: 3
            color: !menuEntry.enabled ? "transparent"
                 : entryMouse.pressed ? "#C2C4C3"
                 : entryMouse.containsMouse ? "#5A5A5A" : "transparent"

            Text {
                objectName: "label"
                x: 5
                width: parent.width - x - (menuEntry.osMac ? 20 : 0)
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.StyledText
                text: menuEntry.entry.text
                elide: Text.ElideRight
                font.family: Style.customFont.name
                font.bold: true
                font.pixelSize: 12
                color: !menuEntry.enabled ? "#5A5A5A" : entryMouse.pressed ? "#1C1C1C" : "#C2C4C3"
            }

            Image {
                visible: menuEntry.osMac
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                source: entryMouse.pressed ? "qrc:/Assets/Context_Menu_Dark.svg"
                                           : "qrc:/Assets/Context_Menu_Default.svg"
            }

            MouseArea {
                id: entryMouse

                anchors.fill: parent
                hoverEnabled: true
                onClicked: root._runMenuEntry(menuEntry.entry.name)
            }
        }
    }
}
