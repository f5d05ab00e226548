import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/About"
import "qrc:/Widgets/Analytics"
import "qrc:/Widgets/ForceQuit"
import "qrc:/Widgets/FwUpdate"
import "qrc:/Widgets/Malfunction"
import "qrc:/Widgets/Network"
import "qrc:/Widgets/SaveOnExit"
import "qrc:/Widgets/SleepState"
import "qrc:/Widgets/SwUpdateAvailable"

Item {
    id: scene

    width: 800
    height: 600

    // What lies under the sleep cover.
    MouseArea {
        id: underneath

        property int presses: 0
        property int wheels: 0

        anchors.fill: parent
        hoverEnabled: true
        onPressed: ++presses
        onWheel: ++wheels
    }

    Component { id: aboutComponent; AboutPopup {} }
    Component { id: consentComponent; AnalyticsConsentPopup {} }
    Component { id: forceQuitComponent; ForceQuitPopup {} }
    Component { id: fwInProgressComponent; FwUpdateInProgressPopup {} }
    Component { id: fwFailedComponent; FwUpdateFailedPopup {} }
    Component { id: saveOnExitComponent; SaveOnExitPopup {} }
    Component { id: sleepComponent; SleepStatePopup {} }
    Component { id: swUpdateComponent; SwUpdateAvailablePopup {} }
    Component { id: malfunctionIconComponent; TSMalfunctionIcon { x: 300; y: 20 } }
    Component { id: networkComponent; Network { width: 300; height: 500 } }

    SignalSpy { id: forceQuitSpy; signalName: "appForceQuitRequested" }
    SignalSpy { id: closeAppSpy; signalName: "closeAppRequested" }
    SignalSpy { id: saveNewSpy; signalName: "saveNew" }

    TestCase {
        name: "WindowPopups"
        when: windowShown

        function init() {
            TSOverlay.overlay = scene.Overlay.overlay
            openedUrls.clear()
            SnapshotsController.reset()
            SnapshotsController.hasSnapshots = true
            SnapshotsController.currentName = "Studio"
            AudioSystemSettings.sleepState = false
            underneath.presses = 0
            underneath.wheels = 0
        }

        function cleanup() {
            // Back to the test's window, where the tests type.
            if (!scene.Window.window.active) {
                scene.Window.window.requestActivate()
                tryCompare(scene.Window.window, "active", true)
            }
            if (MalfunctionPopup.opened)
                MalfunctionPopup.close()
            tryCompare(MalfunctionPopup, "visible", false)
        }

        // Also finds what an item holds outside its visual children, such
        // as popups.
        function findObject(root, name) {
            if (!root)
                return null
            if (root.objectName === name)
                return root
            var held = root.data !== undefined ? root.data : (root.children || [])
            for (var i = 0; i < held.length; ++i) {
                var found = findObject(held[i], name)
                if (found)
                    return found
            }
            return null
        }

        // Waits until every item under root is laid out.
        function polished(root) {
            waitForItemPolished(root)
            for (var i = 0; i < root.children.length; ++i)
                polished(root.children[i])
        }

        // Opens the popup and waits for its content.
        function openLoaded(popup) {
            popup.open()
            tryVerify(function () { return popup.opened && popup.item !== null }, 5000)
            polished(popup.item)
            return popup.item
        }

        // The texts shown, in the order of the item tree.
        function texts(item) {
            var found = []
            if (typeof item.linkAt === "function" && item.visible && String(item.text) !== "")
                found.push(String(item.text))
            for (var i = 0; i < item.children.length; ++i)
                found = found.concat(texts(item.children[i]))
            return found
        }

        function buttonByText(item, text) {
            if (item.clicked !== undefined && item.text === text && item.visible)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = buttonByText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        // Clicks the label's link, found through the label's own hit test.
        function clickLink(label) {
            var text = label.children[0]
            for (var y = 1; y < text.height; y += 2) {
                for (var x = 1; x < text.width; x += 2) {
                    if (text.linkAt(x, y) !== "") {
                        mouseClick(text, x, y)
                        return
                    }
                }
            }
            fail("no link in " + label.text)
        }

        function test_about() {
            var popup = createTemporaryObject(aboutComponent, scene)
            var about = openLoaded(popup)
            compare(popup.width, 320)
            compare(popup.height, 200)
            compare(popup.x, Math.floor((scene.width - 320) / 2))
            compare(findChild(about, "version").text, "Version: 1.1.1.2452")
            clickLink(findChild(about, "support"))
            compare(openedUrls.urls, [ShellConstants.supportUrl])
            verify(String(ShellConstants.supportUrl).indexOf("https://") === 0)
            mouseClick(findChild(about, "closeButton"))
            tryCompare(popup, "visible", false)

            openLoaded(popup)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            openLoaded(popup)
            mouseClick(scene, 5, 5)
            tryCompare(popup, "visible", false)
        }

        function test_consentOpensAtFirstStartAndStoresTheChoice_data() {
            return [
                { tag: "allow", button: "allowButton", consent: true },
                { tag: "deny", button: "denyButton", consent: false }
            ]
        }

        function test_consentOpensAtFirstStartAndStoresTheChoice(data) {
            AnalyticsSettings.reset()
            var popup = createTemporaryObject(consentComponent, scene)
            tryVerify(function () { return popup.opened && popup.item !== null }, 5000)
            var dialog = popup.item
            compare(popup.width, 460)
            compare(popup.height, 260)
            compare(popup.padding, 20)
            compare(texts(dialog), [
                "Help Us Improve Your Experience",
                "Tessel would like to use anonymized usage and diagnostic data to understand how"
                + " our products are used and to improve your experience.",
                "No personal data is collected and nothing is shared with third parties. Please read our "
                + "<a href=\"privacy\"><b><font color=\"#C89E0E\">Privacy Policy</font></b></a>",
                "Don't allow", "Allow",
                "You can change your preferences at any time in the 'Global Menu'"
            ])

            // Only an answer closes it.
            keyClick(Qt.Key_Escape)
            mouseClick(scene, 5, 5)
            wait(50)
            verify(popup.opened)
            compare(AnalyticsSettings.hasValue, false)

            clickLink(findChild(dialog, "privacy"))
            compare(openedUrls.urls, [ShellConstants.privacyPolicyUrl])

            mouseClick(findChild(dialog, data.button))
            tryCompare(popup, "visible", false)
            compare(AnalyticsSettings.hasValue, true)
            compare(AnalyticsSettings.isAnalyticsEnabled, data.consent)

            // A later start does not ask again.
            var later = createTemporaryObject(consentComponent, scene)
            wait(50)
            compare(later.opened, false)
        }

        // Made before the window has set the overlay, and with no item to
        // fall back on.
        function test_consentWaitsForTheWindow() {
            AnalyticsSettings.reset()
            TSOverlay.overlay = null
            var popup = createTemporaryObject(consentComponent, null)
            wait(20)
            compare(popup.opened, false)
            TSOverlay.overlay = scene.Overlay.overlay
            tryCompare(popup, "opened", true)
            popup.close()
            AnalyticsSettings.isAnalyticsEnabled = false
        }

        function test_confirmations_data() {
            return [
                { tag: "force quit", component: forceQuitComponent,
                  texts: ["You are going to quit without saving changes.",
                          "Settings are still being applied to your device. Do you want to wait or to quit without saving changes?",
                          "Wait", "Quit"] },
                { tag: "fw update in progress", component: fwInProgressComponent,
                  texts: ["Fw Update In Progress",
                          "Please wait for fw update procedure to finish before closing tessel", "OK"] }
            ]
        }

        function test_confirmations(data) {
            var popup = createTemporaryObject(data.component, scene)
            var content = openLoaded(popup)
            compare(popup.width, 400)
            compare(popup.height, 200)
            compare(texts(content), data.texts)
            var button = buttonByText(content, data.texts[2])
            compare(button.width, 90)
            compare(button.height, 25)
            mouseClick(button)
            tryCompare(popup, "visible", false)
            openLoaded(popup)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
        }

        function test_forceQuitAsksToQuit() {
            var popup = createTemporaryObject(forceQuitComponent, scene)
            forceQuitSpy.target = popup
            forceQuitSpy.clear()
            var content = openLoaded(popup)
            mouseClick(buttonByText(content, "Quit"))
            compare(forceQuitSpy.count, 1)
        }

        function test_malfunctionSignsOpenTheOneNotice() {
            var icon = createTemporaryObject(malfunctionIconComponent, scene)
            mouseClick(icon)
            tryVerify(function () { return MalfunctionPopup.opened && MalfunctionPopup.item !== null }, 5000)
            compare(MalfunctionPopup.width, 386)
            compare(MalfunctionPopup.height, 203)
            compare(texts(MalfunctionPopup.item), [
                "Device can not be initialised.",
                "Please close Tessel and launch it again. You won't lose your settings.",
                "If the error persists, please check all physical connections are made and all devices"
                + " (incl. network equipment) are powered on.",
                "OK"
            ])
            keyClick(Qt.Key_Escape)
            mouseClick(scene, 5, 5)
            wait(50)
            verify(MalfunctionPopup.opened)
            mouseClick(findChild(MalfunctionPopup.item, "okButton"))
            tryCompare(MalfunctionPopup, "visible", false)

            // The network pane's sign of a loudspeaker that is not ready.
            ExtendedDevicesLists.clear()
            ExtendedDevicesLists.addRow({
                listSection: DevicesListSections.Available, source: 1, uid: "u1", displayName: "Wren",
                deviceState: DeviceState.Initializing, needsFwUpdate: false, showInfo: false
            })
            var pane = createTemporaryObject(networkComponent, scene)
            var sign = null
            tryVerify(function () {
                sign = findChild(pane, "malfunctionSign")
                return sign !== null && sign.visible
            })
            polished(pane)
            mouseClick(sign)
            tryCompare(MalfunctionPopup, "opened", true)
            ExtendedDevicesLists.clear()
        }

        function test_failedUpdateListsTheDevices() {
            FwUpdateController.updateFailedDevices = ["Wren", "CN: Lumo-2", "<b>Kit & Co"]
            var popup = createTemporaryObject(fwFailedComponent, scene)
            var content = openLoaded(popup)
            compare(popup.width, 330)
            compare(popup.height, 195)
            var list = findChild(content, "failedDevices")
            tryCompare(list, "count", 3)
            var shown = []
            for (var i = 0; i < list.count; ++i) {
                list.currentIndex = i
                shown.push(list.currentItem.text)
            }
            compare(shown, ["Wren", "CN: Lumo-2", "&lt;b&gt;Kit &amp; Co"])
            verify(texts(content).indexOf("Firmware update incomplete.") >= 0)
            verify(texts(content).indexOf("The firmware update for the following devices failed:") >= 0)

            // A long list scrolls inside the notice.
            var many = []
            for (var n = 0; n < 30; ++n)
                many.push("Loudspeaker " + n)
            FwUpdateController.updateFailedDevices = many
            tryCompare(list, "count", 30)
            verify(list.contentHeight > list.height)
            verify(findChild(content, "closeButton").y + 25 <= content.height)

            mouseClick(findChild(content, "closeButton"))
            tryCompare(popup, "visible", false)
            FwUpdateController.updateFailedDevices = []
        }

        function test_saveOnExitAsks_data() {
            return [
                { tag: "with set-ups", hasSnapshots: true, name: "Studio <A> & B",
                  question: "Do you want to save the changes to \"Studio &lt;A&gt; &amp; B\"?",
                  buttons: ["Discard & Quit", "Cancel", "Save", "Save New"] },
                { tag: "without set-ups", hasSnapshots: false, name: "< No saved setups >",
                  question: "Do you want to save the changes to your system?",
                  buttons: ["Discard & Quit", "Cancel", "Save New"] }
            ]
        }

        function test_saveOnExitAsks(data) {
            SnapshotsController.hasSnapshots = data.hasSnapshots
            SnapshotsController.currentName = data.name
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            var dialog = openLoaded(popup)
            compare(popup.width, 460)
            compare(popup.height, 260)
            compare(texts(dialog), ["You have unsaved settings", data.question,
                                    "If you do not save the changes, they will be discarded and the speakers will"
                                    + " revert to their previous settings. This action cannot be undone."]
                                   .concat(data.buttons))
            // At least as wide as given, and wider where the label would
            // otherwise touch the frame.
            var widths = { discardButton: 100, cancelButton: 60, saveButton: 50, saveNewButton: 70 }
            for (var name in widths) {
                var button = findChild(dialog, name)
                if (!button.visible)
                    continue
                verify(button.width >= widths[name], name + " " + button.width)
                var icon = findChild(button, "buttonIcon")
                var label = findChild(button, "buttonLabel")
                tryVerify(function () { return icon.width > 0 && label.width > 0 })
                verify(icon.mapToItem(button, 0, 0).x >= 8, name + ": room left of the icon")
                verify(button.width - label.mapToItem(button, label.width, 0).x >= 8,
                       name + ": room right of the label")
            }

            mouseClick(findChild(dialog, "cancelButton"))
            tryCompare(popup, "visible", false)
            openLoaded(popup)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            compare(SnapshotsController.calls, [])
        }

        function test_saveOnExitQuitsWhenApplied_data() {
            return [
                { tag: "discard, set-ups", button: "discardButton", hasSnapshots: true, atOnce: false,
                  calls: ["applyCurrentSnapshot"], shutDowns: 1 },
                { tag: "discard, set-ups, at once", button: "discardButton", hasSnapshots: true, atOnce: true,
                  calls: ["applyCurrentSnapshot"], shutDowns: 1 },
                { tag: "discard, no set-ups", button: "discardButton", hasSnapshots: false, atOnce: false,
                  calls: ["applyLastSettings"], shutDowns: 1 },
                { tag: "discard, no set-ups, at once", button: "discardButton", hasSnapshots: false, atOnce: true,
                  calls: ["applyLastSettings"], shutDowns: 1 },
                { tag: "save", button: "saveButton", hasSnapshots: true, atOnce: false,
                  calls: ["updateSnapshot"], shutDowns: 0 },
                { tag: "save, at once", button: "saveButton", hasSnapshots: true, atOnce: true,
                  calls: ["updateSnapshot"], shutDowns: 0 }
            ]
        }

        function test_saveOnExitQuitsWhenApplied(data) {
            SnapshotsController.hasSnapshots = data.hasSnapshots
            var shutDowns = AudioSystemController.shutDownCalls
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            closeAppSpy.target = popup
            closeAppSpy.clear()
            var dialog = openLoaded(popup)

            // An apply reported before any choice is not the one awaited.
            SnapshotsController.finishApply()
            compare(closeAppSpy.count, 0)

            SnapshotsController.appliesAtOnce = data.atOnce
            mouseClick(findChild(dialog, data.button))
            compare(SnapshotsController.calls, data.calls)
            compare(AudioSystemController.shutDownCalls - shutDowns, data.shutDowns)
            if (!data.atOnce) {
                compare(closeAppSpy.count, 0)
                SnapshotsController.finishApply()
            }
            compare(closeAppSpy.count, 1)
            // Until the window closes: "Shut down..." alone.
            compare(texts(dialog), ["Shut down..."])
            verify(popup.opened)
            SnapshotsController.finishApply()
            compare(closeAppSpy.count, 1)
        }

        function test_saveNewDoesNotQuit() {
            var shutDowns = AudioSystemController.shutDownCalls
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            closeAppSpy.target = popup
            closeAppSpy.clear()
            saveNewSpy.target = popup
            saveNewSpy.clear()
            var dialog = openLoaded(popup)
            mouseClick(findChild(dialog, "saveNewButton"))
            compare(saveNewSpy.count, 1)
            SnapshotsController.finishApply()
            compare(closeAppSpy.count, 0)
            compare(SnapshotsController.calls, [])
            compare(AudioSystemController.shutDownCalls, shutDowns)
            verify(findChild(dialog, "question").visible)
        }

        function test_saveWithoutSetupsCancels() {
            SnapshotsController.hasSnapshots = false
            var popup = createTemporaryObject(saveOnExitComponent, scene)
            closeAppSpy.target = popup
            closeAppSpy.clear()
            var dialog = openLoaded(popup)
            ignoreWarning(/Saving by overriding is only supported for existing snapshots!/)
            dialog.saveChanges()
            tryCompare(popup, "visible", false)
            compare(SnapshotsController.calls, [])
            compare(closeAppSpy.count, 0)
        }

        function test_sleepCoverFollowsTheSleepState() {
            var cover = createTemporaryObject(sleepComponent, scene)
            compare(cover.visible, false)
            AudioSystemSettings.sleepState = true
            compare(cover.visible, true)
            compare(cover.width, scene.width)
            compare(cover.height, scene.height)
            AudioSystemSettings.sleepState = false
            compare(cover.visible, false)

            // Showing or hiding the cover sets the state.
            cover.visible = true
            compare(AudioSystemSettings.sleepState, true)
            cover.visible = false
            compare(AudioSystemSettings.sleepState, false)

            AudioSystemSettings.sleepState = true
            var box = findChild(cover, "box")
            compare(box.width, 252)
            compare(box.height, 120)
            compare(texts(box), ["Sleep Mode is active.", "Click here to deactivate.", "WAKE"])
            polished(cover)
            mouseClick(findChild(cover, "wakeButton"))
            compare(cover.visible, false)
            compare(AudioSystemSettings.sleepState, false)
        }

        function test_sleepCoverSwallowsInput() {
            var cover = createTemporaryObject(sleepComponent, scene)
            AudioSystemSettings.sleepState = true
            polished(cover)
            mouseMove(scene, 100, 100)
            mouseClick(scene, 100, 100)
            mouseClick(scene, 100, 100, Qt.RightButton)
            mouseWheel(scene, 100, 100, 0, 120)
            compare(underneath.presses, 0)
            compare(underneath.wheels, 0)
            compare(underneath.containsMouse, false)
            compare(AudioSystemSettings.sleepState, true)

            AudioSystemSettings.sleepState = false
            mouseClick(scene, 100, 100)
            compare(underneath.presses, 1)
        }

        function test_sleepCoverLeavesTheStateWhenTakenAway() {
            var cover = createTemporaryObject(sleepComponent, scene)
            AudioSystemSettings.sleepState = true
            cover.destroy()
            wait(0)
            compare(AudioSystemSettings.sleepState, true)
            AudioSystemSettings.sleepState = false
        }

        function test_softwareUpdate_data() {
            return [
                { tag: "https", url: "https://example.invalid/tessel/2.0", opened: ["https://example.invalid/tessel/2.0"] },
                { tag: "https, upper case", url: "HTTPS://example.invalid/x", opened: ["https://example.invalid/x"] },
                { tag: "http", url: "http://example.invalid/tessel", opened: [] },
                { tag: "no host", url: "https:///tessel", opened: [] },
                { tag: "other scheme", url: "file:///etc/passwd", opened: [] },
                { tag: "empty", url: "", opened: [] }
            ]
        }

        function test_softwareUpdate(data) {
            var popup = createTemporaryObject(swUpdateComponent, scene)
            popup.infoUrl = data.url
            popup.open()
            // Built at once, not by an asynchronous loader.
            verify(popup.item !== null)
            polished(popup.item)
            compare(popup.width, 380)
            compare(popup.height, 151)
            compare(texts(popup.item), [
                "An update for Tessel is available!",
                "By clicking the <font color=\"#C89E0E\">Update</font> button, you will be directed to the download page",
                "SKIP", "UPDATE"
            ])
            keyClick(Qt.Key_Escape)
            mouseClick(scene, 5, 5)
            wait(50)
            verify(popup.opened)

            if (data.opened.length === 0)
                ignoreWarning(new RegExp("Not opening the update page"))
            mouseClick(findChild(popup.item, "updateButton"))
            tryCompare(popup, "visible", false)
            compare(openedUrls.urls, data.opened)
        }

        // The main view's own: the network strip's image opens the About
        // box, and the sleep cover lies over everything.
        function test_mainView() {
            AnalyticsSettings.isAnalyticsEnabled = false
            var component = Qt.createComponent("qrc:/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            var window = createTemporaryObject(component, null)
            tryCompare(window.geometryController, "geometryInitialized", true)
            var about = findObject(window.contentItem, "aboutPopup")
            var strip = findChild(window.contentItem, "networkStripImage")
            var cover = findChild(window.contentItem, "sleepStatePopup")
            polished(window.contentItem)

            AudioSystemSettings.sleepState = true
            verify(cover.visible)
            var contentArea = cover.parent
            compare(cover.width, contentArea.width)
            compare(cover.height, contentArea.height)
            mouseClick(strip)
            wait(50)
            compare(about.opened, false)

            AudioSystemSettings.sleepState = false
            verify(!cover.visible)
            mouseClick(strip)
            tryVerify(function () { return about.opened && about.item !== null }, 5000)
            compare(findChild(about.item, "version").text, "Version: 1.1.1.2452")
            keyClick(Qt.Key_Escape)
            tryCompare(about, "visible", false)
            window.close()
        }

        // From the update check's outcome to the browser, through the main
        // view: an update known at start and one found later.
        function test_mainViewUpdateNotice_data() {
            return [
                { tag: "https at start", url: "https://example.invalid/1.2", later: false,
                  opened: ["https://example.invalid/1.2"] },
                { tag: "http at start", url: "http://example.invalid/1.2", later: false, opened: [] },
                { tag: "https later", url: "https://example.invalid/1.3", later: true,
                  opened: ["https://example.invalid/1.3"] },
                { tag: "http later", url: "http://example.invalid/1.3", later: true, opened: [] }
            ]
        }

        function test_mainViewUpdateNotice(data) {
            AnalyticsSettings.isAnalyticsEnabled = false
            SwUpdateNotifier.updateAvailable = data.later ? undefined : { infoUrl: data.url }
            var component = Qt.createComponent("qrc:/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            var window = createTemporaryObject(component, null)
            tryCompare(window.geometryController, "geometryInitialized", true)
            var notice = findObject(window.contentItem, "swUpdateAvailablePopup")
            if (data.later) {
                wait(20)
                compare(notice.opened, false)
                SwUpdateNotifier.updateAvailable = { infoUrl: data.url }
            }
            tryVerify(function () { return notice.opened && notice.item !== null })
            polished(notice.item)
            if (data.opened.length === 0)
                ignoreWarning(new RegExp("Not opening the update page"))
            mouseClick(findChild(notice.item, "updateButton"))
            tryCompare(notice, "visible", false)
            compare(openedUrls.urls, data.opened)
            SwUpdateNotifier.updateAvailable = undefined
            window.close()
        }

        function test_softwareUpdateSkip() {
            var popup = createTemporaryObject(swUpdateComponent, scene)
            popup.infoUrl = "https://example.invalid/tessel"
            popup.open()
            polished(popup.item)
            mouseClick(findChild(popup.item, "skipButton"))
            tryCompare(popup, "visible", false)
            compare(openedUrls.urls, [])
        }
    }
}
