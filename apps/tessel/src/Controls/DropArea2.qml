import QtQuick 2.15

// A drop area that reports a drag only after it has rested inside for
// 10 ms, so that a drag passing over it does not light it up.
Item {
    id: root

    readonly property bool containsDrag: _containsDrag
    property bool _containsDrag: false
    property alias drag: area.drag
    property alias keys: area.keys

    signal dropped(var drop)
    signal entered(var drag)
    signal exited
    signal positionChanged(var drag)

    DropArea {
        id: area

        anchors.fill: parent
        onEntered: {
            settle.restart()
            root.entered(drag)
        }
        onExited: {
            settle.stop()
            root._containsDrag = false
            root.exited()
        }
        // A drop ends the drag without an exit.
        onDropped: {
            settle.stop()
            root._containsDrag = false
            root.dropped(drop)
        }
        onPositionChanged: root.positionChanged(drag)
    }

    Timer {
        id: settle

        interval: 10
        onTriggered: root._containsDrag = area.containsDrag
    }
}
