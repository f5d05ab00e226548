import QtQuick 2.15

Image {
    id: root

    property bool clickable: true

    source: "qrc:/Assets/Network_WarningSign.svg"

    MouseArea {
        anchors.fill: parent
        enabled: root.clickable
        cursorShape: root.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            var component = Qt.createComponent("qrc:/Widgets/Malfunction/MalfunctionPopup.qml")
            if (component.status !== Component.Ready) {
                console.warn(component.errorString())
                return
            }
            var popup = component.createObject(TSOverlay.overlay)
            if (popup)
                popup.open()
        }
    }
}
