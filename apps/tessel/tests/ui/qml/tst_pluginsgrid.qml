import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/Malfunction"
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

    // A loudspeaker dragged in from somewhere else than a cell.
    Rectangle {
        id: foreignSource

        property string uid: "c3"

        width: 10
        height: 10
        x: 1350
        y: 750
        Drag.keys: ["DevicesList"]
        Drag.source: foreignSource
        Drag.hotSpot.x: 5
        Drag.hotSpot.y: 5
    }

    TestCase {
        name: "PluginsGrid"
        when: windowShown

        readonly property string uidA: "000000000000000000000000000000a1"

        function init() {
            testGrid.clear()
            PluginsListModel.clearCalls()
            SnapshotsController.hasCopyBuffer = false
            SnapshotsController.peqCalls = []
            AudioSystemSettings.mode = 4
            AudioSystemSettings.blocked = false
            grid.width = 900
            grid.height = 600
            grid.view.contentY = 0
            foreignSource.Drag.active = false
            foreignSource.x = 1350
            foreignSource.y = 750
            tryVerify(function () { return cells().length === grid.gridSize && grid.gridSize > 0 })
            testMessages.clear()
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

        // A ready loudspeaker in mode Off, as the system.
        function device(uid, codename) {
            var made = testGrid.addDevice(uid, codename === undefined ? "Wren" : codename)
            made.stateHandler.state = DeviceState.IsReady
            made.soundController.mode = 4
            made.commonSettings.deviceName = "Speaker " + uid
            return made
        }

        function placeReady(x, y, uid) {
            var made = device(uid)
            testGrid.setCell(x, y, { uid: uid, name: "Stored " + uid, device: made, mode: 4 })
            var cell = grid.cellAt(x, y)
            tryCompare(cell, "kind", "known")
            tryCompare(cell, "busy", false)
            return made
        }

        function panelOf(cell) {
            return cell.content.item.loader.panel.item
        }

        // --- Layout ---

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
            // 600 high: cells of 246 and 5 apart reach 1200 with 5 rows
            // (once the re-count a turn after the last resize has run).
            tryCompare(grid, "gridHeight", 5)
            compare(grid.realGridHeight, 0)
            compare(grid.ghostLines, 5)
            compare(grid.gridSize, 10)
            var all = cells()
            compare(all.length, 10)
            for (var i = 0; i < all.length; ++i) {
                compare(all[i].kind, "empty", "cell " + i)
                verify(findChild(all[i], "placeholderPanel") !== null, "cell " + i)
            }
            verify(grid.view.contentHeight >= 2 * grid.view.height)
        }

        function test_coordinatesByIndex() {
            grid.width = 1300
            tryCompare(grid, "gridWidth", 3)
            tryVerify(function () { return cells().length === grid.gridSize })
            var all = cells()
            compare(all[4].coords, Qt.point(1, 1))
            compare(all[6].coords, Qt.point(0, 2))
        }

        function test_scrollingDownAddsRows() {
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

        function test_rowsAddedKeepTheCells() {
            var first = cells()[0]
            grid.view.contentY = grid.view.contentHeight - grid.view.height
            tryVerify(function () { return cells().length > 10 })
            verify(cells()[0] === first, "the first cell stays the same object")
        }

        function test_panelsBelowTheViewGetSpareRows() {
            placeReady(0, 6, "a1")
            tryCompare(grid, "realGridHeight", 7)
            // At the top the wanted rows end above the panel: no spare rows.
            compare(grid.ghostLines, 0)
            compare(grid.gridHeight, 7)
            grid.view.contentY = grid.view.contentHeight - grid.view.height
            tryVerify(function () { return grid.ghostLines > 0 })
            tryCompare(grid, "gridHeight", 7 + grid.ghostLines)
        }

        // --- Cell kinds ---

        function test_cellKinds_data() {
            return [
                { tag: "empty cell", kind: "empty", panel: "placeholderPanel" },
                { tag: "uid without controller", uid: "a1", name: "Studio L", kind: "missing",
                  panel: "missingPanel", status: "[In System but not on-line]" },
                { tag: "malfunction state", uid: "a1", name: "Studio L", withDevice: true,
                  malfunction: true, kind: "malfunction", panel: "malfunctionPanel", status: "[Malfunction]" },
                { tag: "malfunction without controller", uid: "a1", name: "Studio L", malfunction: true,
                  kind: "malfunction", panel: "malfunctionPanel", status: "[Malfunction]" },
                { tag: "firmware update needed", uid: "a1", withDevice: true, needsUpdate: true,
                  kind: "known", panel: "knownPanel", source: "PluginFwUpdate.qml" },
                { tag: "ready", uid: "a1", withDevice: true, kind: "known", panel: "knownPanel",
                  source: "PluginNormalDevice.qml" },
                { tag: "still initialising", uid: "a1", withDevice: true, state: DeviceState.Initializing,
                  kind: "known", panel: "knownPanel", source: "" },
                { tag: "unknown device", uid: "a1", withDevice: true, codename: "<unknown>",
                  kind: "unknown", panel: "unknownPanel" },
                { tag: "unknown to the loader", uid: "a1", withDevice: true, codename: "Unknown",
                  kind: "known", panel: "knownPanel", source: "PluginUnknown.qml" },
                { tag: "no code name", uid: "a1", withDevice: true, codename: "",
                  kind: "known", panel: "knownPanel", source: "" }
            ]
        }

        function test_cellKinds(data) {
            var values = {}
            if (data.uid !== undefined) {
                values = { uid: data.uid, name: data.name || "", malfunction: !!data.malfunction, mode: 4 }
                if (data.withDevice) {
                    var made = device(data.uid, data.codename)
                    if (data.state !== undefined)
                        made.stateHandler.state = data.state
                    made.fwUpdater.needsFwUpdate = !!data.needsUpdate
                    values.device = made
                }
            }
            testGrid.setCell(1, 0, values)
            var cell = grid.cellAt(1, 0)
            tryCompare(cell, "kind", data.kind)
            var panel = findChild(cell, data.panel)
            verify(panel !== null, "the " + data.panel)
            compare(cell.content.item, panel, "exactly one content")
            if (data.status !== undefined) {
                compare(panel.statusLabel.text, data.status)
                compare(panel.nameLabel.text, data.name, "the stored name")
                compare(panel.isMissing, true, "dashed frame")
            }
            if (data.source !== undefined) {
                var loader = panel.loader
                compare(loader.panelSource, data.source)
                if (data.source !== "")
                    tryCompare(loader.panel, "status", Loader.Ready)
                else
                    compare(loader.panel.item, null)
            }
            compare(panel.malfunctionSign !== undefined, data.kind === "malfunction", "sign")
        }

        function test_loudspeakerGoingOfflineTurnsMissing() {
            placeReady(0, 0, "a1")
            testGrid.setCell(0, 0, { uid: "a1", name: "Stored a1" })
            var cell = grid.cellAt(0, 0)
            tryCompare(cell, "kind", "missing")
            compare(cell.content.item.nameLabel.text, "Stored a1")
            testGrid.setCell(0, 0, { uid: "a1", name: "Stored a1", malfunction: true })
            tryCompare(cell, "kind", "malfunction")
        }

        function test_malfunctionSignOpensTheNotice() {
            TSOverlay.overlay = scene.Overlay.overlay
            testGrid.setCell(0, 0, { uid: "a1", name: "Broken", malfunction: true })
            var cell = grid.cellAt(0, 0)
            tryCompare(cell, "kind", "malfunction")
            var sign = cell.content.item.malfunctionSign
            compare(Qt.point(sign.x, sign.y), Qt.point(6, 11))
            mouseClick(sign)
            tryVerify(function () { return MalfunctionPopup.opened }, 5000)
            MalfunctionPopup.close()
            tryCompare(MalfunctionPopup, "visible", false)
        }

        function test_newUidRebuildsTheContent() {
            placeReady(0, 0, "a1")
            var cell = grid.cellAt(0, 0)
            var before = cell.content.item
            placeReady(0, 0, "b2")
            verify(cell.content.item !== before, "a new panel for the new loudspeaker")
            compare(cell.uid.toString(), "000000000000000000000000000000b2")
        }

        // --- Firmware update panel ---

        function test_firmwarePages_data() {
            return [
                { tag: "pending", state: 0, page: "fwPendingPage", heading: "Firmware update required.",
                  icon: "WarningIcon.svg",
                  paragraphs: ["A firmware update is required for this device. Please do not disconnect or power off your loudspeakers during the process. It will take approximately 30 seconds."] },
                { tag: "in progress", state: 1, page: "fwProgressPage", heading: "Firmware update in progress.",
                  icon: "WarningIcon.svg", progress: true,
                  paragraphs: ["Please do not disconnect or power off your loudspeakers"] },
                { tag: "success", state: 2, page: "fwSuccessPage", heading: "Firmware update successful.",
                  icon: "SuccessIcon.svg", paragraphs: [] },
                { tag: "failed", state: 3, page: "fwFailedPage", heading: "Firmware update failed.",
                  icon: "FailureIcon.svg", paragraphs: failedParagraphs() },
                { tag: "any other value", state: 9, page: "fwFailedPage", heading: "Firmware update failed.",
                  icon: "FailureIcon.svg", paragraphs: failedParagraphs() }
            ]
        }

        function failedParagraphs() {
            return [
                "The firmware update for this device failed, please try again.",
                "If this persists, please restart Tesselle as well as your speakers and try again. You might also want to connect your speakers via ethernet cable.",
                "For reference which updates failed see the <font color=\"#C89E0E\">Network</font> tab."
            ]
        }

        function test_firmwarePages(data) {
            var made = device("a1")
            made.fwUpdater.needsFwUpdate = true
            made.fwUpdater.state = data.state
            made.fwUpdater.progress = 0.25
            made.commonSettings.deviceName = "Left"
            testGrid.setCell(0, 0, { uid: "a1", name: "Stored", device: made, mode: 0 })
            var cell = grid.cellAt(0, 0)
            tryVerify(function () { return findChild(cell, data.page) !== null })
            var page = findChild(cell, data.page)
            compare(page.heading, data.heading)
            verify(String(page.icon).indexOf("qrc:/Assets/FwUpdate/" + data.icon) === 0, String(page.icon))
            compare(page.paragraphs, data.paragraphs)
            compare(page.progressBar.visible, !!data.progress, "progress bar")
            tryCompare(cell, "busy", false)
            var panel = panelOf(cell)
            compare(panel.isInitialized, true)
            compare(panel.nameField.text, "Left")
            compare(panel.nameField.readOnly, true)
        }

        function test_firmwareProgressFollowsTheUpdater() {
            var made = device("a1")
            made.fwUpdater.needsFwUpdate = true
            made.fwUpdater.state = 1
            made.fwUpdater.progress = 0.25
            testGrid.setCell(0, 0, { uid: "a1", name: "Stored", device: made, mode: 0 })
            var cell = grid.cellAt(0, 0)
            tryVerify(function () { return findChild(cell, "fwProgressPage") !== null })
            var bar = findChild(cell, "fwProgressPage").progressBar
            compare(bar.progress, 0.25)
            compare(String(bar.progressColor), "#c89e0e")
            compare(String(bar.backgroundColor), "#5a5a5a")
            made.fwUpdater.progress = 0.75
            compare(bar.progress, 0.75)
            made.fwUpdater.state = 2
            tryVerify(function () { return findChild(cell, "fwSuccessPage") !== null })
            made.fwUpdater.state = 3
            tryVerify(function () { return findChild(cell, "fwFailedPage") !== null })
        }

        function test_firmwarePanelNotWritingTheName() {
            var made = device("a1")
            made.fwUpdater.needsFwUpdate = true
            made.commonSettings.deviceName = "Left"
            testGrid.setCell(0, 0, { uid: "a1", name: "Stored", device: made, mode: 0 })
            var cell = grid.cellAt(0, 0)
            tryVerify(function () { return findChild(cell, "fwPendingPage") !== null })
            var field = panelOf(cell).nameField
            mouseClick(field)
            verify(!field.activeFocus, "read-only: a click does not start editing")
            compare(made.commonSettings.deviceName, "Left")
        }

        // --- Busy cover ---

        function test_busyCover_data() {
            return [
                { tag: "mode switch", set: function (made) { made.soundController.switchModeInProcessing = true },
                  reset: function (made) { made.soundController.switchModeInProcessing = false } },
                { tag: "snapshot applied", set: function (made) { made.soundController.applySnapshotInProcessing = true },
                  reset: function (made) { made.soundController.applySnapshotInProcessing = false } },
                { tag: "cell not initialised",
                  set: function (made) { testGrid.setCell(0, 0, { uid: "a1", device: made, mode: 4, initialized: false }) },
                  reset: function (made) { testGrid.setCell(0, 0, { uid: "a1", device: made, mode: 4 }) } },
                { tag: "cell mode differs from the system",
                  set: function (made) { testGrid.setCell(0, 0, { uid: "a1", device: made, mode: 2 }) },
                  reset: function (made) { testGrid.setCell(0, 0, { uid: "a1", device: made, mode: 4 }) } },
                { tag: "panel not loaded",
                  set: function (made) { made.stateHandler.state = DeviceState.Initializing },
                  reset: function (made) { made.stateHandler.state = DeviceState.IsReady } }
            ]
        }

        function test_busyCover(data) {
            var made = placeReady(0, 0, "a1")
            var cell = grid.cellAt(0, 0)
            var cover = findChild(cell, "busyCover")
            var spinner = findChild(cell, "busySpinner")
            compare(cover.visible, false)
            data.set(made)
            tryCompare(cell, "busy", true)
            compare(cover.visible, true)
            compare(String(cover.color), "#801c1c1c")
            verify(spinner.playing, "the spinner turns")
            compare(String(spinner.source), "qrc:/Assets/Spinner-1s-200px.gif")
            data.reset(made)
            tryCompare(cell, "busy", false)
            compare(cover.visible, false)
            compare(spinner.playing, false)
        }

        function test_busyCoverSwallowsClicks() {
            var made = placeReady(0, 0, "a1")
            var cell = grid.cellAt(0, 0)
            var panel = panelOf(cell)
            made.soundController.switchModeInProcessing = true
            tryCompare(cell, "busy", true)
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, false, "the click stays on the cover")
            made.soundController.switchModeInProcessing = false
            tryCompare(cell, "busy", false)
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, true)
        }

        // --- Panel menu ---

        function openMenu(panel) {
            mouseClick(panel.menuButton)
            tryCompare(panel.menu, "opened", true)
        }

        function closeMenu(panel) {
            tryCompare(panel.menu, "visible", false)
            tryCompare(panel.menu, "isOpen", false)
        }

        function test_menuCopyAndPaste() {
            AudioSystemSettings.mode = 2
            var made = device("a1")
            made.soundController.mode = 2
            testGrid.setCell(0, 0, { uid: "a1", device: made, mode: 2 })
            var cell = grid.cellAt(0, 0)
            tryCompare(cell, "busy", false)
            var panel = panelOf(cell)
            verify(panel.copyItem.enabled)
            verify(!panel.pasteItem.enabled, "nothing copied yet")
            SnapshotsController.hasCopyBuffer = true
            verify(panel.pasteItem.enabled)

            openMenu(panel)
            mouseClick(panel.copyItem)
            compare(SnapshotsController.peqCalls, ["copy a1"])
            closeMenu(panel)
            openMenu(panel)
            mouseClick(panel.pasteItem)
            compare(SnapshotsController.peqCalls, ["copy a1", "paste a1"])
            closeMenu(panel)
        }

        function test_menuAvailability_data() {
            return [
                { tag: "Extended", mode: 2, buffer: true, copy: true, paste: true },
                { tag: "Extended, nothing copied", mode: 2, buffer: false, copy: true, paste: false },
                { tag: "Backplate", mode: 1, buffer: true, copy: false, paste: false },
                { tag: "SoundID", mode: 3, buffer: true, copy: false, paste: false },
                { tag: "Off", mode: 4, buffer: true, copy: false, paste: false },
                { tag: "not initialised", mode: 2, buffer: true, initialized: false,
                  copy: false, paste: false, reset: false }
            ]
        }

        function test_menuAvailability(data) {
            AudioSystemSettings.mode = data.mode
            SnapshotsController.hasCopyBuffer = data.buffer
            var made = device("a1")
            made.soundController.mode = data.mode
            testGrid.setCell(0, 0, { uid: "a1", device: made, mode: data.mode,
                                     initialized: data.initialized !== false })
            var cell = grid.cellAt(0, 0)
            tryVerify(function () { return cell.content.item && cell.content.item.loader.panel.item })
            var panel = panelOf(cell)
            compare(panel.copyItem.enabled, data.copy, "Copy")
            compare(panel.pasteItem.enabled, data.paste, "Paste")
            compare(panel.resetItem.enabled, data.reset !== false, "Factory Reset")
        }

        function test_factoryResetWithoutConfirmation() {
            var made = placeReady(0, 0, "a1")
            var panel = panelOf(grid.cellAt(0, 0))
            openMenu(panel)
            mouseClick(panel.resetItem)
            compare(made.commonSettings.factoryResetCalls, 1)
            closeMenu(panel)
        }

        // --- Drag and drop ---

        // Presses on the panel's background, drags in steps and releases
        // over the target point once the target has settled.
        function drag(fromCell, toCell, toX, toY) {
            var start = fromCell.mapToItem(scene, 210, 60)
            var end = toCell.mapToItem(scene, toX, toY)
            mousePress(scene, start.x, start.y)
            mouseMove(scene, start.x + 5, start.y + 3)
            mouseMove(scene, (start.x + end.x) / 2, (start.y + end.y) / 2)
            mouseMove(scene, end.x, end.y)
            mouseMove(scene, end.x + 1, end.y)
            wait(30)
            mouseRelease(scene, end.x + 1, end.y)
        }

        function test_dragAndDrop_data() {
            return [
                { tag: "onto an empty cell", to: Qt.point(0, 1), x: 210, y: 123, call: "move 0,0 0,1",
                  line: "Dropped. Device ID: " + uidA + "; Is cell: true" },
                { tag: "onto a panel", to: Qt.point(1, 0), x: 210, y: 123, call: "swap 0,0 1,0",
                  line: "Dropped. Device ID: " + uidA + "; Is cell: true" },
                { tag: "onto a panel's right edge", to: Qt.point(1, 0), x: 400, y: 123,
                  call: "moveInsertRight 0,0 1,0", line: "Side dropped. Device ID: " + uidA + "; Is cell: true" },
                { tag: "onto a panel's left edge", to: Qt.point(1, 0), x: 20, y: 123,
                  call: "moveInsertLeft 0,0 1,0", line: "Side dropped. Device ID: " + uidA + "; Is cell: true" },
                { tag: "onto a missing panel", to: Qt.point(1, 1), x: 210, y: 123, call: "swap 0,0 1,1",
                  line: "Dropped. Device ID: " + uidA + "; Is cell: true" }
            ]
        }

        function test_dragAndDrop(data) {
            placeReady(0, 0, "a1")
            placeReady(1, 0, "b2")
            testGrid.setCell(1, 1, { uid: "d4", name: "Gone" })
            var source = grid.cellAt(0, 0)
            var target = grid.cellAt(data.to.x, data.to.y)
            drag(source, target, data.x, data.y)
            compare(PluginsListModel.calls, [data.call])
            compare(testMessages.startingWith(data.line.split(".")[0] + "."), [data.line])
            compare(source.dragging, false)
            compare(source.ghost.visible, false, "the ghost hides")
            compare(source.ghost.parent, source, "the ghost is back in its cell")
        }

        function test_dragShowsGhostAndRefusesOwnCell() {
            placeReady(0, 0, "a1")
            var source = grid.cellAt(0, 0)
            var start = source.mapToItem(scene, 210, 60)
            mousePress(scene, start.x, start.y)
            mouseMove(scene, start.x + 1, start.y)
            compare(source.dragging, false, "not before 2 pixels")
            mouseMove(scene, start.x + 6, start.y + 3)
            mouseMove(scene, start.x + 8, start.y + 4)
            tryCompare(source, "dragging", true)
            verify(source.ghost.visible)
            verify(source.ghost.parent !== source, "lifted above everything")
            compare(source.ghost.Drag.keys, ["Cell"])
            compare(source.dropKeys, ["DevicesList", "CellNoSelf!"])
            mouseMove(scene, start.x + 20, start.y + 40)
            wait(30)
            compare(source.centreDropArea.containsDrag, false, "its own drop area refuses it")
            mouseRelease(scene, start.x + 20, start.y + 40)
            compare(PluginsListModel.calls, [])
            compare(testMessages.startingWith("Dropped."), [])
            compare(source.dragging, false)
            compare(source.dropKeys, ["DevicesList", "Cell"])
        }

        // The dragged panel's picture hangs at the pointer by the point
        // where it was taken, wherever the pointer goes.
        function test_dragImageFollowsThePointer() {
            placeReady(0, 0, "a1")
            var source = grid.cellAt(0, 0)
            var ghost = source.ghost
            var start = source.mapToItem(scene, 210, 60)
            mousePress(scene, start.x, start.y)
            mouseMove(scene, start.x + 6, start.y + 3)
            mouseMove(scene, start.x + 8, start.y + 4)
            tryCompare(source, "dragging", true)
            var picture = findChild(ghost, "ghostPicture")
            tryCompare(picture, "status", Image.Ready)
            compare(picture.sourceSize.width, Math.round(source.content.width))
            compare(picture.width, source.width)
            verify(ghost.visible && picture.visible)
            compare(picture.opacity, 0.5)
            var points = [Qt.point(start.x + 140, start.y + 210), Qt.point(start.x + 20, start.y + 330)]
            for (var i = 0; i < points.length; ++i) {
                mouseMove(scene, points[i].x, points[i].y)
                var hotSpot = ghost.mapToItem(scene, ghost.Drag.hotSpot.x, ghost.Drag.hotSpot.y)
                fuzzyCompare(hotSpot.x, points[i].x, 1)
                fuzzyCompare(hotSpot.y, points[i].y, 1)
            }
            mouseRelease(scene, points[1].x, points[1].y)
            compare(ghost.visible, false)
        }

        function test_hoverFeedback() {
            placeReady(0, 0, "a1")
            placeReady(1, 0, "b2")
            var source = grid.cellAt(0, 0)
            var target = grid.cellAt(1, 0)
            var start = source.mapToItem(scene, 210, 60)
            var centre = target.mapToItem(scene, 210, 123)
            var edge = target.mapToItem(scene, 400, 123)
            mousePress(scene, start.x, start.y)
            mouseMove(scene, start.x + 6, start.y)
            mouseMove(scene, start.x + 8, start.y)
            mouseMove(scene, centre.x, centre.y)
            tryCompare(target.centreDropArea, "containsDrag", true)
            compare(findChild(target, "dropCover").visible, true)
            tryVerify(function () { return findChild(target, "dropCover").parent.scale !== 1 }, 1000,
                      "the cell pulses")
            mouseMove(scene, edge.x, edge.y)
            tryCompare(target.rightDropArea, "containsDrag", true)
            tryCompare(findChild(target, "rightBand"), "width", target.width * 0.2 * 0.95)
            tryCompare(findChild(target, "dropCover").parent, "x", -target.width * 0.2)
            mouseRelease(scene, edge.x, edge.y)
            tryCompare(findChild(target, "dropCover").parent, "x", 0)
            tryCompare(findChild(target, "dropCover").parent, "scale", 1)
        }

        function test_noDragWhileBlocked() {
            placeReady(0, 0, "a1")
            AudioSystemSettings.blocked = true
            var source = grid.cellAt(0, 0)
            var target = grid.cellAt(0, 1)
            drag(source, target, 210, 123)
            compare(PluginsListModel.calls, [])
            compare(source.ghost.visible, false)
        }

        function test_panelsIgnoreInputWhileBlocked() {
            placeReady(0, 0, "a1")
            var panel = panelOf(grid.cellAt(0, 0))
            AudioSystemSettings.blocked = true
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, false)
            AudioSystemSettings.blocked = false
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, true)
        }

        function test_emptyCellIsNoDragSource() {
            var source = grid.cellAt(0, 1)
            drag(source, grid.cellAt(0, 0), 210, 123)
            compare(PluginsListModel.calls, [])
        }

        function test_dropFromTheDevicesList() {
            placeReady(0, 0, "a1")
            var centre = grid.cellAt(0, 1).mapToItem(scene, 210, 123)
            foreignSource.Drag.active = true
            foreignSource.x = centre.x - 5
            foreignSource.y = centre.y - 5
            wait(20)
            foreignSource.Drag.drop()
            compare(PluginsListModel.calls, ["addAt 0,1 c3"])
            compare(testMessages.startingWith("Dropped."), ["Dropped. Device ID: c3; Is cell: false"])

            // Beside a panel: no insertion is offered.
            PluginsListModel.clearCalls()
            var edge = grid.cellAt(0, 0).mapToItem(scene, 400, 123)
            foreignSource.Drag.active = true
            foreignSource.x = edge.x - 5
            foreignSource.y = edge.y - 5
            wait(20)
            foreignSource.Drag.drop()
            compare(PluginsListModel.calls, [])
            compare(testMessages.startingWith("Side dropped."), ["Side dropped. Device ID: c3; Is cell: false"])
        }
    }
}
