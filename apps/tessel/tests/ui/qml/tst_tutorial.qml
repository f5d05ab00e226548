import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/"
import "qrc:/Widgets/ApplicationSettings"
import "qrc:/Widgets/Tutorial"

Item {
    id: scene

    width: 1000
    height: 700

    // Stands for the window under the tour.
    MouseArea {
        id: window

        property int clicks: 0

        anchors.fill: parent
        onClicked: ++clicks
    }

    Component {
        id: popupComponent

        TutorialPopup {}
    }

    // The main view's frame with its top bar, as the application starts it.
    Component {
        id: windowComponent

        TSWindow {
            readonly property alias bar: topBar

            width: 1120
            height: 700
            visible: true

            ApplicationSettings {
                id: topBar

                width: parent.width
                height: 45
            }
        }
    }

    Component {
        id: barComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    TestCase {
        id: test

        name: "Tutorial"
        when: windowShown

        readonly property var headings: [
            "Welcome to the Tessel Quick Start Tour!",
            "Physical network setup",
            "The Interface",
            "The Network section",
            "Network actions",
            "The Setup section",
            "The Speaker plug-in",
            "The Menu bar",
            "Wrapping Up"
        ]

        property var popup: null

        // A start of the application against the stored settings as they are.
        function start() {
            popup = createTemporaryObject(popupComponent, scene)
            verify(popup)
            return popup
        }

        function tour() {
            return popup.item
        }

        function child(name) {
            return findChild(popup.contentItem, name)
        }

        function header() {
            return child("pageNumber").text + child("pageCount").text + " " + child("pageHeading").text
        }

        function shown() {
            return String(testSettings.value("tutorialShown")) === "true"
        }

        // The buttons act on the press, before any release; the buttons
        // beside them move when they show or hide.
        function press(name) {
            var button = child(name)
            verify(button.visible, name + " is shown")
            waitForItemPolished(button.parent)
            var at = button.mapToItem(scene, button.width / 2, button.height / 2)
            mousePress(scene, at.x, at.y)
            mouseRelease(scene, at.x, at.y)
        }

        function goTo(page) {
            while (tour().currentIndex + 1 < page)
                press("nextButton")
            compare(tour().currentIndex + 1, page)
        }

        function init() {
            TSOverlay.overlay = Overlay.overlay
            testSettings.clear()
            // A consent is stored: only the tour opens at the first start.
            AnalyticsSettings.isAnalyticsEnabled = false
            window.clicks = 0
        }

        function cleanup() {
            popup = null
        }

        function test_firstStartOpensAtOnceOverTheWindow() {
            start()
            // No turn of the event loop: built and open at once.
            verify(popup.visible)
            verify(popup.modal)
            verify(tour())
            compare(header(), "1/9 " + headings[0])
            compare(popup.x, Math.floor((Overlay.overlay.width - tour().width) / 2))
            compare(popup.y, Math.floor((Overlay.overlay.height - tour().height) / 2))
            compare(tour().width, 745)
            compare(tour().height, 557)
            // Nothing under it can be used.
            mouseClick(scene, 5, 5)
            compare(window.clicks, 0)
        }

        function test_closedOnceStaysClosedAtLaterStarts() {
            start()
            press("skipTourButton")
            tryCompare(popup, "visible", false)
            tryVerify(shown, 2000)

            popup.destroy()
            start()
            wait(50)
            verify(!popup.visible)
            mouseClick(scene, 5, 5)
            compare(window.clicks, 1)

            // Opened by hand it shows the first page, its content built in
            // the background.
            popup.open()
            tryVerify(function () { return tour() !== null })
            tryCompare(popup, "visible", true)
            compare(header(), "1/9 " + headings[0])
            popup.close()
            tryCompare(popup, "visible", false)
            verify(shown())
        }

        function test_pages_data() {
            var rows = []
            for (var page = 1; page <= 9; ++page) {
                rows.push({
                    tag: page + " " + headings[page - 1],
                    page: page,
                    skipTourButton: page < 9,
                    startAgainButton: page === 9,
                    backButton: page > 1,
                    nextButton: page < 9,
                    finishButton: page === 9
                })
            }
            return rows
        }

        function test_pages(data) {
            start()
            goTo(data.page)
            compare(header(), data.page + "/9 " + headings[data.page - 1])
            var buttons = ["skipTourButton", "startAgainButton", "backButton", "nextButton", "finishButton"]
            for (var i = 0; i < buttons.length; ++i)
                compare(child(buttons[i]).visible, data[buttons[i]], buttons[i])
        }

        function test_buttons_data() {
            return [
                { tag: "NEXT goes forward", page: 4, button: "nextButton", to: 5, open: true },
                { tag: "BACK goes back", page: 4, button: "backButton", to: 3, open: true },
                { tag: "BACK from the last page", page: 9, button: "backButton", to: 8, open: true },
                { tag: "START AGAIN goes to page 1 and stays open", page: 9, button: "startAgainButton", to: 1,
                  open: true },
                { tag: "SKIP TOUR closes and returns to page 1", page: 4, button: "skipTourButton", to: 1,
                  open: false },
                { tag: "FINISH closes and returns to page 1", page: 9, button: "finishButton", to: 1, open: false }
            ]
        }

        function test_buttons(data) {
            start()
            goTo(data.page)
            var button = child(data.button)
            waitForItemPolished(button.parent)
            var at = button.mapToItem(scene, button.width / 2, button.height / 2)
            mousePress(scene, at.x, at.y)
            compare(tour().currentIndex + 1, data.to)
            mouseRelease(scene, at.x, at.y)
            if (data.open) {
                verify(popup.visible)
                verify(!shown())
                return
            }
            tryCompare(popup, "visible", false)
            tryVerify(shown, 2000)
            popup.open()
            compare(header(), "1/9 " + headings[0])
        }

        // BACK is filled while the pointer is on it and clear once the
        // pointer has left, also after it hid on the first page and came
        // back.
        function test_backButtonHoverEndsWhenThePointerLeaves_data() {
            return [
                { tag: "stays shown", page: 4 },
                { tag: "hidden on the first page", page: 2 }
            ]
        }

        function test_backButtonHoverEndsWhenThePointerLeaves(data) {
            start()
            goTo(data.page)
            var back = child("backButton")
            waitForItemPolished(back.parent)
            var at = back.mapToItem(scene, back.width / 2, back.height / 2)
            mouseMove(scene, at.x, at.y)
            tryVerify(function () { return back.isHovered })
            mousePress(scene, at.x, at.y)
            mouseRelease(scene, at.x, at.y)
            compare(tour().currentIndex + 1, data.page - 1)
            if (!back.visible) {
                var next = child("nextButton")
                var nextAt = next.mapToItem(scene, next.width / 2, next.height / 2)
                mouseMove(scene, nextAt.x, nextAt.y)
                press("nextButton")
                tryCompare(back, "visible", true)
            }
            mouseMove(scene, 5, 5)
            tryVerify(function () { return !back.isHovered }, 2000, "hover ends")
            verify(Qt.colorEqual(back.fillColor, "transparent"), "fill " + back.fillColor)
        }

        function test_closedFromOutsideKeepsThePage() {
            start()
            goTo(6)
            // As the top bar's tutorial button does.
            popup.visible = false
            tryCompare(popup, "visible", false)
            tryVerify(shown, 2000)
            popup.visible = true
            compare(header(), "6/9 " + headings[5])
        }

        // The top bar holds the tour; its tutorial button shows whether the
        // tour is open and opens it.
        function test_topBarTutorialButton() {
            var bar = createTemporaryObject(barComponent, scene)
            verify(bar)
            popup = bar.tutorialPopup
            verify(popup.visible)
            verify(bar.tutorialButton.triggerState)
            goTo(4)
            // A press beside the tour, on the button, closes it.
            mouseClick(bar.tutorialButton)
            tryCompare(popup, "visible", false)
            verify(!bar.tutorialButton.triggerState)
            tryVerify(shown, 2000)
            mouseClick(bar.tutorialButton)
            tryCompare(popup, "visible", true)
            verify(bar.tutorialButton.triggerState)
            compare(header(), "4/9 " + headings[3])
            // Closed from inside, the button follows.
            press("skipTourButton")
            tryCompare(popup, "visible", false)
            verify(!bar.tutorialButton.triggerState)
        }

        // The window names its overlay only when it completes, after the
        // top bar inside it.
        function test_firstStartInTheWindow() {
            TSOverlay.overlay = null
            var window = createTemporaryObject(windowComponent, null)
            verify(window)
            popup = window.bar.tutorialPopup
            // Once the window has a size and hands out its overlay.
            tryCompare(popup, "visible", true)
            compare(popup.parent, window.overlay)
            compare(header(), "1/9 " + headings[0])
            verify(window.bar.tutorialButton.triggerState)
            tryCompare(popup, "x", Math.floor((1120 - 745) / 2))
            tryCompare(popup, "y", Math.floor((700 - 557) / 2))
        }

        function test_migrationFromTheOlderProductShowsTheTourAgain() {
            // The older product had shown its tour.
            olderSettings.setValue("tutorialShown", true)
            olderSettings.migrate()
            verify(testSettings.contains("tutorialShown"))
            verify(!shown())
            start()
            verify(popup.visible)
            compare(header(), "1/9 " + headings[0])
        }

        function test_supportLinkOpensTheSupportPage() {
            start()
            goTo(9)
            var text = child("supportText")
            // The label inside the text, which knows where its link is.
            var label = null
            for (var i = 0; i < text.children.length; ++i) {
                if (text.children[i].linkAt !== undefined)
                    label = text.children[i]
            }
            verify(label)
            var at = null
            for (var y = 2; y < label.height && !at; y += 3) {
                for (var x = 2; x < label.width && !at; x += 5) {
                    if (label.linkAt(x, y) !== "")
                        at = Qt.point(x, y)
                }
            }
            verify(at, "the link is drawn")
            compare(label.linkAt(at.x, at.y), ShellConstants.supportUrl)
            openedUrls.clear()
            mouseClick(label, at.x, at.y)
            tryCompare(openedUrls, "urls", [ShellConstants.supportUrl])
            verify(popup.visible)
        }

        // Every callout the pages list, in its colour, drawn inside the tour.
        function test_callouts_data() {
            return [
                { tag: "3 The Interface", page: 3, colors: ["orange", "blue", "yellow", "darkGreen"],
                  labels: ["Global Section", "Network Section", "Speaker Section", "Setup Section"] },
                { tag: "4 The Network section", page: 4, colors: ["orange", "blue", "darkGreen"],
                  labels: ["", "", ""] },
                { tag: "5 Network actions", page: 5,
                  colors: ["purple", "orange", "purple", "blue", "darkGreen", "yellow", "red"],
                  labels: ["Discard speaker", "Get Info", "Remove speaker from My Setup", "Network Error",
                           "Add speaker to My Setup", "Name field", "Identify"] },
                { tag: "6 The Setup section", page: 6, colors: ["yellow", "red", "darkGreen", "purple"],
                  labels: ["", "", "", ""] },
                { tag: "7 The Speaker plug-in", page: 7,
                  colors: ["orange", "darkGreen", "red", "blue", "yellow", "darkGreen", "purple"],
                  labels: ["Copy / Paste / Reset Settings", "Speaker Name", "EQ Settings in Backplate or Advanced mode",
                           "Mute / unmute loudspeaker", "Input selector", "Speaker Delay", "Speaker Gain"] },
                { tag: "8 The Menu bar", page: 8, colors: ["yellow", "red", "blue", "purple"],
                  labels: ["The Global Menu hosts file operations and import of SoundID Reference files.",
                           "Show the Quick Start Guide", "Activate Sleep Mode",
                           "Quick-Browser for previously saved files"] }
            ]
        }

        function plain(text) {
            return text.replace(/<br\/>/g, " ").replace(/<[^>]*>/g, "")
        }

        function test_callouts(data) {
            start()
            goTo(data.page)
            var page = tour().page
            waitForRendering(page)
            var highlights = page.highlights
            compare(highlights.count, data.colors.length)
            for (var i = 0; i < data.colors.length; ++i) {
                var callout = highlights.itemAt(i)
                verify(Qt.colorEqual(callout.color, tour()[data.colors[i]]), data.tag + " callout " + i)
                compare(plain(callout.label.text), data.labels[i])
                var inTour = [callout.rectangle, callout.label]
                for (var j = 0; j < inTour.length; ++j) {
                    var item = inTour[j]
                    if (!item.visible)
                        continue
                    var at = item.mapToItem(tour(), 0, 0)
                    verify(at.x >= 0 && at.y >= 0 && at.x + item.width <= tour().width
                           && at.y + item.height <= tour().height, data.tag + " callout " + i + " inside")
                }
                var end = callout.path.mapToItem(tour(), callout.path.end.x, callout.path.end.y)
                verify(end.x > 0 && end.x < tour().width && end.y > 0 && end.y < tour().height)
            }
        }

        // The example the tour's layout is built on: the network section of
        // the window's miniature.
        function test_interfaceNetworkCallout() {
            start()
            goTo(3)
            var callout = tour().page.highlights.itemAt(1)
            compare(Qt.rect(callout.rectangle.x, callout.rectangle.y, callout.rectangle.width,
                            callout.rectangle.height), Qt.rect(222, 115, 101, 220))
            compare(callout.path.start, Qt.point(260, 185))
            compare(callout.path.end, Qt.point(165, 185))
            verify(Qt.colorEqual(callout.color, "#56CCF2"))
        }
    }
}
