import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0

// Asked when the window closes with unsaved changes.
TSLazyPopup {
    id: root

    // The window may close now.
    signal closeAppRequested
    signal saveNew

    parent: TSOverlay.overlay
    x: TSOverlay.centeredX(width)
    y: TSOverlay.centeredY(height)
    implicitWidth: 460
    implicitHeight: 260
    padding: 20
    modal: true
    asynchronous: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#6B6B6B"
    }

    content: Component {
        SaveSnapshotDialog {
            onCancel: root.close()
            onDiscard: root.closeAppRequested()
            onSave: root.closeAppRequested()
            onSaveNew: root.saveNew()
        }
    }
}
