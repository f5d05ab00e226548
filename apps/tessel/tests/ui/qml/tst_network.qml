import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import "qrc:/Widgets/Network"

Item {
    id: scene

    width: 300
    height: 900

    Network {
        id: pane

        anchors.fill: parent
    }

    Image {
        id: picture

        visible: false
    }

    Canvas {
        id: probe

        width: 32
        height: 32
        visible: false
        renderTarget: Canvas.Image
    }

    // The tour's pictures of the two moves, as its network page shows them.
    Row {
        x: 250
        y: 850

        Image {
            id: tourAdd

            source: "qrc:/Assets/Tutorial/Network/AddToSystemIcon.svg"
        }
        Image {
            id: tourRemove

            source: "qrc:/Assets/Tutorial/Network/RemoveFromSystemIcon.svg"
        }
    }

    TestCase {
        name: "Network"
        when: windowShown

        // Row flags: section, source (1 online, 2 stored only, 3 both),
        // ready, needs update, update state (0 pending, 1 running, 3 failed).
        function row(section, source, ready, needsUpdate, fwState, extra) {
            var values = {
                listSection: section, source: source, uid: "uid-" + section + "-" + source,
                displayName: "Name", displayNameCache: "Stored",
                deviceState: ready ? DeviceState.IsReady : DeviceState.Initializing,
                needsFwUpdate: needsUpdate, fwUpdateState: fwState,
                isIdentification: false, showInfo: false,
                serialNumber: "SN1", ip: "10.0.0.2", deviceModel: "Wren", fwDate: "01 Jan 2026",
                canonicalName: "Lumo-1"
            }
            for (var key in extra)
                values[key] = extra[key]
            return values
        }

        function rows() {
            var found = []
            var content = pane.list.contentItem
            for (var i = 0; i < content.children.length; ++i) {
                if (content.children[i].objectName === "networkRow")
                    found.push(content.children[i])
            }
            return found
        }

        function headers() {
            var found = []
            var content = pane.list.contentItem
            for (var i = 0; i < content.children.length; ++i) {
                var child = content.children[i]
                if (child.objectName === "sectionHeader" && child.visible)
                    found.push(child)
            }
            found.sort(function (a, b) { return a.y - b.y })
            return found
        }

        function show(values) {
            ExtendedDevicesLists.clear()
            ExtendedDevicesLists.addRow(values)
            tryVerify(function () { return rows().length === 1 })
            return rows()[0]
        }

        function init() {
            pane.enabled = true
            FwUpdateController.updateAvailable = false
            FwUpdateController.updateInProgress = false
            ExtendedDevicesLists.clear()
            ExtendedDevicesLists.setOfflineCount(0)
        }

        function test_headers() {
            ExtendedDevicesLists.addRow(row(DevicesListSections.FwUpdateScheduled, 3, true, true, 0))
            ExtendedDevicesLists.addRow(row(DevicesListSections.Missing, 2, false, false, 0))
            ExtendedDevicesLists.addRow(row(DevicesListSections.InSystem, 3, true, false, 0))
            ExtendedDevicesLists.addRow(row(DevicesListSections.Available, 1, true, false, 0))
            tryVerify(function () { return headers().length === 4 })
            var found = headers()
            compare(found.map(function (h) { return h.label }),
                    ["Update required", "Missing", "My Setup", "Available"])
        }

        function test_rowButtons_data() {
            var S = DevicesListSections
            return [
                { tag: "available ready", values: row(S.Available, 1, true, false, 0),
                  name: true, identify: true, info: true, move: true, moveRotation: 180, remove: false, sign: false },
                { tag: "available not ready", values: row(S.Available, 1, false, false, 0),
                  name: false, identify: false, info: true, move: false, remove: false, sign: true },
                { tag: "in system", values: row(S.InSystem, 3, true, false, 0),
                  name: true, identify: true, info: true, move: true, moveRotation: 0, remove: false, sign: false },
                { tag: "update pending", values: row(S.FwUpdateScheduled, 3, true, true, 0),
                  name: true, readOnly: true, identify: true, info: true, move: true, remove: false, sign: false },
                { tag: "update running", values: row(S.FwUpdateScheduled, 3, true, true, 1),
                  name: true, readOnly: true, identify: true, info: true, move: false, remove: false, sign: false },
                { tag: "update failed", values: row(S.FwUpdateScheduled, 3, true, true, 3),
                  name: true, readOnly: true, identify: true, info: true, move: false, remove: false, sign: false },
                { tag: "missing online not ready", values: row(S.Missing, 3, false, false, 0),
                  name: false, identify: false, info: false, move: false, remove: true, sign: true },
                { tag: "missing unreachable", values: row(S.Missing, 2, false, false, 0),
                  name: false, identify: false, info: false, move: false, remove: true, sign: false }
            ]
        }

        function test_rowButtons(data) {
            var shown = show(data.values)
            compare(shown.nameField.enabled, data.name, "name field")
            compare(shown.nameField.readOnly, !!data.readOnly, "read-only")
            compare(shown.identifyButton.visible, data.identify, "identify")
            compare(shown.infoButton.visible, data.info, "info")
            compare(shown.moveButton.visible, data.move, "move")
            if (data.moveRotation !== undefined)
                compare(shown.moveButton.iconRotation, data.moveRotation)
            compare(shown.removeButton.visible, data.remove, "remove")
            compare(shown.malfunctionSign.visible, data.sign, "malfunction sign")
        }

        // The item as drawn alone, as canvas image data (RGBA bytes).
        function pixelsOf(item) {
            var grabbed = false
            item.grabToImage(function (result) {
                // Valid only while an image shows it.
                picture.source = result.url
                grabbed = true
            })
            tryVerify(function () { return grabbed && picture.status === Image.Ready })
            tryVerify(function () { return probe.available })
            var context = probe.getContext("2d")
            context.clearRect(0, 0, probe.width, probe.height)
            context.drawImage(picture, 0, 0)
            return context.getImageData(0, 0, item.width, item.height)
        }

        // Where an arrow drawn inside margin pixels of the item's edges
        // points: its head is the side where the drawing is tallest.
        function arrowDirection(item, margin) {
            var pixels = pixelsOf(item)
            var ink = function (x, y) {
                return pixels.data[(y * pixels.width + x) * 4 + 3] > 100
            }
            var extents = []
            for (var x = margin; x < pixels.width - margin; ++x) {
                var top = -1
                var bottom = -1
                for (var y = margin; y < pixels.height - margin; ++y) {
                    if (ink(x, y)) {
                        if (top < 0)
                            top = y
                        bottom = y
                    }
                }
                extents.push(top < 0 ? 0 : bottom - top + 1)
            }
            var half = Math.floor(extents.length / 2)
            var left = 0
            var right = 0
            for (var i = 0; i < half; ++i) {
                left += extents[i]
                right += extents[extents.length - 1 - i]
            }
            verify(left + right > 0, "an arrow is drawn")
            return right > left ? "right" : "left"
        }

        function test_moveArrowsPointAsTheTourTeaches_data() {
            var S = DevicesListSections
            return [
                { tag: "available: right, to add", values: row(S.Available, 1, true, false, 0),
                  direction: "right", tour: tourAdd },
                { tag: "in system: left, to remove", values: row(S.InSystem, 3, true, false, 0),
                  direction: "left", tour: tourRemove }
            ]
        }

        function test_moveArrowsPointAsTheTourTeaches(data) {
            var shown = show(data.values)
            waitForRendering(shown.moveButton)
            compare(arrowDirection(shown.moveButton, 3), data.direction)
            tryCompare(data.tour, "status", Image.Ready)
            compare(arrowDirection(data.tour, 2), data.direction)
        }

        // The device ends the identification; the button then shows its LED
        // on the plain frame again.
        function test_identifyButtonClearsWhenIdentificationEnds() {
            var shown = show(row(DevicesListSections.InSystem, 3, true, false, 0))
            var button = shown.identifyButton
            mouseMove(button, button.width / 2, button.height / 2)
            mouseClick(button)
            compare(ExtendedDevicesLists.rowValue(0, "isIdentification"), true)
            shown.rowModel.isIdentification = false
            mouseMove(scene, 1, 1)
            tryVerify(function () { return !button.isHovered })
            verify(Qt.colorEqual(button.fillColor, "transparent"), "fill " + button.fillColor)
            compare(button.triggerState, false)
        }

        function test_nameFollowsTheStoredNameWhenUnreachable() {
            var S = DevicesListSections
            compare(show(row(S.InSystem, 3, true, false, 0)).nameField.text, "Name")
            compare(show(row(S.Missing, 2, false, false, 0)).nameField.text, "Stored")
        }

        function test_moveAndRemoveReachThePanelsModel() {
            var S = DevicesListSections
            var before = PluginsListModel.calls.length
            mouseClick(show(row(S.Available, 1, true, false, 0)).moveButton)
            mouseClick(show(row(S.InSystem, 3, true, false, 0)).moveButton)
            mouseClick(show(row(S.Missing, 2, false, false, 0)).removeButton)
            compare(PluginsListModel.calls.slice(before),
                    ["add uid-3-1", "remove uid-2-3", "remove uid-1-2"])
        }

        function test_identifyAndInfoWriteTheRow() {
            var shown = show(row(DevicesListSections.InSystem, 3, true, false, 0))
            mouseClick(shown.identifyButton)
            compare(ExtendedDevicesLists.rowValue(0, "isIdentification"), true)
            verify(!shown.details.visible)
            mouseClick(shown.infoButton)
            compare(ExtendedDevicesLists.rowValue(0, "showInfo"), true)
            tryVerify(function () { return shown.details.visible })
        }

        function test_detailsHideTheCanonicalNameInThisBuild() {
            var shown = show(row(DevicesListSections.InSystem, 3, true, false, 0, { showInfo: true }))
            tryVerify(function () { return shown.details.visible })
            var lines = []
            var children = shown.details.children
            for (var i = 0; i < children.length; ++i) {
                if (children[i].objectName === "detail" && children[i].visible)
                    lines.push(children[i].caption + children[i].value)
            }
            compare(ProjectBuildInfo.appBuildType === "Internal", false)
            compare(lines, ["SN:SN1", "IP:10.0.0.2", "Model:Wren", "FW:01 Jan 2026"])
        }

        function test_updateButton() {
            ExtendedDevicesLists.addRow(row(DevicesListSections.FwUpdateScheduled, 3, true, true, 0))
            tryVerify(function () { return headers().length === 1 })
            var button = headers()[0].updateButton
            verify(!button.visible)
            FwUpdateController.updateAvailable = true
            verify(button.visible)
            FwUpdateController.updateInProgress = true
            verify(!button.visible)
            FwUpdateController.updateInProgress = false
            verify(button.visible)
            var calls = FwUpdateController.updateCalls
            mouseClick(button)
            compare(FwUpdateController.updateCalls, calls + 1)
        }

        function test_closedPaneFollowsTheOfflineList() {
            pane.enabled = false
            var sign = findChild(pane, "closedMalfunctionSign")
            verify(findChild(pane, "closedLook").visible)
            verify(!sign.parent.visible)
            ExtendedDevicesLists.setOfflineCount(1)
            verify(sign.parent.visible)
            ExtendedDevicesLists.setOfflineCount(0)
            verify(!sign.parent.visible)
        }
    }
}
