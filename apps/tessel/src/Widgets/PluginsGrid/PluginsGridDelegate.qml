import QtQuick 2.15
import QtQuick.Window 2.15
import Controls 1.0
import CppTypes 1.0

// One cell of the grid: shows the panel its loudspeaker's state calls for,
// lets the panel be dragged, and takes panels dropped on it.
Item {
    id: root

    property var controller
    property point coords
    property bool pasteAvailable: false
    // False once the cell is about to go because the grid shrank.
    property bool valid: true

    // Read from the controller at coords.
    property var deviceController
    property var uid
    property string deviceName
    property bool isInitialized: false
    property int mode: 0
    property bool malfunctionSlot: false
    // Dropped and raised again to rebuild the content.
    property bool active: true

    readonly property bool isEmpty: !root.hasUid(root.uid)
    readonly property bool dragging: dragArea.drag.active
    // The panel kind shown: "malfunction", "missing", "empty", "unknown" or
    // "known".
    readonly property string kind: {
        if (malfunctionSlot)
            return "malfunction"
        if (!accessor.hasInstance)
            return isEmpty ? "empty" : "missing"
        if (accessor.codename === unknownCodename)
            return "unknown"
        return "known"
    }
    // The cell's own drag never lands on it.
    readonly property var dropKeys: ["DevicesList", dragging ? "CellNoSelf!" : "Cell"]
    readonly property bool busy: kind === "known" && content.item !== null && content.item.busy === true
    readonly property alias content: content
    readonly property alias ghost: ghost
    readonly property alias centreDropArea: centreArea
    readonly property alias leftDropArea: leftArea
    readonly property alias rightDropArea: rightArea

    // The code name of a loudspeaker the device catalogue does not know.
    readonly property string unknownCodename: "<unknown>"
    readonly property int modeInvalid: 0
    readonly property real sideWidth: width * 0.2

    signal copyRequested
    signal pasteRequested
    signal setNewUidRequested(var uid)
    signal swapRequested(point cell1, point cell2)
    signal moveRequested(point cell1, point cell2)
    signal insertRequested(var uid, bool toRight)
    signal moveInsertRequested(point cell1, point cell2, bool toRight)

    function hasUid(uid) {
        return uid !== undefined && uid !== null && !uid.isEmpty()
    }

    function uidText(uid) {
        return uid !== undefined && uid !== null ? uid.toString() : ""
    }

    function describe() {
        return "[" + coords.x + ", " + coords.y + "]"
    }

    function updateData() {
        if (!controller)
            return
        var cell = coords
        var newController = controller.getCellDeviceController(cell)
        var newUid = controller.getCellUID(cell)
        var newName = controller.getName(cell) || ""
        console.debug("Cell", describe(), "update: uid", uidText(newUid), "name", newName)
        if (newName !== deviceName)
            deviceName = newName
        isInitialized = controller.isInitialized(cell)
        malfunctionSlot = controller.isMalfunction(cell)
        mode = controller.getMode(cell)
        deviceController = newController
        if (uidText(newUid) !== uidText(uid)) {
            active = false
            uid = newUid
            active = true
        }
    }

    function clearData() {
        active = false
        uid = undefined
        deviceName = ""
        active = true
    }

    function dropOnCentre(drop) {
        var source = drop.source
        var isCell = drop.keys.indexOf("Cell") !== -1
        console.info("Dropped. Device ID: " + uidText(source.uid) + "; Is cell: " + isCell)
        if (!isCell)
            setNewUidRequested(source.uid)
        else if (isEmpty)
            moveRequested(source.coords, coords)
        else
            swapRequested(source.coords, coords)
    }

    function dropOnSide(drop, toRight) {
        var source = drop.source
        var isCell = drop.keys.indexOf("Cell") !== -1
        console.info("Side dropped. Device ID: " + uidText(source.uid) + "; Is cell: " + isCell)
        if (isCell)
            moveInsertRequested(source.coords, coords, toRight)
        else
            insertRequested(source.uid, toRight)
    }

    implicitWidth: 420
    implicitHeight: 246

    Component.onCompleted: {
        console.debug("Cell", describe(), "created")
        updateData()
    }
    Component.onDestruction: console.debug("Cell", describe(), "destroyed")
    onValidChanged: console.debug("Cell", describe(), "valid:", valid)
    onCoordsChanged: {
        if (valid)
            updateData()
    }

    Connections {
        target: root.controller

        function onCellChanged(cellPosition) {
            if (root.valid && cellPosition.x === root.coords.x && cellPosition.y === root.coords.y)
                root.updateData()
        }

        function onConfigurationChanged() {
            if (root.valid)
                root.updateData()
            else
                root.clearData()
        }
    }

    DeviceControllerQMLAccessor {
        id: accessor

        controller: root.deviceController
    }

    // The content, pushed aside while a panel hovers over one of the edges.
    Item {
        id: holder

        width: root.width
        height: root.height
        x: leftArea.containsDrag ? root.sideWidth : rightArea.containsDrag ? -root.sideWidth : 0

        Behavior on x {
            NumberAnimation { duration: 200 }
        }

        // Beneath the content: a panel is dragged by its background.
        MouseArea {
            id: dragArea

            objectName: "cellDragArea"
            anchors.fill: parent
            enabled: !root.isEmpty && !TSControlsBlocker.blocked
            drag.target: ghost
            drag.threshold: 2
            // Moved by the whole way from the press, so that the press point
            // stays under the pointer.
            drag.smoothed: false
            // The view must not take over a panel's drag as a flick.
            preventStealing: true

            onPressed: {
                ghost.Drag.hotSpot = Qt.point(mouse.x, mouse.y)
                // The result is deleted once the callback returns: its
                // picture stays only while an image shows it.
                content.grabToImage(function (result) {
                    ghost.picture = result.url
                })
            }
            onReleased: {
                if (ghost.Drag.active)
                    ghost.Drag.drop()
            }
        }

        Loader {
            id: content

            anchors.fill: parent
            active: root.active && root.valid
            sourceComponent: {
                switch (root.kind) {
                case "malfunction": return malfunctionContent
                case "missing": return missingContent
                case "empty": return placeholderContent
                case "unknown": return unknownContent
                }
                return knownContent
            }
        }

        Rectangle {
            objectName: "dropCover"
            anchors.fill: parent
            visible: centreArea.containsDrag
            color: "#20FFFFFF"
        }
    }

    Band {
        objectName: "leftBand"
        fullWidth: root.sideWidth * 0.95
        height: root.height
        shown: leftArea.containsDrag
    }

    Band {
        objectName: "rightBand"
        anchors.right: parent.right
        fullWidth: root.sideWidth * 0.95
        height: root.height
        shown: rightArea.containsDrag
    }

    // What follows the pointer while the panel is dragged: its picture,
    // with what the cell it comes from is.
    Item {
        id: ghost

        objectName: "cellGhost"
        property var uid: root.uid
        property point coords: root.coords
        property url picture

        width: root.width
        height: root.height
        visible: Drag.active
        Drag.active: dragArea.drag.active
        Drag.keys: ["Cell"]
        Drag.source: ghost

        Image {
            objectName: "ghostPicture"
            anchors.fill: parent
            opacity: 0.5
            source: ghost.picture
        }
    }

    // Lifted above everything while dragged, back at its place after.
    Connections {
        target: dragArea.drag

        function onActiveChanged() {
            var top = root.Window.contentItem
            if (dragArea.drag.active && top) {
                console.debug("Cell", root.describe(), "drag started:", root.uidText(root.uid))
                var place = ghost.mapToItem(top, 0, 0)
                ghost.parent = top
                ghost.x = place.x
                ghost.y = place.y
                ghost.z = 1000
            } else {
                ghost.parent = root
                ghost.x = 0
                ghost.y = 0
                ghost.z = 0
            }
        }
    }

    DropArea2 {
        id: centreArea

        objectName: "centreDropArea"
        anchors.fill: parent
        keys: root.dropKeys
        onContainsDragChanged: {
            console.debug("Cell", root.describe(), "centre hovered:", containsDrag)
            if (containsDrag) {
                settle.stop()
                pulse.restart()
            } else {
                pulse.stop()
                settle.restart()
            }
        }
        onDropped: root.dropOnCentre(drop)
    }

    DropArea2 {
        id: leftArea

        objectName: "leftDropArea"
        width: root.sideWidth
        height: root.height
        visible: root.active && !root.isEmpty
        keys: root.dropKeys
        onContainsDragChanged: console.debug("Cell", root.describe(), "left side hovered:", containsDrag)
        onDropped: root.dropOnSide(drop, false)
    }

    DropArea2 {
        id: rightArea

        objectName: "rightDropArea"
        anchors.right: parent.right
        width: root.sideWidth
        height: root.height
        visible: root.active && !root.isEmpty
        keys: root.dropKeys
        onContainsDragChanged: console.debug("Cell", root.describe(), "right side hovered:", containsDrag)
        onDropped: root.dropOnSide(drop, true)
    }

    SequentialAnimation {
        id: pulse

        NumberAnimation { target: holder; property: "scale"; to: 1.01; duration: 250 }
        SequentialAnimation {
            loops: Animation.Infinite

            NumberAnimation { target: holder; property: "scale"; to: 0.99; duration: 500 }
            NumberAnimation { target: holder; property: "scale"; to: 1.01; duration: 500 }
        }
    }

    NumberAnimation {
        id: settle

        target: holder
        property: "scale"
        to: 1
        duration: 125
    }

    Component {
        id: malfunctionContent

        PluginMalfunction {
            objectName: "malfunctionPanel"
            deviceName: root.deviceName
        }
    }

    Component {
        id: missingContent

        PluginMissing {
            objectName: "missingPanel"
            deviceName: root.deviceName
        }
    }

    Component {
        id: placeholderContent

        PluginPlaceholder {
            objectName: "placeholderPanel"
        }
    }

    Component {
        id: unknownContent

        PluginUnknown {
            objectName: "unknownPanel"
        }
    }

    Component {
        id: knownContent

        Item {
            objectName: "knownPanel"

            readonly property alias loader: loader
            // The loudspeaker is not yet, or not now, for the user to work.
            readonly property bool busy: {
                var modeController = accessor.soundController
                return !root.isInitialized
                        || (root.mode !== root.modeInvalid && root.mode !== AudioSystemSettings.mode)
                        || !loader.isInitialized
                        || (modeController !== null && (modeController.switchModeInProcessing
                                                        || modeController.applySnapshotInProcessing))
            }

            PluginLoader {
                id: loader

                anchors.fill: parent
                deviceConroller: root.deviceController
                enabled: root.isInitialized
                copyAvailable: root.isInitialized
                resetAvailable: root.isInitialized
                pasteAvailable: root.isInitialized && root.pasteAvailable
                onCopyReq: root.copyRequested()
                onPasteReq: root.pasteRequested()
            }

            // The panels take no input while the system's controls are blocked.
            MouseArea {
                anchors.fill: parent
                visible: TSControlsBlocker.blocked
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
            }

            Rectangle {
                objectName: "busyCover"
                anchors.fill: parent
                visible: parent.busy
                color: "#801C1C1C"

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                }

                AnimatedImage {
                    objectName: "busySpinner"
                    anchors.centerIn: parent
                    source: "qrc:/Assets/Spinner-1s-200px.gif"
                    playing: parent.visible
                }
            }
        }
    }

    // A band along one edge that opens and blinks while a panel hovers there.
    component Band: Rectangle {
        id: band

        property bool shown: false
        property real fullWidth: 0

        width: shown ? fullWidth : 0
        color: "#00FFFFFF"

        Behavior on width {
            NumberAnimation { duration: 200 }
        }

        SequentialAnimation on color {
            running: band.shown
            loops: Animation.Infinite

            ColorAnimation { to: "#10FFFFFF"; duration: 1000 }
            ColorAnimation { to: "#00FFFFFF"; duration: 1000 }
        }

        onShownChanged: {
            if (!shown)
                color = "#00FFFFFF"
        }
    }
}
