import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Controls 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"

// The quick-start tour in the top bar over the real objects, from a first
// start with nothing stored.
Item {
    id: scene

    width: 1000
    height: 700

    Component {
        id: barComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    TestCase {
        name: "TutorialSystem"
        when: windowShown

        function initTestCase() {
            TSOverlay.overlay = scene.Overlay.overlay
        }

        function test_firstStartThenLaterStarts() {
            var bar = createTemporaryObject(barComponent, scene)
            var popup = bar.tutorialPopup
            verify(popup.visible)
            verify(bar.tutorialButton.triggerState)
            var tour = popup.item
            compare(findChild(tour, "pageNumber").text + findChild(tour, "pageCount").text, "1/9")

            // The last page leads to the maker's support page.
            tour.currentIndex = tour.count - 1
            var text = findChild(tour, "supportText")
            verify(ShellConstants.supportUrl.indexOf("https://") === 0, ShellConstants.supportUrl)
            verify(text.text.indexOf("href=\"" + ShellConstants.supportUrl + "\"") >= 0, text.text)

            var finish = findChild(tour, "finishButton")
            waitForItemPolished(finish.parent)
            var at = finish.mapToItem(scene, finish.width / 2, finish.height / 2)
            mousePress(scene, at.x, at.y)
            mouseRelease(scene, at.x, at.y)
            tryCompare(popup, "visible", false)
            // Stored where the application's settings are.
            tryVerify(function () { return String(testSystem.setting("tutorialShown")) === "true" }, 2000)
            bar.destroy()

            bar = createTemporaryObject(barComponent, scene)
            wait(50)
            verify(!bar.tutorialPopup.visible)
            verify(!bar.tutorialButton.triggerState)
        }
    }
}
