import QtQuick 2.15
import QtTest 1.15
import TestTools 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"

// Set-up names kept by the real snapshots controller, as a file may hold
// them: the top bar's selector shows each as it is and fetches nothing.
Item {
    id: scene

    width: 900
    height: 300

    RequestWatch {
        id: requestWatch
    }

    Component {
        id: barComponent

        ApplicationSettings {
            width: scene.width
            height: 45
        }
    }

    // Fetches its image for certain: once its request has arrived, a view
    // that fetched would have been seen as well.
    Component {
        id: controlComponent

        Text {
            property string path

            textFormat: Text.RichText
            text: "<img src=\"http://127.0.0.1:" + requestWatch.port + path + "\">"
        }
    }

    SignalSpy {
        id: appliedSpy

        target: SnapshotsController
        signalName: "snapshotApplied"
    }

    TestCase {
        name: "OutsideTextsSystem"
        when: windowShown

        property int controls: 0

        function initTestCase() {
            AnalyticsSettings.isAnalyticsEnabled = false
            testSystem.setSetting("tutorialShown", true)
        }

        function cleanup() {
            while (SnapshotsController.hasSnapshots) {
                appliedSpy.clear()
                var last = SnapshotsController.rowCount() === 1
                SnapshotsController.remove()
                if (!last)
                    tryCompare(appliedSpy, "count", 1, 10000)
            }
        }

        function textItems(item) {
            var found = []
            if (item.textFormat !== undefined && typeof item.text === "string")
                found.push(item)
            for (var i = 0; i < item.children.length; ++i)
                found = found.concat(textItems(item.children[i]))
            return found
        }

        function test_storedSetUpName_data() {
            return [
                { tag: "markup", value: "<b>x</b>" },
                { tag: "image", value: "<img src=\"http://127.0.0.1:" + requestWatch.port + "/setup.png\">" },
                { tag: "entity", value: "&amp;" },
                { tag: "line break", value: "first\nsecond" },
                { tag: "300 characters", value: new Array(301).join("W") }
            ]
        }

        function test_storedSetUpName(data) {
            requestWatch.clear()
            SnapshotsController.makeSnapshot(data.value)
            compare(SnapshotsController.currentName, data.value)
            var bar = createTemporaryObject(barComponent, scene)
            tryCompare(bar.selector, "currentText", data.value)
            var popup = findChild(bar.selector, "popup")
            popup.open()
            tryCompare(popup, "opened", true)
            var list = findChild(bar.selector, "list")
            waitForRendering(list)

            var showing = textItems(bar).concat(textItems(list)).filter(function (item) {
                return item.text.indexOf(data.value) >= 0
            })
            // The selector's current text and its row.
            compare(showing.length, 2)
            for (var i = 0; i < showing.length; ++i) {
                compare(showing[i].text, data.value)
                compare(showing[i].textFormat, Text.PlainText)
            }
            popup.close()

            var path = "/control-" + (++controls) + ".png"
            createTemporaryObject(controlComponent, scene, { path: path })
            tryVerify(function () { return requestWatch.paths.indexOf(path) >= 0 })
            compare(requestWatch.paths, [path])
        }
    }
}
