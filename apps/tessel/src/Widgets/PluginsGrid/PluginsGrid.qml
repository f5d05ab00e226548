import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import CppTypes 1.0
import QtTools 1.0

// The loudspeakers of the system as panels on a grid of cells, as many
// columns as fit, with spare empty rows reaching one view height below the
// visible area so that there is always room to drop a panel lower down.
Item {
    id: root

    readonly property int delegateWidth: 420
    readonly property int delegateHeight: 246
    readonly property alias controller: gridController
    property int realGridWidth: 0
    property int realGridHeight: 0
    property int ghostLines: 0
    property int gridWidth: 1
    property int gridHeight: 0
    property int gridSize: 0
    // Holds the cell count while the configuration is being changed.
    property bool pause: false

    readonly property alias view: view
    readonly property alias cellsLayout: layout

    function cellAt(x, y) {
        var index = y * gridWidth + x
        var loader = index < layout.children.length ? layout.children[index] : null
        return loader ? loader.item : null
    }

    function configurationChangedHandler() {
        if (pause)
            return
        pause = true
        PluginsListModel.resizeByWidth(gridController.width)
        realGridWidth = gridController.width
        realGridHeight = gridController.height
        recalculateGhostCells()
        gridWidth = realGridWidth
        gridHeight = realGridHeight + ghostLines
        pause = false
    }

    function recalculateGhostCells() {
        var scrollRange = 1 - scrollBar.size
        var fraction = scrollRange > 0 ? scrollBar.position / scrollRange : 0
        var columns = Math.max(gridWidth, 1)
        var rows = Math.ceil(gridSize / columns)
        var spacing = layout.rowSpacing
        var contentHeight = rows > 0 ? delegateHeight * rows + spacing * (rows - 1) : 0
        var top = (contentHeight - view.height) * fraction
        var wantedBottom = top + 2 * view.height
        var wantedRows = Math.ceil((wantedBottom + spacing) / (delegateHeight + spacing))
        ghostLines = Math.max(wantedRows - realGridHeight, 0)
    }

    function syncCells() {
        if (cells.count > gridSize)
            cells.remove(gridSize, cells.count - gridSize)
        while (cells.count < gridSize)
            cells.append({})
    }

    implicitWidth: 800
    implicitHeight: 800

    Component.onCompleted: configurationChangedHandler()
    onGhostLinesChanged: configurationChangedHandler()
    onGridSizeChanged: syncCells()

    Binding {
        target: root
        property: "gridSize"
        value: root.gridWidth * root.gridHeight
        when: !root.pause
        restoreMode: Binding.RestoreNone
    }

    GridController {
        id: gridController

        width: Math.max(1, Math.floor(root.width / (root.delegateWidth + 10)))
        onConfigurationChanged: root.configurationChangedHandler()
    }

    // One row per cell; appended and removed at the end only, so the cells
    // that stay are kept.
    ListModel {
        id: cells
    }

    Flickable {
        id: view

        objectName: "gridView"
        anchors.fill: parent
        clip: true
        contentWidth: layout.width
        contentHeight: layout.height
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar {
            id: scrollBar

            policy: view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            onPositionChanged: Qt.callLater(root.recalculateGhostCells)
            onSizeChanged: Qt.callLater(root.recalculateGhostCells)
            contentItem: Rectangle {
                implicitWidth: 6
                radius: width / 2
                color: scrollBar.pressed ? "#C3C3C3" : scrollBar.hovered ? "#626262" : "#525252"
            }
        }

        GridLayout {
            id: layout

            columns: root.gridWidth
        }
    }

    Repeater2 {
        objectName: "InPluginsGrid"
        model: cells
        target: layout
        delegate: PluginsGridDelegate {
            controller: gridController
            coords: Qt.point(index % root.gridWidth, Math.floor(index / root.gridWidth))
            valid: isValid
            pasteAvailable: SnapshotsController.hasCopyBuffer
            onCopyRequested: SnapshotsController.copyPEQ(gridController.getCellDeviceController(coords))
            onPasteRequested: SnapshotsController.pastePEQ(gridController.getCellDeviceController(coords))
            onSetNewUidRequested: PluginsListModel.addItemInPosition(uid, coords)
            onSwapRequested: PluginsListModel.swap(cell1, cell2)
            onMoveRequested: PluginsListModel.move(cell1, cell2)
            onMoveInsertRequested: PluginsListModel.moveInsert(cell1, cell2, toRight)
            // An insertion beside a cell is not offered.
            onInsertRequested: {}
        }
    }
}
