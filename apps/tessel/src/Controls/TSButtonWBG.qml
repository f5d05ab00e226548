import QtQuick 2.15

// A framed button whose fill tells its state; optionally a toggle.
Item {
    id: root

    property Component content: null
    property Component inactiveContent: null
    readonly property bool isPressed: mouseArea.pressed
    readonly property bool isHovered: mouseArea.hoverEnabled && mouseArea.containsMouse
    readonly property bool active: !isPressed && !isHovered && enabled
    property bool enableTrigger: false
    property bool triggerState: false
    property bool enableHover: true
    property color color: "#C2C4C3"
    property color inactiveColor: "#005A5A5A"
    readonly property color translucentColor: Qt.rgba(color.r, color.g, color.b, 96 / 255)
    readonly property color fillColor: !enabled ? inactiveColor
                                     : isPressed ? "transparent"
                                     : isHovered ? translucentColor
                                     : triggerState ? color : "transparent"

    signal pressed
    signal clicked
    signal doubleClicked
    signal triggered

    implicitWidth: 25
    implicitHeight: 25

    Rectangle {
        id: ring

        visible: root.isPressed
        anchors.fill: parent
        anchors.margins: -7
        radius: 4 + 7
        color: "transparent"
        border.width: 4
        border.color: root.translucentColor
    }

    Rectangle {
        id: frame

        anchors.fill: parent
        radius: 4
        color: root.fillColor
        border.width: 1
        border.color: root.enabled ? root.color : "#5A5A5A"
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.enabled && root.content ? root.content : root.inactiveContent
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: root.enableHover && !root.triggerState
        onPressed: root.pressed()
        onDoubleClicked: root.doubleClicked()
        onClicked: {
            root.forceActiveFocus()
            if (root.enableTrigger) {
                root.triggerState = !root.triggerState
                root.triggered()
            }
            root.clicked()
        }
    }
}
