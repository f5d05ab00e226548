import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import QtTools 1.0
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/About"
import "qrc:/Widgets/Analytics"
import "qrc:/Widgets/SaveOnExit"
import "qrc:/Widgets/SleepState"

// The window-wide popups over the real objects, from a first start with
// nothing stored.
Item {
    id: scene

    width: 800
    height: 600

    Component { id: aboutComponent; AboutPopup {} }
    Component { id: consentComponent; AnalyticsConsentPopup {} }
    Component { id: saveOnExitComponent; SaveOnExitPopup {} }
    Component { id: sleepComponent; SleepStatePopup {} }

    SignalSpy { id: closeAppSpy; signalName: "closeAppRequested" }

    ListModelTools {
        id: sorted

        model: ExtendedDevicesLists.sorted
    }

    TestCase {
        name: "WindowPopupsSystem"
        when: windowShown

        function initTestCase() {
            TSOverlay.overlay = scene.Overlay.overlay
        }

        function openLoaded(popup) {
            popup.open()
            tryVerify(function () { return popup.opened && popup.item !== null }, 5000)
            return popup.item
        }

        function test_about() {
            var popup = createTemporaryObject(aboutComponent, scene)
            var about = openLoaded(popup)
            compare(findChild(about, "version").text, "Version: 1.1.1.2452")
        }

        function test_consentAtFirstStart() {
            compare(AnalyticsSettings.hasValue, false)
            var popup = createTemporaryObject(consentComponent, scene)
            tryVerify(function () { return popup.opened && popup.item !== null }, 5000)
            keyClick(Qt.Key_Escape)
            wait(50)
            verify(popup.opened)

            waitForItemPolished(popup.item)
            mouseClick(findChild(popup.item, "allowButton"))
            tryCompare(popup, "visible", false)
            compare(AnalyticsSettings.hasValue, true)
            compare(AnalyticsSettings.isAnalyticsEnabled, true)

            var later = createTemporaryObject(consentComponent, scene)
            wait(50)
            compare(later.opened, false)
        }

        // Runs first among the save prompt's tests: the set-up made by the
        // next one stays.
        function test_saveOnExit1DiscardWithoutSetups() {
            compare(SnapshotsController.hasSnapshots, false)
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            closeAppSpy.target = popup
            closeAppSpy.clear()
            var dialog = openLoaded(popup)
            compare(findChild(dialog, "questionText").text, "Do you want to save the changes to your system?")
            compare(findChild(dialog, "saveButton").visible, false)
            waitForItemPolished(dialog)
            mouseClick(findChild(dialog, "discardButton"))
            verify(findChild(dialog, "processingText").visible)
            // The apply chain ends after the device sync or its 3 s limit.
            tryCompare(closeAppSpy, "count", 1, 10000)
        }

        function test_saveOnExit2WithSetups_data() {
            return [
                { tag: "discard", button: "discardButton" },
                { tag: "save", button: "saveButton" }
            ]
        }

        function test_saveOnExit2WithSetups(data) {
            if (!SnapshotsController.hasSnapshots) {
                // A set-up with a loudspeaker, whose filter bank the apply
                // chain stores.
                var uids = testSystem.inject("Wren")
                tryVerify(function () {
                    return sorted.itemsCount === 1 && sorted.getData(0, "listSection") === DevicesListSections.Available
                }, 10000)
                PluginsListModel.addItem(uids[0])
                tryVerify(function () { return sorted.getData(0, "listSection") === DevicesListSections.InSystem }, 10000)
                SnapshotsController.makeSnapshot("Studio")
            }
            compare(SnapshotsController.currentName, "Studio")
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            closeAppSpy.target = popup
            closeAppSpy.clear()
            var dialog = openLoaded(popup)
            compare(findChild(dialog, "questionText").text, "Do you want to save the changes to \"Studio\"?")
            verify(findChild(dialog, "saveButton").visible)
            waitForItemPolished(dialog)
            mouseClick(findChild(dialog, data.button))
            tryCompare(closeAppSpy, "count", 1, 10000)
        }

        function test_sleepCover() {
            var cover = createTemporaryObject(sleepComponent, scene)
            compare(cover.visible, false)
            AudioSystemSettings.sleepState = true
            verify(cover.visible)
            waitForItemPolished(cover)
            mouseClick(findChild(cover, "wakeButton"))
            compare(AudioSystemSettings.sleepState, false)
            verify(!cover.visible)
        }
    }
}
