import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import TestTools 1.0
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"
import "qrc:/Widgets/Network"
import "qrc:/Widgets/SoundId"

// Texts that come from loudspeakers, mDNS or files, shown through every
// view that displays them: each appears as it is, and none makes the view
// fetch anything.
Item {
    id: scene

    width: 800
    height: 600

    RequestWatch {
        id: requestWatch
    }

    Component {
        id: fieldComponent

        TSTextField {
            width: 200
        }
    }

    Component {
        id: comboComponent

        TSTextComboBox {
            width: 200
            height: 25
        }
    }

    Component {
        id: topBarComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    Component {
        id: configurationComponent

        Configuration {}
    }

    Component {
        id: networkComponent

        Network {
            width: 300
            height: 600
        }
    }

    // Fetches its image for certain: once its request has arrived, a view
    // that fetched would have been seen as well. Images are kept once
    // fetched, so each control names one of its own.
    Component {
        id: controlComponent

        Text {
            property string path

            textFormat: Text.RichText
            text: "<img src=\"http://127.0.0.1:" + requestWatch.port + path + "\">"
        }
    }

    TestCase {
        name: "OutsideTexts"
        when: windowShown

        property int controls: 0

        function initTestCase() {
            AnalyticsSettings.isAnalyticsEnabled = false
            testSettings.setValue("tutorialShown", true)
            TSOverlay.overlay = scene.Overlay.overlay
        }

        function cleanupTestCase() {
            TSOverlay.overlay = null
        }

        function cleanup() {
            SnapshotsController.reset(["Studio"], 0)
            SoundIdController.reset()
            SoundIdController.setDevices([])
            ExtendedDevicesLists.clear()
        }

        // The text items under item (a combobox's list under its popup).
        function textItems(item) {
            var found = []
            if (item.textFormat !== undefined && typeof item.text === "string")
                found.push(item)
            if (item.roleName !== undefined && item.opened !== undefined)
                found = found.concat(textItems(findChild(item, "list")))
            for (var i = 0; i < item.children.length; ++i)
                found = found.concat(textItems(item.children[i]))
            return found
        }

        function openPopup(combo) {
            var popup = findChild(combo, "popup")
            popup.open()
            tryCompare(popup, "opened", true)
            waitForRendering(findChild(combo, "list"))
        }

        // Each shows value where a loudspeaker's, a profile's or a set-up's
        // text goes; returns the item to search.
        function showInField(value) {
            return createTemporaryObject(fieldComponent, scene, { text: value })
        }

        function showInCombo(value) {
            var combo = createTemporaryObject(comboComponent, scene, { model: ["Other", value] })
            combo.currentIndex = 1
            openPopup(combo)
            return combo
        }

        function showInSetupSelector(value) {
            SnapshotsController.reset(["Studio", value], 1)
            var bar = createTemporaryObject(topBarComponent, scene)
            tryCompare(bar.selector, "currentText", value)
            openPopup(bar.selector)
            return bar
        }

        function showInSoundIdAssignment(value) {
            SoundIdController.setDevices([{ displayName: value, uid: "00000000000000000000000000000001" }])
            SoundIdController.nextChannels = [value]
            SoundIdController.parseSoundIdProfile("/profiles/Room.velt")
            SoundIdController.selectedProfileName = value
            var configuration = createTemporaryObject(configurationComponent, scene)
            var row = configuration.channelList.rows
            tryVerify(function () { return row.count === 1 && row.itemAt(0) !== null })
            var choice = row.itemAt(0).choice
            choice.currentIndex = 1
            tryCompare(choice, "currentText", value)
            openPopup(choice)
            return configuration
        }

        function showInNetwork(value) {
            ExtendedDevicesLists.addRow({
                listSection: DevicesListSections.InSystem, source: 3, uid: "uid-1",
                displayName: value, displayNameCache: value, deviceState: DeviceState.IsReady,
                needsFwUpdate: false, fwUpdateState: 0, isIdentification: false, showInfo: true,
                serialNumber: value, ip: value, deviceModel: value, fwDate: value, canonicalName: value
            })
            var pane = createTemporaryObject(networkComponent, scene)
            tryVerify(function () { return findChild(pane, "details") !== null })
            return pane
        }

        function test_shownAsItIs_data() {
            var views = [
                // Names in the network list, on panels, the profile's name
                // and the set-up name being edited.
                { view: "field", show: showInField, count: 1 },
                // The current text and the row of the open list.
                { view: "combo", show: showInCombo, count: 2 },
                { view: "setupSelector", show: showInSetupSelector, count: 2 },
                // Channel, profile, and loudspeaker chosen and in the list.
                { view: "soundIdAssignment", show: showInSoundIdAssignment, count: 4 },
                // Name, serial number, address, model, firmware date and
                // canonical name.
                { view: "network", show: showInNetwork, count: 6 }
            ]
            var rows = []
            for (var i = 0; i < views.length; ++i) {
                var v = views[i]
                var texts = [
                    { kind: "markup", value: "<b>x</b>" },
                    { kind: "image", value: "<img src=\"http://127.0.0.1:" + requestWatch.port + "/" + v.view + ".png\">" },
                    { kind: "entity", value: "&amp;" },
                    { kind: "line break", value: "first\nsecond" },
                    { kind: "300 characters", value: new Array(301).join("W") }
                ]
                for (var k = 0; k < texts.length; ++k)
                    rows.push({ tag: v.view + ", " + texts[k].kind, show: v.show, count: v.count, value: texts[k].value })
            }
            return rows
        }

        function test_shownAsItIs(data) {
            requestWatch.clear()
            var view = data.show(data.value)
            waitForRendering(view)
            var showing = textItems(view).filter(function (item) { return item.text.indexOf(data.value) >= 0 })
            verify(showing.length >= data.count, "shown " + showing.length + " times")
            for (var i = 0; i < showing.length; ++i) {
                compare(showing[i].text, data.value)
                compare(showing[i].textFormat, Text.PlainText, "text format of " + showing[i])
            }

            var path = "/control-" + (++controls) + ".png"
            createTemporaryObject(controlComponent, scene, { path: path })
            tryVerify(function () { return requestWatch.paths.indexOf(path) >= 0 })
            compare(requestWatch.paths, [path])
        }
    }
}
