import QtQuick 2.15
import QtQuick.Controls 2.15
import Global 1.0

MenuItem {
    id: root

    property string leftText
    property string rightText
    readonly property bool _osMac: Qt.platform.os === "osx"

    implicitWidth: leftPadding + label.implicitWidth + (_osMac ? 5 + 15 : 0) + rightPadding
    implicitHeight: Math.max(15, label.implicitHeight)
    padding: 5
    topPadding: 0
    bottomPadding: 0

    // The menu sizes itself from its items, one event-loop turn later.
    onImplicitWidthChanged: if (menu && menu._recompute) Qt.callLater(menu._recompute)
    onImplicitHeightChanged: if (menu && menu._recompute) Qt.callLater(menu._recompute)

    contentItem: Item {
        Text {
            id: label

            width: parent.width - (root._osMac ? 20 : 0)
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.StyledText
            text: root.leftText !== "" ? "<u>" + root.leftText + "</u>" + root.rightText : root.text
            font.family: Style.customFont.name
            font.bold: true
            font.pixelSize: 12
            lineHeightMode: Text.FixedHeight
            lineHeight: 20
            elide: Text.ElideRight
            color: !root.enabled ? "grey" : root.pressed ? "#1C1C1C" : "#C2C4C3"
        }
        Image {
            visible: root._osMac
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: root.pressed ? "qrc:/Assets/Context_Menu_Dark.svg" : "qrc:/Assets/Context_Menu_Default.svg"
        }
    }

    background: Rectangle {
        radius: 3
        color: root.pressed ? "#C2C4C3" : root.highlighted ? "#5A5A5A" : "transparent"
    }
}
