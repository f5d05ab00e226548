import QtQuick 2.15
import Global 1.0

// A one-line field: Enter or Return accepts, Escape cancels. Any loss of
// focus reports a cancel as well, also right after an accept.
FocusScope {
    id: root

    property string text
    readonly property string fieldTextPending: editor.text
    property bool readOnly: false
    property alias validator: editor.validator
    readonly property bool acceptableInput: editor.acceptableInput
    property int leftTextMargin: 5
    property int rightTextMargin: 5
    property alias maxLength: editor.maximumLength

    signal editingFinished(string text)
    signal canceledEditing

    function selectAll() {
        editor.selectAll()
    }

    implicitWidth: 100
    implicitHeight: 25
    maxLength: 30

    onActiveFocusChanged: {
        editor.text = root.text
        if (!activeFocus)
            root.canceledEditing()
    }

    TSComponentTemplate {
        anchors.fill: parent
        borderColor: "#525252"
        dotted: !root.enabled
    }

    Text {
        id: shown

        visible: !root.activeFocus
        x: root.leftTextMargin
        width: Math.max(0, root.width - root.leftTextMargin - root.rightTextMargin)
        height: root.height
        verticalAlignment: Text.AlignVCenter
        text: root.text
        // Shown as the editor would show it: names from loudspeakers and
        // files may hold markup, never interpreted or fetched.
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: editor.font
        color: editor.color
    }

    TextInput {
        id: editor

        visible: root.activeFocus
        focus: true
        x: root.leftTextMargin
        width: Math.max(0, root.width - root.leftTextMargin - root.rightTextMargin)
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        readOnly: root.readOnly
        font.family: Style.customFont.name
        font.bold: true
        font.pixelSize: 16
        color: root.enabled ? "#C2C4C3" : "#525252"
        selectionColor: "#C2C4C3"
        selectedTextColor: "#525252"
        selectByMouse: true

        Keys.onReturnPressed: accept()
        Keys.onEnterPressed: accept()
        Keys.onEscapePressed: root.focus = false

        function accept() {
            root.text = editor.text
            root.editingFinished(root.text)
            root.focus = false
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !root.readOnly && !root.activeFocus
        cursorShape: Qt.IBeamCursor
        onPressed: root.forceActiveFocus(Qt.MouseFocusReason)
    }
}
