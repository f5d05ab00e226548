pragma Singleton
import QtQuick 2.15

// The main window's overlay, where singleton popups are parented and
// centred.
QtObject {
    id: root

    property Item overlay: null

    function centeredX(width) {
        return root.overlay ? Math.floor((root.overlay.width - width) / 2) : 0
    }

    function centeredY(height) {
        return root.overlay ? Math.floor((root.overlay.height - height) / 2) : 0
    }
}
