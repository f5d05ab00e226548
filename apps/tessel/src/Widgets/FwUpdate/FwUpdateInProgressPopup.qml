import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0
import "qrc:/Widgets/Confirmation"

// Shown instead of closing while the loudspeakers' firmware is updated.
TSLazyPopup {
    id: root

    parent: TSOverlay.overlay
    x: TSOverlay.centeredX(width)
    y: TSOverlay.centeredY(height)
    implicitWidth: 400
    implicitHeight: 200
    padding: 0
    modal: true
    asynchronous: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#6B6B6B"
    }

    content: Component {
        Item {
            Confirmation {
                anchors.fill: parent
                anchors.margins: 10
                headerText: "Fw Update In Progress"
                explanationText: ["Please wait for fw update procedure to finish before closing tessel"]
                controlButtons: ["OK"]
                onControlButtonClicked: root.close()
            }
        }
    }
}
