import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import CppTypes 1.0

// What the application's parts store reaches the next start whole, through
// the start's check of the settings file: the window's geometry, which its
// Settings items keep, and the favourite folders of Qt's own file dialog,
// which keeps them as a list of URLs.
Item {
    id: scene

    readonly property string tag: "window-geometry-settings/" + ProjectBuildInfo.versionMajorStr + "."
                                  + ProjectBuildInfo.versionMinorStr + "." + ProjectBuildInfo.versionPatchStr

    TestCase {
        id: test

        name: "SettingsKept"
        when: windowShown

        property var window: null

        function start() {
            var component = Qt.createComponent("qrc:/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window)
            tryCompare(window.geometryController, "geometryInitialized", true)
            waitForRendering(window.contentItem)
        }

        // Ends the window as a quit would: the close saves the geometry, the
        // dialog its favourites.
        function stop() {
            if (!window)
                return
            window.close()
            window.destroy()
            window = null
            wait(0)
        }

        function settle() {
            tryVerify(function () {
                return window.networkPane.width + 7 + window.systemPane.width === window.width
            })
            wait(0)
        }

        function fileDialog() {
            var dialog = findChild(window.contentItem, "soundIdDialog")
            verify(dialog)
            return dialog.fileDialog
        }

        function init() {
            testSettings.clear()
            AnalyticsSettings.isAnalyticsEnabled = false
            testSettings.setValue("tutorialShown", true)
        }

        function cleanup() {
            stop()
            testSettings.clear()
        }

        function test_everyValueStoredComesBack() {
            start()
            settle()
            window.x = 30
            window.y = 40
            window.height = 600
            settle()
            var folders = ["file:///home/user/profiles", "file:///home/user/other, room"]
            var dialog = fileDialog()
            for (var i = 0; i < folders.length; ++i) {
                dialog.folder = folders[i]
                // As the dialog's own button adds the folder it shows.
                dialog.favoriteFolders.push(dialog.folder)
            }
            stop()
            verify(testSettings.contains("QQControlsFileDialog/favoriteFolders"))
            verify(testSettings.contains(tag + "/windowed/windowHeight"))

            var checked = settingsCheck.rescue()
            compare(checked.lines, [])
            compare(checked.copy, "")
            verify(checked.unchanged)
            compare(checked.files, ["TesselUiTest.ini"])

            start()
            settle()
            compare(window.height, 600)
            compare(window.x, 30)
            compare(window.y, 40)
            var kept = fileDialog().favoriteFolders
            compare(kept.length, folders.length)
            for (var j = 0; j < folders.length; ++j)
                compare(String(kept[j]), folders[j])
        }

        // One favourite is a list of one URL, which QSettings stores whole.
        function test_oneFavouriteComesBack() {
            start()
            var dialog = fileDialog()
            dialog.folder = "file:///home/user/profiles"
            dialog.favoriteFolders.push(dialog.folder)
            stop()

            var checked = settingsCheck.rescue()
            compare(checked.lines, [])
            compare(checked.copy, "")
            verify(checked.unchanged)

            start()
            var kept = fileDialog().favoriteFolders
            compare(kept.length, 1)
            compare(String(kept[0]), "file:///home/user/profiles")
        }
    }
}
