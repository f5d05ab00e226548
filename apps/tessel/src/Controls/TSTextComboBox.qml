import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTools 1.0
import Global 1.0

// A text combobox over a JS array or an item model.
Item {
    id: root

    property int currentIndex: -1
    property var model: null
    property string roleName: "displayRole"
    readonly property bool isItemModel: model !== null && model !== undefined && model.length === undefined
                                        && typeof model.rowCount === "function"
    readonly property int count: isItemModel ? modelTools.itemsCount : (model ? model.length : 0)
    readonly property string currentText: {
        if (isItemModel) {
            // Read first: an index given before the model is set is
            // tested again once the row is loaded.
            var ready = itemProxy.ready
            if (currentIndex < 0 || currentIndex >= itemProxy.count || !ready)
                return ""
            var text = itemProxy.propertyMap[roleName]
            return text === undefined || text === null ? "" : String(text)
        }
        if (!model || currentIndex < 0 || currentIndex >= model.length)
            return ""
        return String(model[currentIndex])
    }
    property int textPixelSize: 16
    property int popupTextPixelSize: 14
    property var iconPath: null
    property var hoverIconPath: null
    property var clickIconPath: null
    property var exclusiveGroup: null
    // Without a current row the item proxy holds an empty map that keeps
    // whatever is written into it: no proxy then, as for an array.
    readonly property var proxy: isItemModel && itemProxy.ready ? itemProxy.propertyMap : null
    readonly property bool opened: popup.visible
    readonly property int rowHeight: 15
    readonly property int rowSpacing: 5

    property bool _completed: false
    property var _registeredGroup: null

    signal clicked(int idx)

    implicitWidth: 54
    implicitHeight: 20

    function _register() {
        if (!exclusiveGroup || _registeredGroup)
            return
        _registeredGroup = exclusiveGroup
        exclusiveGroup.registerItem(root)
    }

    onModelChanged: {
        if (_completed)
            currentIndex = model !== null && model !== undefined ? 0 : -1
    }
    // Properties handed to a dynamic creation arrive right after completion,
    // in the same event-loop turn: the group they name is still the first.
    onExclusiveGroupChanged: {
        if (_completed)
            console.error("ExclusiveGroup changed, but item will not be affected!")
        else if (_completing)
            _register()
    }
    property bool _completing: false
    Component.onCompleted: {
        if (model !== null && model !== undefined && currentIndex < 0)
            currentIndex = 0
        _register()
        _completing = true
        Qt.callLater(function () { root._completed = true })
    }

    ListModelTools {
        id: modelTools

        model: root.isItemModel ? root.model : null
    }

    ListModelItemProxy {
        id: itemProxy

        model: root.isItemModel ? root.model : null
        index: root.currentIndex
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#1C1C1C"
        border.width: root.activeFocus && mouseArea.focusReason !== Qt.MouseFocusReason ? 2 : 1
        border.color: "#5A5A5A"
    }

    Text {
        x: 10
        width: Math.max(0, arrow.x - 10 - x - (icon.visible ? icon.width + 10 : 0))
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: root.currentText
        // Rows are names from loudspeakers and files: markup in them is
        // shown, never interpreted or fetched.
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Style.customFont.name
        font.bold: true
        font.pixelSize: root.textPixelSize
        color: root.enabled ? "#C2C4C3" : "#5A5A5A"
    }

    Image {
        id: icon

        visible: !!root.iconPath
        anchors.right: arrow.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        source: root.iconPath ? root.iconPath : ""
    }

    Item {
        id: arrow

        anchors.right: parent.right
        width: 15
        height: parent.height

        Image {
            anchors.centerIn: parent
            rotation: 180
            source: root.enabled ? "qrc:/Assets/Spinbox_Arrow_On.svg" : "qrc:/Assets/Spinbox_Arrow_Off.svg"
        }
    }

    MouseArea {
        id: mouseArea

        property int focusReason: Qt.OtherFocusReason

        anchors.fill: parent
        onClicked: {
            root.forceActiveFocus(Qt.MouseFocusReason)
            focusReason = Qt.MouseFocusReason
            popup.open()
        }
    }

    Popup {
        id: popup

        objectName: "popup"
        y: root.height
        width: root.width
        height: root.count > 0 ? root.count * root.rowHeight + 10 + root.rowSpacing * (root.count - 1) : 10
        modal: true
        padding: 5
        rightPadding: 4
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            radius: 4
            color: "#1C1C1C"
            border.width: 1
            border.color: "#5A5A5A"
        }

        contentItem: ListView {
            id: list

            objectName: "list"
            interactive: false
            clip: true
            spacing: root.rowSpacing
            model: root.isItemModel ? root.model : (root.model ? root.model : 0)
            ScrollIndicator.vertical: ScrollIndicator {}

            delegate: Item {
                id: row

                readonly property string rowText: root.isItemModel ? String(model[root.roleName]) : String(modelData)

                width: ListView.view.width
                height: root.rowHeight

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: rowMouse.pressed ? "#C2C4C3" : rowMouse.containsMouse ? "#5A5A5A" : "transparent"
                }
                Text {
                    x: 5
                    width: parent.width - x - (rowIcon.visible ? rowIcon.width + 5 : 0)
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    text: row.rowText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Style.customFont.name
                    font.bold: true
                    font.pixelSize: root.popupTextPixelSize
                    color: rowMouse.pressed ? "#1C1C1C" : "#C2C4C3"
                }
                Image {
                    id: rowIcon

                    readonly property var path: rowMouse.pressed && root.clickIconPath ? root.clickIconPath
                                              : rowMouse.containsMouse && root.hoverIconPath ? root.hoverIconPath
                                              : root.iconPath
                    visible: !!path
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    source: path ? path : ""
                }
                MouseArea {
                    id: rowMouse

                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        root.currentIndex = index
                        root.clicked(index)
                        popup.close()
                    }
                }
            }
        }

        // The strip over the combobox's arrow closes the list as well.
        MouseArea {
            x: popup.availableWidth + popup.rightPadding - width
            width: arrow.width + 2
            height: popup.availableHeight
            onClicked: popup.close()
        }
    }
}
