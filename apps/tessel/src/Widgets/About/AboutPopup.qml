import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0

TSLazyPopup {
    id: root

    parent: TSOverlay.overlay
    x: TSOverlay.centeredX(width)
    y: TSOverlay.centeredY(height)
    implicitWidth: 320
    implicitHeight: 200
    padding: 0
    modal: true
    asynchronous: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#5A5A5A"
    }

    content: Component {
        About {
            onCloseRequested: root.close()
        }
    }
}
