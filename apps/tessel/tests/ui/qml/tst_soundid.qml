import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Window 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"
import "qrc:/Widgets/SoundId"

Item {
    id: scene

    readonly property Item windowOverlay: Overlay.overlay

    width: 800
    height: 600

    Component {
        id: dialogComponent

        SoundIdFileDialog {}
    }

    Component {
        id: topBarComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    Component {
        id: plainFileDialog

        FileDialog {}
    }

    Component {
        id: loadNotice

        LoadErrorNotification {}
    }

    Component {
        id: applyNotice

        ApplyErrorNotification {}
    }

    TestCase {
        id: test

        name: "SoundId"
        when: windowShown

        readonly property var twoSpeakers: [
            { displayName: "Wren", uid: "00000000000000000000000000000001" },
            { displayName: "Heron", uid: "00000000000000000000000000000002" }
        ]

        property var dialog: null

        function initTestCase() {
            TSOverlay.overlay = scene.windowOverlay
        }

        function cleanupTestCase() {
            TSOverlay.overlay = null
        }

        function init() {
            SoundIdController.reset()
            SoundIdController.defaultProfilesPath = ""
            SoundIdController.nextChannels = ["Left", "Right"]
            SoundIdController.setDevices(twoSpeakers)
            dialog = createTemporaryObject(dialogComponent, scene)
        }

        // What the user does in the file dialog: one file chosen, accepted.
        // The file's URL.
        function chooseFile(name) {
            var url = "file://" + SoundIdController.makeFile(name)
            dialog.open()
            tryCompare(dialog.fileDialog, "visible", true)
            dialog.fileDialog.clearSelection()
            verify(dialog.fileDialog.addSelection(url))
            dialog.fileDialog.accept()
            tryCompare(dialog.fileDialog, "visible", false)
            // The dialog's own window took the activation; the platform
            // gives it back to the main window.
            scene.Window.window.requestActivate()
            tryCompare(scene.Window.window, "active", true)
            return url
        }

        function loadedPopup(popup) {
            tryCompare(popup, "opened", true)
            tryVerify(function () { return popup.item !== null })
            return popup.item
        }

        function configuration() {
            return loadedPopup(dialog.configurationPopup)
        }

        function rows(content) {
            var result = []
            var repeater = content.channelList.rows
            for (var i = 0; i < repeater.count; ++i)
                result.push(repeater.itemAt(i))
            return result
        }

        function choose(choice, index) {
            // A click before the row is laid out can land beside it.
            waitForRendering(choice)
            mouseClick(choice)
            tryCompare(choice, "opened", true)
            var list = findChild(choice, "list")
            waitForRendering(list)
            // Rows are 15 pixels high and 5 apart.
            mouseClick(list, 20, index * 20 + 7)
            tryCompare(choice, "opened", false)
            compare(choice.currentIndex, index)
        }

        // The visible button labelled text under item.
        function findButton(item, text) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.visible && child.text === text && child.clicked !== undefined)
                    return child
                var found = findButton(child, text)
                if (found)
                    return found
            }
            return null
        }

        function noticeTexts(content) {
            var confirmation = content.confirmation
            return [confirmation.headerText].concat(confirmation.explanationText)
        }

        function test_fileDialogSettings() {
            var files = dialog.fileDialog
            compare(files.nameFilters, ["Velt SoundID files (*.velt)"])
            compare(files.selectExisting, true)
            compare(files.selectMultiple, false)
            compare(files.selectFolder, false)
            compare(files.modality, Qt.WindowModal)
        }

        function test_startFolder_data() {
            return [
                { tag: "export folder", path: "file:///tmp" },
                { tag: "no export folder", path: "" },
            ]
        }

        function test_startFolder(data) {
            SoundIdController.defaultProfilesPath = data.path
            var platformDefault = createTemporaryObject(plainFileDialog, scene).folder
            dialog.open()
            tryCompare(dialog.fileDialog, "visible", true)
            compare(String(dialog.fileDialog.folder), data.path !== "" ? data.path : String(platformDefault))
            // Without one, Qt's own dialog then takes its working folder.
            if (data.path === "")
                tryVerify(function () { return String(dialog.fileDialog.folder) !== "" })
            dialog.fileDialog.reject()
            tryCompare(dialog.fileDialog, "visible", false)
            compare(SoundIdController.parsedPaths.length, 0)
            compare(dialog.configurationPopup.visible, false)
            compare(dialog.loadErrorPopup.visible, false)
        }

        function test_loadResultOpensItsPopup_data() {
            return [
                { tag: "success", result: SoundIdController.Load_Success, popup: "configurationPopup" },
                { tag: "parse failed", result: SoundIdController.Load_ParseFailed, popup: "loadErrorPopup",
                  texts: ["Impossible to upload this file!",
                          "The file you've selected is not a valid SoundID profile."] },
                { tag: "stability check failed", result: SoundIdController.Load_StabilityCheckFailed,
                  popup: "loadErrorPopup",
                  texts: ["Stability check failed!",
                          "The Sonarworks preset could not be applied, as some parameters are out of range. "
                          + "Try setting the lower frequency limit for the correction in SoundID to a higher frequency."] },
            ]
        }

        function test_loadResultOpensItsPopup(data) {
            SoundIdController.loadResult = data.result
            var url = chooseFile("My Room.velt")
            compare(SoundIdController.parsedPaths, [url])
            var popup = dialog[data.popup]
            var content = loadedPopup(popup)
            var others = ["configurationPopup", "loadErrorPopup", "applyErrorPopup"]
            for (var i = 0; i < others.length; ++i)
                compare(dialog[others[i]].visible, others[i] === data.popup, others[i])
            // Centred on the window at whole pixels, over a modal dim.
            compare(popup.x, Math.floor((scene.width - popup.width) / 2))
            compare(popup.y, Math.floor((scene.height - popup.height) / 2))
            verify(popup.modal)
            if (data.texts === undefined)
                return
            compare(popup.width, 350)
            compare(popup.height, 200)
            compare(noticeTexts(content), data.texts)
            mouseClick(findButton(content, "OK"))
            tryCompare(popup, "visible", false)
        }

        function test_noticeTexts_data() {
            return [
                { tag: "load notice, no result", component: loadNotice, texts: ["", ""] },
                { tag: "load notice, success", component: loadNotice, result: SoundIdController.Load_Success,
                  texts: ["", ""], fault: true },
                { tag: "load notice, unknown", component: loadNotice, result: 7, texts: ["", ""], fault: true },
                { tag: "apply notice, no result", component: applyNotice, texts: ["", ""] },
                { tag: "apply notice, profile missing", component: applyNotice,
                  result: SoundIdController.Apply_ProfileMissing,
                  texts: ["Profile missing", "Internal error: cannot apply profile"] },
                { tag: "apply notice, success", component: applyNotice, result: SoundIdController.Apply_Success,
                  texts: ["", ""], fault: true },
            ]
        }

        function test_noticeTexts(data) {
            var properties = data.result === undefined ? {} : { result: data.result }
            testMessages.clear()
            var notice = createTemporaryObject(data.component, scene, properties)
            compare(testMessages.startingWith("Should not get here!"),
                    data.fault ? ["Should not get here!"] : [])
            compare(notice.width, 350)
            compare(notice.height, 200)
            compare(noticeTexts(notice), data.texts)
            compare(notice.confirmation.controlButtons, ["OK"])
        }

        function test_configurationShowsTheProfile() {
            SoundIdController.nextChannels = ["Left", "Centre", "Right"]
            chooseFile("Studio.velt")
            var content = configuration()
            compare(content.width, 430)
            compare(content.height, 228)
            compare(findChild(content, "profileName").text, "Studio")
            compare(findChild(content, "profileName").readOnly, true)
            var channelRows = rows(content)
            compare(channelRows.length, 3)
            var names = channelRows.map(function (row) { return findChild(row, "channelName").text })
            compare(names, ["Left", "Centre", "Right"])
            for (var i = 0; i < channelRows.length; ++i) {
                compare(channelRows[i].choice.currentText, "Not selected")
                compare(channelRows[i].choice.identifyButton.visible, false)
            }
        }

        function test_oneLoudspeakerForOneChannelOnly() {
            SoundIdController.setDevices([twoSpeakers[0]])
            chooseFile("Room.velt")
            var channelRows = rows(configuration())
            var left = channelRows[0].choice
            var right = channelRows[1].choice
            choose(left, 1)
            compare(left.currentText, "Wren")
            compare(SoundIdController.channelUid(0), twoSpeakers[0].uid)
            compare(SoundIdController.channelUid(1), "")
            choose(right, 1)
            compare(right.currentText, "Wren")
            compare(left.currentIndex, 0)
            compare(left.currentText, "Not selected")
            compare(SoundIdController.channelUid(0), "")
            compare(SoundIdController.channelUid(1), twoSpeakers[0].uid)
        }

        function test_choiceIsWrittenWhileOpenOnly() {
            chooseFile("Room.velt")
            var channelRows = rows(configuration())
            choose(channelRows[0].choice, 2)
            compare(SoundIdController.channelUid(0), twoSpeakers[1].uid)
            choose(channelRows[0].choice, 1)
            compare(SoundIdController.channelUid(0), twoSpeakers[0].uid)
            choose(channelRows[1].choice, 2)
            compare(SoundIdController.channelUid(1), twoSpeakers[1].uid)
            mouseClick(dialog.configurationPopup.item.cancelButton)
            tryCompare(dialog.configurationPopup, "visible", false)
            // Closed, the choices no longer reach the channels.
            channelRows[1].choice.currentIndex = 0
            compare(SoundIdController.channelUid(1), twoSpeakers[1].uid)
            // Reopened with the same profile, the list shows its choices
            // again and writes them.
            dialog.configurationPopup.open()
            tryCompare(dialog.configurationPopup, "opened", true)
            compare(SoundIdController.channelUid(0), twoSpeakers[0].uid)
            compare(SoundIdController.channelUid(1), "")
            compare(rows(dialog.configurationPopup.item)[0].choice.currentText, "Wren")
        }

        function test_newProfileStartsUnassigned() {
            chooseFile("Room.velt")
            choose(rows(configuration())[0].choice, 1)
            mouseClick(dialog.configurationPopup.item.cancelButton)
            tryCompare(dialog.configurationPopup, "visible", false)
            SoundIdController.nextChannels = ["Mono"]
            chooseFile("Other.velt")
            var content = configuration()
            compare(findChild(content, "profileName").text, "Other")
            var channelRows = rows(content)
            compare(channelRows.length, 1)
            compare(channelRows[0].choice.currentText, "Not selected")
            // The combobox of the old list has left the group: choosing the
            // same loudspeaker here changes nothing else.
            choose(channelRows[0].choice, 1)
            compare(SoundIdController.channelUid(0), twoSpeakers[0].uid)
        }

        function test_identifyButton() {
            chooseFile("Room.velt")
            var choice = rows(configuration())[0].choice
            var button = choice.identifyButton
            compare(button.visible, false)
            choose(choice, 2)
            compare(button.visible, true)
            compare(button.x + button.width, choice.width - 20)
            compare(String(button.source), "qrc:/Assets/Network_LED.svg")
            mouseClick(button)
            compare(SoundIdController.isIdentification(2), true)
            compare(SoundIdController.isIdentification(1), false)
            tryCompare(button, "source", "qrc:/Assets/Network_LED_active.svg")
            // The loudspeaker ends its identification itself.
            SoundIdController.setIdentification(2, false)
            tryCompare(button, "source", "qrc:/Assets/Network_LED.svg")
            choose(choice, 0)
            compare(button.visible, false)
        }

        function test_cancelClosesWithoutApplying() {
            chooseFile("Room.velt")
            var content = configuration()
            mouseClick(content.cancelButton)
            tryCompare(dialog.configurationPopup, "visible", false)
            compare(SoundIdController.applied.length, 0)
            compare(dialog.applyErrorPopup.visible, false)
        }

        function test_apply_data() {
            return [
                { tag: "success", result: SoundIdController.Apply_Success },
                { tag: "profile missing", result: SoundIdController.Apply_ProfileMissing,
                  texts: ["Profile missing", "Internal error: cannot apply profile"] },
            ]
        }

        function test_apply(data) {
            SoundIdController.applyResult = data.result
            chooseFile("Room.velt")
            var content = configuration()
            choose(rows(content)[1].choice, 2)
            mouseClick(content.applyButton)
            tryCompare(dialog.configurationPopup, "visible", false)
            // A channel left on "Not selected" is applied without a loudspeaker.
            compare(SoundIdController.applied, [["", twoSpeakers[1].uid]])
            if (data.texts === undefined) {
                wait(50)
                compare(dialog.applyErrorPopup.visible, false)
                compare(dialog.loadErrorPopup.visible, false)
                return
            }
            var notice = loadedPopup(dialog.applyErrorPopup)
            compare(noticeTexts(notice), data.texts)
            mouseClick(findButton(notice, "OK"))
            tryCompare(dialog.applyErrorPopup, "visible", false)
        }

        function test_escapeAndPressOutsideCloseNothing_data() {
            return [
                { tag: "configuration", popup: "configurationPopup" },
                { tag: "load notice", load: SoundIdController.Load_ParseFailed, popup: "loadErrorPopup" },
                { tag: "apply notice", apply: SoundIdController.Apply_ProfileMissing, popup: "applyErrorPopup" },
            ]
        }

        function test_escapeAndPressOutsideCloseNothing(data) {
            if (data.load !== undefined)
                SoundIdController.loadResult = data.load
            chooseFile("Room.velt")
            if (data.apply !== undefined) {
                SoundIdController.applyResult = data.apply
                mouseClick(configuration().applyButton)
            }
            var popup = dialog[data.popup]
            loadedPopup(popup)
            keyClick(Qt.Key_Escape)
            mouseClick(scene, 5, 5)
            mouseClick(scene, scene.width - 5, scene.height - 5)
            wait(50)
            compare(popup.visible, true)
        }

        function test_keysScrollTheChannelList() {
            var names = []
            for (var i = 0; i < 8; ++i)
                names.push("Channel " + (i + 1))
            SoundIdController.nextChannels = names
            chooseFile("Surround.velt")
            var content = configuration()
            var list = content.channelList
            // The rows are laid out at the next polish, which a busy machine
            // may leave for later.
            tryVerify(function () { return list.contentHeight > list.height })
            verify(list.ScrollBar.vertical.visible)
            compare(list.contentY, 0)
            // Keys reaching the dialog go to the list.
            dialog.forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryVerify(function () { return list.contentY > 0 })
            var scrolled = list.contentY
            keyClick(Qt.Key_Down)
            tryVerify(function () { return list.contentY > scrolled })
            keyClick(Qt.Key_Up)
            tryCompare(list, "contentY", scrolled)
            // While a choice is open the list holds still.
            var choice = rows(content)[1].choice
            list.contentY = 0
            mouseClick(choice)
            tryCompare(choice, "opened", true)
            compare(list.interactive, false)
            keyClick(Qt.Key_Escape)
            tryCompare(choice, "opened", false)
            compare(list.interactive, true)
            compare(dialog.configurationPopup.visible, true)
        }

        // The top bar's menu entry opens the dialog and its keys reach the
        // channel list.
        function test_topBarHoldsTheDialog() {
            var bar = createTemporaryObject(topBarComponent, scene)
            dialog = bar.soundIdDialog
            var names = []
            for (var i = 0; i < 8; ++i)
                names.push("Channel " + (i + 1))
            SoundIdController.nextChannels = names
            bar.loadSoundIdRequested()
            tryCompare(dialog.fileDialog, "visible", true)
            dialog.fileDialog.reject()
            tryCompare(dialog.fileDialog, "visible", false)
            chooseFile("Surround.velt")
            var list = configuration().channelList
            bar.forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryVerify(function () { return list.contentY > 0 })
        }

        function test_shortListIsCentredWithoutScrollBar() {
            chooseFile("Room.velt")
            var content = configuration()
            var list = content.channelList
            tryCompare(list, "height", 25 + 10 + 25)
            compare(list.ScrollBar.vertical.visible, false)
            var area = list.parent
            compare(list.y, (area.height - list.height) / 2)
        }
    }
}
