import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0

Item {
    id: scene

    readonly property string tag: "window-geometry-settings/" + ProjectBuildInfo.versionMajorStr + "."
                                  + ProjectBuildInfo.versionMinorStr + "." + ProjectBuildInfo.versionPatchStr

    Component {
        id: bigPopupComponent

        TSLazyPopup {
            implicitWidth: 2000
            implicitHeight: 100
            content: Component {
                Item {}
            }
        }
    }

    TestCase {
        id: test

        name: "Window"
        when: windowShown

        property var window: null

        function start() {
            var component = Qt.createComponent("qrc:/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window)
            tryCompare(window.geometryController, "geometryInitialized", true)
            waitForRendering(window.contentItem)
            return window
        }

        // Ends the window as a quit would: the close saves the geometry.
        function stop() {
            if (!window)
                return
            window.close()
            window.destroy()
            window = null
            wait(0)
        }

        function init() {
            testSettings.clear()
            // A consent is stored: its popup stays closed at the start.
            AnalyticsSettings.isAnalyticsEnabled = false
            // Past the first start, whose tour would cover the window.
            testSettings.setValue("tutorialShown", true)
        }

        function cleanup() {
            stop()
            testSettings.clear()
        }

        // Waits for the split view's layout: the pane that does not fill
        // has its preferred width, the two fill the window.
        function settle() {
            var geometry = window.geometryController
            tryVerify(function () {
                if (window.networkPane.width + 7 + window.systemPane.width !== window.width)
                    return false
                return window.systemPane.opened ? window.networkPane.width === geometry.network_preferredWidth
                                                : window.systemPane.width === geometry.system_preferredWidth
            })
            // The panes' opened widths follow one turn later.
            wait(0)
        }

        function test_firstStart() {
            start()
            settle()
            compare(window.visibility, Window.Windowed)
            compare(window.width, 1120)
            compare(window.height, 700)
            // The platform may add its frame to the position.
            fuzzyCompare(window.x, 0, 4)
            fuzzyCompare(window.y, 0, 4)
            compare(window.networkPane.width, 206)
            compare(window.systemPane.width, 907)
            compare(window.title, "Velt Audio Tessel")
            compare(findChild(window.contentItem, "titleLabel").text, "Velt Audio Tessel")
            compare(window.minimumHeight, 565)
        }

        // Each row toggles from the default 1120-wide window; widths are the
        // network pane, the setup pane and the window afterwards.
        function test_paneToggles_data() {
            return [
                { tag: "close network: window kept, setup grows", steps: ["network"],
                  network: [false, 65], system: [true, 1048], width: 1120, min: 65 + 7 + 480, max: 2147483647 },
                { tag: "close setup: network width + 7 + 65", steps: ["system"],
                  network: [true, 206], system: [false, 65], width: 206 + 7 + 65, min: 206 + 7 + 65, max: 2147483647 },
                { tag: "reopen network: setup shrinks back", steps: ["network", "network"],
                  network: [true, 206], system: [true, 907], width: 1120, min: 206 + 7 + 480, max: 2147483647 },
                { tag: "close the only open pane: the other opens", steps: ["system", "network"],
                  network: [false, 65], system: [true, 907], width: 65 + 7 + 907, min: 65 + 7 + 480, max: 2147483647 },
                { tag: "close setup then network and back", steps: ["network", "system"],
                  network: [true, 206], system: [false, 65], width: 206 + 7 + 65, min: 206 + 7 + 65, max: 2147483647 },
            ]
        }

        function test_paneToggles(data) {
            start()
            settle()
            for (var i = 0; i < data.steps.length; ++i) {
                mouseClick(findChild(window.contentItem, data.steps[i] + "Toggle"))
                settle()
            }
            compare(window.networkPane.opened, data.network[0])
            compare(window.networkPane.width, data.network[1])
            compare(window.systemPane.opened, data.system[0])
            compare(window.systemPane.width, data.system[1])
            compare(window.width, data.width)
            compare(window.minimumWidth, data.min)
            compare(window.geometryController.windowMaximumWidth, data.max)
            compare(window.minimizedState, !data.system[0])
            compare(findChild(window.contentItem, "titleLabel").text, data.system[0] ? "Velt Audio Tessel" : "Tessel")
        }

        function test_openingNetworkGrowsTheWindowWhenSetupWouldBeTooNarrow() {
            start()
            settle()
            mouseClick(findChild(window.contentItem, "networkToggle"))
            settle()
            // A narrow window: reopening leaves the setup pane less than 480.
            window.width = 65 + 7 + 500
            settle()
            mouseClick(findChild(window.contentItem, "networkToggle"))
            settle()
            compare(window.networkPane.width, 206)
            compare(window.systemPane.width, 500)
            compare(window.width, 206 + 7 + 500)
        }

        function test_geometryStoredAndRestored() {
            start()
            settle()
            mouseClick(findChild(window.contentItem, "systemToggle"))
            settle()
            window.x = 30
            window.y = 40
            window.height = 600
            settle()
            stop()
            compare(testSettings.value(tag + "/general/visibility"), 2)
            compare(Number(testSettings.value(tag + "/windowed/windowHeight")), 600)
            compare(String(testSettings.value(tag + "/windowed/systemOpened")), "false")
            compare(Number(testSettings.value(tag + "/windowed/x")), 30)
            compare(Number(testSettings.value(tag + "/windowed/y")), 40)

            start()
            settle()
            compare(window.systemPane.opened, false)
            compare(window.width, 206 + 7 + 65)
            compare(window.height, 600)
            compare(window.x, 30)
            compare(window.y, 40)
            compare(findChild(window.contentItem, "titleLabel").text, "Tessel")
        }

        function centred(window) {
            var available = ScreenAvailableGeometry.primaryScreen().availableGeometry
            return Qt.point(available.x + (available.width - 1120) / 2, available.y + (available.height - 700) / 2)
        }

        function test_positionOffEveryScreenGivesCentredDefaults() {
            testSettings.setValue(tag + "/windowed/x", 100000)
            testSettings.setValue(tag + "/windowed/y", 100000)
            testSettings.setValue(tag + "/windowed/windowHeight", 600)
            testSettings.setValue(tag + "/windowed/systemOpened", false)
            start()
            settle()
            compare(window.width, 1120)
            compare(window.height, 700)
            compare(window.systemPane.opened, true)
            var expected = centred(window)
            fuzzyCompare(window.x, expected.x, 4)
            fuzzyCompare(window.y, expected.y, 4)
        }

        function test_geometryOfAnotherVersionIgnored() {
            var other = "window-geometry-settings/0.9.9"
            testSettings.setValue(other + "/windowed/windowHeight", 600)
            testSettings.setValue(other + "/windowed/systemOpened", false)
            testSettings.setValue(other + "/windowed/x", 30)
            start()
            settle()
            compare(window.width, 1120)
            compare(window.height, 700)
            fuzzyCompare(window.x, 0, 4)
            compare(window.systemPane.opened, true)
        }

        function test_popupLargerThanTheWindowResetsIt() {
            start()
            settle()
            mouseClick(findChild(window.contentItem, "systemToggle"))
            settle()
            window.height = 600
            testSettings.setValue(tag + "/windowed/displayName", "kept")
            settle()
            var popup = createTemporaryObject(bigPopupComponent, window.contentItem)
            popup.open()
            settle()
            compare(window.width, 1120)
            compare(window.height, 700)
            compare(window.systemPane.opened, true)
            var expected = centred(window)
            fuzzyCompare(window.x, expected.x, 4)
            fuzzyCompare(window.y, expected.y, 4)
            popup.close()
            tryCompare(popup, "visible", false)
        }

        // The maximized state keeps its own network pane; the setup pane
        // stays open and its toggle hidden.
        function test_maximizedStateStoredApart() {
            start()
            settle()
            mouseClick(findChild(window.contentItem, "systemToggle"))
            settle()
            window.visibility = Window.Maximized
            tryCompare(window, "visibility", Window.Maximized)
            settle()
            compare(window.networkPane.opened, true)
            compare(window.systemPane.opened, true)
            verify(!findChild(window.contentItem, "systemToggle").visible)
            mouseClick(findChild(window.contentItem, "networkToggle"))
            settle()
            stop()
            compare(Number(testSettings.value(tag + "/general/visibility")), Window.Maximized)
            compare(String(testSettings.value(tag + "/maximized/networkOpened")), "false")
            compare(String(testSettings.value(tag + "/windowed/networkOpened")), "true")
            compare(String(testSettings.value(tag + "/windowed/systemOpened")), "false")

            // The offscreen platform does not resize a window shown
            // maximized: only the pane states are checked.
            start()
            tryCompare(window, "visibility", Window.Maximized)
            compare(window.networkPane.opened, false)
            compare(window.systemPane.opened, true)
            compare(window.geometryController.network_preferredWidth, 65)
        }

        // The consent popup opens as soon as it has its parent at the first
        // start: the overlay it is given is already laid out.
        function test_popupOpeningAtTheFirstStartIsCentred() {
            AnalyticsSettings.reset()
            start()
            var consent = findChild(window, "analyticsConsentPopup")
            tryCompare(consent, "opened", true)
            compare(window.width, 1120)
            compare(consent.x, Math.floor((window.overlay.width - consent.width) / 2))
            compare(consent.y, Math.floor((window.overlay.height - consent.height) / 2))
            AnalyticsSettings.isAnalyticsEnabled = false
            consent.close()
            tryCompare(consent, "visible", false)
        }

        function test_overlayKnown() {
            start()
            compare(TSOverlay.overlay, window.overlay)
        }
    }
}
