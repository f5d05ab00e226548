import QtQuick 2.15
import QtQuick.Controls 2.15
import Global 1.0

Item {
    id: root

    property alias text: label.text
    property alias font: label.font
    property alias color: label.color
    readonly property bool isBold: _bold
    property bool _bold: false
    property real yOffset: 0
    property alias elide: label.elide
    property alias horizontalAlignment: label.horizontalAlignment
    property alias verticalAlignment: label.verticalAlignment
    property alias lineHeightMode: label.lineHeightMode
    property alias lineHeight: label.lineHeight
    property alias wrapMode: label.wrapMode
    // Styled by default for the application's own texts; names that come
    // from loudspeakers or files are shown as plain text, so that no markup
    // of theirs is interpreted (an image tag would even be fetched).
    property alias textFormat: label.textFormat

    signal linkActivated(string link)

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    // The family follows the weight; set on each change of the font rather
    // than bound, as a binding inside the font would depend on the font it
    // writes.
    function _applyFamily() {
        root._bold = label.font.bold
        var family = Style.family(root._bold)
        if (label.font.family !== family)
            label.font.family = family
    }

    Component.onCompleted: _applyFamily()

    Label {
        id: label

        y: root.yOffset
        width: root.width
        height: root.height
        color: "#C2C4C3"
        font.pixelSize: 9
        font.letterSpacing: 0.5
        textFormat: Text.StyledText
        onLinkActivated: root.linkActivated(link)
        onFontChanged: root._applyFamily()

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: label.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
