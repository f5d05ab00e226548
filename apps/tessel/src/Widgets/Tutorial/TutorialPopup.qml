import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.settings 1.0
import Controls 1.0

// The quick-start tour over the window. It opens by itself until it has
// been closed once; the first time it is built at once, so that it covers
// the window before anything else can be used.
TSLazyPopup {
    id: root

    readonly property Tutorial tutorial: item
    readonly property alias tutorialShown: settings.tutorialShown

    parent: TSOverlay.overlay
    // Centred by the content's own size: the popup's size is the one the
    // window lets it have at its place.
    x: TSOverlay.centeredX(implicitWidth)
    y: TSOverlay.centeredY(implicitHeight)
    modal: true
    padding: 0
    background: null
    asynchronous: settings.tutorialShown

    content: Component {
        Tutorial {
            onCloseRequested: {
                reset()
                root.close()
            }
        }
    }

    // Opens once it has the window's overlay to open in, which the window
    // sets when it completes.
    function _openOnFirstStart() {
        if (!settings.tutorialShown && TSOverlay.overlay)
            open()
    }

    onClosed: settings.tutorialShown = true
    Component.onCompleted: _openOnFirstStart()

    Connections {
        target: TSOverlay

        function onOverlayChanged() {
            root._openOnFirstStart()
        }
    }

    Settings {
        id: settings

        property bool tutorialShown: false
    }
}
