import QtQuick 2.15
import QtQuick.Controls 2.15

// A popup that builds its content the first time it opens.
Popup {
    id: root

    property bool asynchronous: false
    property Component content: null
    readonly property int status: loader.status
    readonly property Item item: loader.item

    signal loaded

    onVisibleChanged: {
        if (visible) {
            loader.active = true
            TSLazyPopupNotifier.notifyOpened(root)
        } else {
            TSLazyPopupNotifier.notifyClosed(root)
        }
    }
    Component.onDestruction: TSLazyPopupNotifier.notifyClosed(root)

    contentItem: Loader {
        id: loader

        active: false
        asynchronous: root.asynchronous
        sourceComponent: root.content
        visible: status === Loader.Ready
        onLoaded: root.loaded()
    }
}
