import QtQuick 2.15

Item {
    id: root

    property Component content: null
    readonly property bool hovered: mouseArea.containsMouse
    readonly property bool pressed: mouseArea.pressed

    signal clicked
    signal doubleClicked

    implicitWidth: 26
    implicitHeight: 20

    Loader {
        anchors.fill: parent
        sourceComponent: root.content
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onDoubleClicked: root.doubleClicked()
        onClicked: {
            root.forceActiveFocus()
            root.clicked()
        }
    }
}
