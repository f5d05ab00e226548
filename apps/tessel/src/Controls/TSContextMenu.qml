import QtQuick 2.15
import QtQuick.Controls 2.15

Menu {
    id: root

    // Lags visible, so that the click that closed the menu does not
    // reopen it.
    readonly property bool isOpen: _isOpen
    property bool _isOpen: false
    property real _contentWidth: 220
    property real _contentHeight: 79
    property Timer _openDelay: Timer {
        interval: 200
        onTriggered: root._isOpen = root.visible
    }

    function _recompute() {
        var width = 0
        var height = 0
        for (var i = 0; i < root.count; ++i) {
            var item = root.itemAt(i)
            if (!item)
                continue
            width = Math.max(width, item.implicitWidth)
            height += item.implicitHeight
        }
        if (root.count > 1)
            height += root.spacing * (root.count - 1)
        root._contentWidth = width
        root._contentHeight = height
    }

    padding: 5
    modal: true
    implicitWidth: _contentWidth + leftPadding + rightPadding
    implicitHeight: _contentHeight + topPadding + bottomPadding

    onVisibleChanged: _openDelay.restart()
    onCountChanged: Qt.callLater(root._recompute)

    delegate: TSContextMenuItem {}

    background: Rectangle {
        color: "#1C1C1C"
        border.color: "#6B6B6B"
        radius: 4
    }
}
