pragma Singleton
import QtQuick 2.15

// The lazy popups open at this moment, in the order they opened.
Item {
    id: root

    property var _opened: []

    signal popupOpened(var popup)
    signal popupClosed(var popup)

    function openedPopups() {
        return root._opened.slice()
    }

    function notifyOpened(popup) {
        root._opened.push(popup)
        root.popupOpened(popup)
    }

    function notifyClosed(popup) {
        var at = root._opened.indexOf(popup)
        if (at < 0)
            return
        root._opened.splice(at, 1)
        root.popupClosed(popup)
    }
}
