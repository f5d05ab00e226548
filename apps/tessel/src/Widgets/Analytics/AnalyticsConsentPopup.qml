import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0
import CppTypes 1.0

// Asks for the consent to usage data; opens by itself until an answer is
// stored.
TSLazyPopup {
    id: root

    property bool _firstStartChecked: false

    function _askAtFirstStart() {
        if (root._firstStartChecked || !root.parent)
            return
        root._firstStartChecked = true
        if (!AnalyticsSettings.hasValue)
            root.open()
    }

    parent: TSOverlay.overlay
    // From the implicit size: opening while the window is still small fits
    // the popup into it, which changes its size and would move it again.
    x: TSOverlay.centeredX(implicitWidth)
    y: TSOverlay.centeredY(implicitHeight)
    implicitWidth: 460
    implicitHeight: 260
    padding: 20
    modal: true
    asynchronous: true
    closePolicy: Popup.NoAutoClose

    // Waits for the window, as a popup cannot open without one.
    onParentChanged: _askAtFirstStart()
    Component.onCompleted: _askAtFirstStart()

    background: Rectangle {
        color: "#1C1C1C"
        radius: 4
        border.color: "#6FCF97"
    }

    content: Component {
        AnalyticsConsentDialog {
            onCloseRequested: root.close()
        }
    }
}
