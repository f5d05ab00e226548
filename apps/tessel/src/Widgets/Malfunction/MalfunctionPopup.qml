pragma Singleton
import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0

// One notice for every malfunction sign of the window.
TSLazyPopup {
    id: root

    parent: TSOverlay.overlay
    x: TSOverlay.centeredX(width)
    y: TSOverlay.centeredY(height)
    implicitWidth: 386
    implicitHeight: 203
    padding: 0
    modal: true
    asynchronous: true
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#6B6B6B"
    }

    content: Component {
        Malfunction {
            onCloseRequested: root.close()
        }
    }
}
