import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0
import "qrc:/Widgets/Confirmation"

// Asked when the window closes while settings are still being applied.
TSLazyPopup {
    id: root

    signal appForceQuitRequested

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
                headerText: "You are going to quit without saving changes."
                explanationText: ["Settings are still being applied to your device. Do you want to wait or to quit without saving changes?"]
                controlButtons: ["Wait", "Quit"]
                onControlButtonClicked: {
                    if (text === "Quit")
                        root.appForceQuitRequested()
                    else
                        root.close()
                }
            }
        }
    }
}
