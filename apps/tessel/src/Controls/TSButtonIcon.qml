import QtQuick 2.15

TSButtonWBG {
    id: root

    property url iconSource
    property url triggeredIconSource: iconSource
    property url inactiveIconSource: iconSource
    property url inactiveTriggeredIconSource: triggeredIconSource
    property real iconRotation: 0

    enableTrigger: true

    content: Component {
        Image {
            anchors.centerIn: parent
            rotation: root.iconRotation
            source: root.triggerState && root.active ? root.triggeredIconSource : root.iconSource
        }
    }
    inactiveContent: Component {
        Image {
            anchors.centerIn: parent
            rotation: root.iconRotation
            source: root.triggerState ? root.inactiveTriggeredIconSource : root.inactiveIconSource
        }
    }
}
