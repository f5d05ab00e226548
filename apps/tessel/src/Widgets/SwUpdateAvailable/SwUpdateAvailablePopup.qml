import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0

// Tells of a newer release until the user skips it or goes to its page.
TSLazyPopup {
    id: root

    // The release's page, from the update description.
    property string infoUrl

    parent: TSOverlay.overlay
    x: TSOverlay.centeredX(width)
    y: TSOverlay.centeredY(height)
    implicitWidth: 380
    implicitHeight: 151
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#5A5A5A"
    }

    content: Component {
        SwUpdateAvailable {
            infoUrl: root.infoUrl
            onCloseRequested: root.close()
        }
    }
}
