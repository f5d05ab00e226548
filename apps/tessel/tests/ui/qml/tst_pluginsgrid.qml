import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import "qrc:/Widgets/PluginsGrid"

Item {
    id: scene

    width: 1400
    height: 800

    PluginsGrid {
        id: grid

        width: 900
        height: 600
    }

    TestCase {
        name: "PluginsGrid"
        when: windowShown

        function init() {
            testGrid.clear()
            PluginsListModel.clearCalls()
            SnapshotsController.hasCopyBuffer = false
            AudioSystemSettings.mode = 4
            AudioSystemSettings.blocked = false
            grid.width = 900
            grid.height = 600
            grid.view.contentY = 0
            waitForRendering(grid)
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

        function test_columnsFollowTheWidth_data() {
            return [
                { tag: "900", width: 900, columns: 2 },
                { tag: "1300", width: 1300, columns: 3 },
                { tag: "429", width: 429, columns: 1 },
                { tag: "860", width: 860, columns: 2 }
            ]
        }

        function test_columnsFollowTheWidth(data) {
            grid.width = data.width
            tryCompare(grid.controller, "width", data.columns)
            tryCompare(grid, "gridWidth", data.columns)
            compare(grid.cellsLayout.columns, data.columns)
            compare(PluginsListModel.resizedWidth, data.columns, "the panels re-flow into the columns")
            compare(grid.gridSize % data.columns, 0)
        }

        function test_emptySystemFillsTwoViewHeights() {
            // 600 high: cells of 246 and 5 apart reach 1200 with 5 rows.
            tryCompare(grid, "gridHeight", 5)
            compare(grid.realGridHeight, 0)
            compare(grid.ghostLines, 5)
            tryCompare(grid, "gridSize", 10)
            tryVerify(function () { return cells().length === 10 })
            var all = cells()
            for (var i = 0; i < all.length; ++i)
                compare(all[i].kind, "empty", "cell " + i)
            verify(grid.view.contentHeight >= 2 * grid.view.height)
        }

        function test_scrollingDownAddsRows() {
            tryCompare(grid, "gridSize", 10)
            var before = grid.gridHeight
            grid.view.contentY = grid.view.contentHeight - grid.view.height
            tryVerify(function () { return grid.gridHeight > before })
            // The rows reach one view height below the visible bottom.
            tryVerify(function () {
                return grid.view.contentHeight >= grid.view.contentY + 2 * grid.view.height
            })
            tryCompare(grid, "gridSize", grid.gridWidth * grid.gridHeight)
            tryVerify(function () { return cells().length === grid.gridSize })
        }

        function test_cellsKeptWhenRowsAreAdded() {
            tryVerify(function () { return cells().length === 10 })
            var first = cells()[0]
            grid.view.contentY = grid.view.contentHeight - grid.view.height
            tryVerify(function () { return cells().length > 10 })
            verify(cells()[0] === first, "the first cell stays the same object")
        }
    }
}
