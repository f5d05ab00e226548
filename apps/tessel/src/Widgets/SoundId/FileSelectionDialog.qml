import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import Controls 1.0
import CppTypes 1.0

// Importing a SoundID profile: the file is chosen, its channels are given
// loudspeakers and the profile is applied; a failed load or apply is told
// in a notice. Keys reaching the dialog go to the channel list.
Item {
    id: root

    readonly property alias fileDialog: fileDialog
    readonly property alias configurationPopup: configurationPopup
    readonly property alias loadErrorPopup: loadErrorPopup
    readonly property alias applyErrorPopup: applyErrorPopup

    function open() {
        // Without an export folder the dialog keeps the platform's default.
        if (SoundIdController.defaultProfilesPath !== "")
            fileDialog.folder = SoundIdController.defaultProfilesPath
        fileDialog.open()
    }

    function load(fileUrl) {
        var result = SoundIdController.parseSoundIdProfile(String(fileUrl))
        if (result === SoundIdController.Load_Success)
            configurationPopup.open()
        else
            loadErrorPopup.openResult(result)
    }

    function apply() {
        var result = SoundIdController.apply()
        configurationPopup.close()
        if (result !== SoundIdController.Apply_Success)
            applyErrorPopup.openResult(result)
    }

    Keys.forwardTo: configurationPopup.item ? [configurationPopup.item] : []

    FileDialog {
        id: fileDialog

        modality: Qt.WindowModal
        selectExisting: true
        selectMultiple: false
        selectFolder: false
        nameFilters: ["Velt SoundID files (*.velt)"]
        onAccepted: root.load(fileUrl)
    }

    FlowPopup {
        id: configurationPopup

        objectName: "configurationPopup"
        width: 430
        height: 228
        padding: 0
        content: Component {
            Configuration {
                active: configurationPopup.visible
                onCancelClicked: configurationPopup.close()
                onApplyClicked: root.apply()
            }
        }
    }

    FlowPopup {
        id: loadErrorPopup

        objectName: "loadErrorPopup"
        width: 350
        height: 200
        padding: 0
        content: Component {
            LoadErrorNotification {
                result: loadErrorPopup.result
                onOkClicked: loadErrorPopup.close()
            }
        }
    }

    FlowPopup {
        id: applyErrorPopup

        objectName: "applyErrorPopup"
        width: 350
        height: 200
        padding: 0
        content: Component {
            ApplyErrorNotification {
                result: applyErrorPopup.result
                onOkClicked: applyErrorPopup.close()
            }
        }
    }

    // Only the flow's own buttons close its popups.
    component FlowPopup: TSLazyPopup {
        id: popup

        // The result a notice tells; handed to the content when it loads.
        property var result: undefined

        function openResult(value) {
            popup.result = value
            popup.open()
        }

        parent: TSOverlay.overlay
        x: TSOverlay.centeredX(width)
        y: TSOverlay.centeredY(height)
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        asynchronous: true

        background: Rectangle {
            color: "#1c1c1c"
            border.color: "#6B6B6B"
            radius: 4
        }
    }
}
