import QtQuick 2.15
import "qrc:/Widgets/Malfunction"

Image {
    id: root

    property bool clickable: true

    source: "qrc:/Assets/Network_WarningSign.svg"

    MouseArea {
        anchors.fill: parent
        enabled: root.clickable
        cursorShape: root.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: MalfunctionPopup.open()
    }
}
