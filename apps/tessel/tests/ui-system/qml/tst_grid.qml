import QtQuick 2.15
import QtTest 1.15
import QtTools 1.0
import CppTypes 1.0
import "qrc:/Widgets/PluginsGrid"

// The grid over the real panels model, grid controller and snapshots
// controller, with two emulated loudspeakers.
Item {
    id: scene

    width: 1400
    height: 800

    PluginsGrid {
        id: grid

        width: 900
        height: 600
    }

    ListModelTools {
        id: inSystem

        model: ExtendedDevicesLists.inSystem
    }

    ListModelTools {
        id: sourceBands
    }

    ListModelTools {
        id: targetBands
    }

    SignalSpy {
        id: busySpy

        signalName: "busyChanged"
    }

    SignalSpy {
        id: resetSpy

        signalName: "factoryResetWasSuccessful"
    }

    TestCase {
        name: "GridSystem"
        when: windowShown

        property var uids: []

        function uidText(index) {
            return uids[index].toString()
        }

        function cellUid(x, y) {
            var cell = grid.cellAt(x, y)
            return cell && cell.uid ? cell.uid.toString() : ""
        }

        function cells() {
            var found = []
            var children = grid.cellsLayout.children
            for (var i = 0; i < children.length; ++i) {
                if (children[i].item)
                    found.push(children[i].item)
            }
            return found
        }

        function ready(x, y) {
            var cell = grid.cellAt(x, y)
            return cell !== null && cell.kind === "known" && !cell.busy
        }

        function panelOf(x, y) {
            return grid.cellAt(x, y).content.item.loader.panel.item
        }

        function settle() {
            tryCompare(AudioSystemController, "busy", false, 10000)
            tryCompare(AudioSystemSettings, "blocked", false, 10000)
            tryVerify(function () { return ready(0, 0) && ready(1, 0) }, 10000)
        }

        function initTestCase() {
            uids = testSystem.inject("Wren,Heron")
            compare(uids.length, 2)
            tryVerify(function () { return ExtendedDevicesLists.sorted.rowCount() === 2 }, 10000)
        }

        // The two loudspeakers side by side in the top row, first the Wren.
        function init() {
            AudioSystemSettings.sleepState = false
            PluginsListModel.removeItem(uids[0])
            PluginsListModel.removeItem(uids[1])
            grid.width = 900
            grid.view.contentY = 0
            tryCompare(grid, "gridWidth", 2)
            PluginsListModel.addItem(uids[0])
            PluginsListModel.addItem(uids[1])
            tryCompare(inSystem, "itemsCount", 2, 10000)
            compare(cellUid(0, 0), uidText(0))
            compare(cellUid(1, 0), uidText(1))
            settle()
        }

        function cleanup() {
            busySpy.target = null
            resetSpy.target = null
        }

        function test_emptySystemShowsPlaceholders() {
            PluginsListModel.removeItem(uids[0])
            PluginsListModel.removeItem(uids[1])
            tryCompare(grid, "realGridHeight", 0)
            tryCompare(grid, "gridSize", 10)
            tryVerify(function () { return cells().length === 10 })
            var all = cells()
            for (var i = 0; i < all.length; ++i)
                tryCompare(all[i], "kind", "empty")
        }

        function test_columnsFollowTheWidth() {
            grid.width = 1300
            tryCompare(grid.controller, "width", 3)
            tryCompare(grid, "gridWidth", 3)
            compare(cellUid(0, 0), uidText(0))
            compare(cellUid(1, 0), uidText(1))
            grid.width = 900
            tryCompare(grid, "gridWidth", 2)
            compare(cellUid(1, 0), uidText(1))
        }

        function test_readyPanels() {
            for (var x = 0; x < 2; ++x) {
                var cell = grid.cellAt(x, 0)
                compare(cell.content.item.loader.panelSource, "PluginNormalDevice.qml")
                var panel = panelOf(x, 0)
                verify(panel.isInitialized)
                compare(panel.deviceName, String(panel.commonSettings.deviceName))
                compare(findChild(cell, "busyCover").visible, false)
            }
        }

        function drag(fromCell, toCell, toX, toY) {
            var start = fromCell.mapToItem(scene, 210, 60)
            var end = toCell.mapToItem(scene, toX, toY)
            mousePress(scene, start.x, start.y)
            mouseMove(scene, start.x + 5, start.y + 3)
            mouseMove(scene, start.x + 8, start.y + 4)
            mouseMove(scene, (start.x + end.x) / 2, (start.y + end.y) / 2)
            mouseMove(scene, end.x, end.y)
            mouseMove(scene, end.x + 1, end.y)
            wait(30)
            mouseRelease(scene, end.x + 1, end.y)
        }

        function test_dragOntoAnEmptyCellMoves() {
            drag(grid.cellAt(0, 0), grid.cellAt(0, 1), 210, 123)
            tryCompare(grid, "realGridHeight", 2)
            tryVerify(function () { return cellUid(0, 1) === uidText(0) })
            tryCompare(grid.cellAt(0, 0), "kind", "empty")
            compare(cellUid(1, 0), uidText(1))
            tryVerify(function () { return ready(0, 1) }, 10000)
        }

        function test_dragOntoAPanelSwaps() {
            drag(grid.cellAt(0, 0), grid.cellAt(1, 0), 210, 123)
            tryVerify(function () { return cellUid(0, 0) === uidText(1) && cellUid(1, 0) === uidText(0) })
            settle()
        }

        function test_dragOntoTheRightEdgeInserts() {
            drag(grid.cellAt(0, 0), grid.cellAt(1, 0), 400, 123)
            // Onto the cell after the Heron: the Heron keeps its place.
            tryVerify(function () { return cellUid(0, 1) === uidText(0) })
            compare(cellUid(1, 0), uidText(1))
            tryCompare(grid.cellAt(0, 0), "kind", "empty")
        }

        function test_dropOnItsOwnCellChangesNothing() {
            var source = grid.cellAt(0, 0)
            drag(source, source, 210, 180)
            wait(50)
            compare(cellUid(0, 0), uidText(0))
            compare(cellUid(1, 0), uidText(1))
            compare(source.ghost.visible, false)
        }

        function test_modeSwitchShowsTheBusyCover() {
            var cell = grid.cellAt(0, 0)
            busySpy.target = cell
            AudioSystemSettings.mode = AudioSystemSettings.mode === 2 ? 1 : 2
            tryVerify(function () { return busySpy.count >= 1 }, 10000)
            settle()
            verify(busySpy.count >= 2, "covered, then uncovered")
            compare(findChild(cell, "busyCover").visible, false)
        }

        function openMenu(panel) {
            mouseClick(panel.menuButton)
            tryCompare(panel.menu, "opened", true)
        }

        function closedMenu(panel) {
            tryCompare(panel.menu, "visible", false)
            tryCompare(panel.menu, "isOpen", false)
        }

        function test_copyAndPasteTheEqualiser() {
            AudioSystemSettings.mode = 2
            settle()
            var source = panelOf(0, 0)
            var target = panelOf(1, 0)
            sourceBands.model = source.soundController.advanceSubcontroller.bandsList
            targetBands.model = target.soundController.advanceSubcontroller.bandsList
            tryVerify(function () { return sourceBands.itemsCount === 6 && targetBands.itemsCount === 6 })
            sourceBands.setData(0, 1200, "f")
            tryVerify(function () { return sourceBands.getData(0, "f") === 1200 }, 5000)
            verify(targetBands.getData(0, "f") !== 1200)

            verify(source.copyItem.enabled)
            compare(target.pasteItem.enabled, SnapshotsController.hasCopyBuffer)
            openMenu(source)
            mouseClick(source.copyItem)
            closedMenu(source)
            tryCompare(SnapshotsController, "hasCopyBuffer", true)
            tryCompare(target.pasteItem, "enabled", true)
            openMenu(target)
            mouseClick(target.pasteItem)
            closedMenu(target)
            tryVerify(function () { return targetBands.getData(0, "f") === 1200 }, 5000)
        }

        function test_copyNotOfferedOutsideExtended() {
            AudioSystemSettings.mode = 1
            settle()
            var panel = panelOf(0, 0)
            compare(panel.copyItem.enabled, false)
            compare(panel.pasteItem.enabled, false)
            compare(panel.resetItem.enabled, true)
        }

        function test_factoryReset() {
            var panel = panelOf(0, 0)
            resetSpy.target = panel.commonSettings
            openMenu(panel)
            mouseClick(panel.resetItem)
            closedMenu(panel)
            resetSpy.wait(5000)
        }
    }
}
