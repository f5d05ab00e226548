import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import QtTools 1.0
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"

// A SoundID profile imported through the top bar's menu over the real
// controller: its channels go to two emulated loudspeakers, which end in
// SoundID with their channel each.
Item {
    id: scene

    readonly property Item windowOverlay: Overlay.overlay

    width: 900
    height: 500

    ApplicationSettings {
        id: bar

        width: scene.width
        height: 45
    }

    // Hands out the controllers in the form QML keeps.
    GridController {
        id: grid
    }

    ListModelTools {
        id: available

        model: SoundIdController.availableDevices
    }

    Component {
        id: accessorComponent

        DeviceControllerQMLAccessor {}
    }

    TestCase {
        name: "SoundIdSystem"
        when: windowShown

        // What a loaded machine may take to open a dialog or to hear from
        // the emulated loudspeakers.
        readonly property int timeout: 30000

        // A plain profile for 96 kHz whose filters are all stable, beside
        // one for another rate that must not be taken.
        readonly property string profile: '<?xml version="1.0" encoding="UTF-8"?>\n'
            + '<profiles>'
            + '<profile id="1" sampleRate="48000" type="Speaker" friendlyName="Other rate">'
            + '<channel friendlyName="Mono"/></profile>'
            + '<profile id="2" sampleRate="96000" type="Speaker" friendlyName="Control Room">'
            + '<listeningSpotOptimization enabled="1"/>'
            + '<channel friendlyName="Left"><delay ms="1.5"/><makeupGain dB="-2.5"/>'
            + '<biquad a1="-1.5" a2="0.6" b0="1" b1="0.5" b2="0.25" idx="0"/>'
            + '<biquad a1="0.1" a2="0.2" b0="1" b1="0.5" b2="0.25" idx="1"/></channel>'
            + '<channel friendlyName="Right"><delay ms="0.5"/><makeupGain dB="-1"/>'
            + '<biquad a1="-0.5" a2="0.25" b0="0.9" b1="0.1" b2="0.2" idx="0"/></channel>'
            + '</profile></profiles>\n'

        function initTestCase() {
            TSOverlay.overlay = scene.windowOverlay
            // The bar came up as at a first start: the tour and the consent
            // are closed as the user would close them.
            bar.tutorialPopup.close()
            tryCompare(bar.tutorialPopup, "visible", false, timeout)
            AnalyticsSettings.isAnalyticsEnabled = false
            bar.consentPopup.close()
            tryCompare(bar.consentPopup, "visible", false, timeout)
        }

        function cleanupTestCase() {
            TSOverlay.overlay = null
        }

        function rowOf(tools, uid) {
            for (var i = 0; i < tools.itemsCount; ++i) {
                if (String(tools.getData(i, "uid")) === String(uid))
                    return i
            }
            return -1
        }

        function controllerOf(uid) {
            for (var x = 0; x < grid.width; ++x) {
                for (var y = 0; y < grid.height; ++y) {
                    if (String(grid.getCellUID(Qt.point(x, y))) === String(uid))
                        return grid.getCellDeviceController(Qt.point(x, y))
                }
            }
            return undefined
        }

        function soundController(uid) {
            var accessor = createTemporaryObject(accessorComponent, scene)
            accessor.controller = controllerOf(uid)
            verify(accessor.hasInstance)
            return accessor.soundController
        }

        function choose(choice, index) {
            mouseClick(choice)
            tryCompare(choice, "opened", true, timeout)
            var list = findChild(choice, "list")
            waitForRendering(list)
            // Rows are 15 pixels high and 5 apart.
            mouseClick(list, 20, index * 20 + 7)
            tryCompare(choice, "opened", false, timeout)
            compare(choice.currentIndex, index)
        }

        function test_profileAppliedToTwoLoudspeakers() {
            var uids = testSystem.inject("Wren,Heron")
            PluginsListModel.addItem(uids[0])
            PluginsListModel.addItem(uids[1])
            // Offered once in the system, ready and up to date.
            tryCompare(available, "itemsCount", 3, timeout)
            var url = soundIdFiles.write("Control Room.velt", profile)
            verify(url !== "")

            // The menu entry opens the file dialog, where the file is chosen.
            mouseClick(bar.menuButton)
            tryCompare(bar.menu, "opened", true, timeout)
            var entry = findChild(bar.menu.contentItem, "menuEntry_loadSoundId")
            // Off while the system still brings its new loudspeakers in line.
            tryCompare(entry, "enabled", true, timeout)
            waitForRendering(entry)
            mouseClick(entry, 20, entry.height - 8)
            var dialog = bar.soundIdDialog
            tryCompare(dialog.fileDialog, "visible", true, timeout)
            dialog.fileDialog.clearSelection()
            verify(dialog.fileDialog.addSelection(url))
            dialog.fileDialog.accept()
            tryCompare(dialog.fileDialog, "visible", false, timeout)
            scene.Window.window.requestActivate()

            var popup = dialog.configurationPopup
            tryCompare(popup, "opened", true, timeout)
            tryVerify(function () { return popup.item !== null }, timeout)
            var content = popup.item
            compare(findChild(content, "profileName").text, "Control Room")
            var repeater = content.channelList.rows
            compare(repeater.count, 2)
            compare(repeater.itemAt(0).channelName, "Left")
            compare(repeater.itemAt(1).channelName, "Right")

            // Left to Heron, Right to Wren.
            choose(repeater.itemAt(0).choice, rowOf(available, uids[1]))
            choose(repeater.itemAt(1).choice, rowOf(available, uids[0]))
            compare(String(repeater.itemAt(0).choice.proxy.uid), String(uids[1]))
            mouseClick(content.applyButton)
            tryCompare(popup, "visible", false, timeout)
            compare(dialog.applyErrorPopup.visible, false)

            tryCompare(AudioSystemSettings, "mode", 3, timeout)
            tryCompare(SoundIdController, "state", 1, timeout)
            compare(SoundIdController.appliedProfileName, "Control Room")
            var channels = ["Right", "Left"]
            for (var i = 0; i < uids.length; ++i) {
                var modes = soundController(uids[i])
                tryCompare(modes, "mode", 3, timeout)
                var soundId = modes.soundIdSubcontroller
                tryCompare(soundId, "channelName", channels[i], timeout)
                compare(soundId.profileName, "Control Room")
            }
        }
    }
}
