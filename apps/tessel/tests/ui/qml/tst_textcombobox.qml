import QtQuick 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 400
    height: 400

    ListModel {
        id: rooms

        ListElement { displayRole: "Studio A" }
        ListElement { displayRole: "Studio B" }
        ListElement { displayRole: "Booth" }
    }

    ListModel {
        id: emptyModel
    }

    Component {
        id: comboComponent

        TSTextComboBox {
            x: 10
            y: 10
            width: 150
            height: 25
        }
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "TSTextComboBox"
        when: windowShown

        function test_currentText_data() {
            return [
                { tag: "array", model: ["one", "two", "three"], index: 1, text: "two" },
                { tag: "array, index past the end", model: ["one"], index: 3, text: "" },
                { tag: "empty array", model: [], index: 0, text: "" },
                { tag: "item model", model: rooms, index: 2, text: "Booth" },
                { tag: "item model, index past the end", model: rooms, index: 5, text: "" },
                { tag: "empty item model", model: emptyModel, index: 0, text: "" },
            ]
        }

        function test_currentText(data) {
            var combo = createTemporaryObject(comboComponent, scene, { model: data.model })
            compare(combo.currentIndex, 0)
            combo.currentIndex = data.index
            compare(combo.currentText, data.text)
        }

        // The index arrives with the model at creation, before the row is
        // loaded.
        function test_currentTextOfAnIndexGivenAtCreation() {
            var combo = createTemporaryObject(comboComponent, scene, { model: rooms, currentIndex: 2 })
            compare(combo.currentIndex, 2)
            compare(combo.currentText, "Booth")
        }

        function test_indexWithoutModel() {
            var combo = createTemporaryObject(comboComponent, scene)
            compare(combo.currentIndex, -1)
            compare(combo.currentText, "")
            compare(combo.proxy, null)
            wait(0)
            combo.model = ["a"]
            compare(combo.currentIndex, 0)
            combo.model = null
            compare(combo.currentIndex, -1)
        }

        function test_proxyReadsAndWritesTheCurrentRow() {
            var combo = createTemporaryObject(comboComponent, scene, { model: rooms })
            combo.currentIndex = 1
            tryCompare(combo, "currentText", "Studio B")
            compare(combo.proxy.displayRole, "Studio B")
            combo.proxy.displayRole = "Control room"
            compare(rooms.get(1).displayRole, "Control room")
            tryCompare(combo, "currentText", "Control room")
            rooms.setProperty(1, "displayRole", "Studio B")
            tryCompare(combo, "currentText", "Studio B")
        }

        function test_proxyWithoutACurrentRow_data() {
            return [
                { tag: "empty array", model: [] },
                { tag: "empty item model", model: emptyModel },
            ]
        }

        // With no row to show there is no proxy: a write cannot leave a
        // value behind that no row holds.
        function test_proxyWithoutACurrentRow(data) {
            var combo = createTemporaryObject(comboComponent, scene, { model: data.model })
            compare(combo.currentIndex, 0)
            compare(combo.proxy, null)
            var error = null
            try {
                combo.proxy.displayRole = "Lobby"
            } catch (e) {
                error = e
            }
            verify(error instanceof TypeError)
            compare(combo.count, 0)
            compare(combo.currentText, "")
        }

        // The proxy appears with the first row and goes with the last.
        function test_proxyFollowsRowsComingAndGoing() {
            var combo = createTemporaryObject(comboComponent, scene, { model: emptyModel })
            emptyModel.append({ displayRole: "Lobby" })
            tryCompare(combo, "currentText", "Lobby")
            compare(combo.proxy.displayRole, "Lobby")
            combo.proxy.displayRole = "Hall"
            compare(emptyModel.get(0).displayRole, "Hall")
            tryCompare(combo, "currentText", "Hall")
            emptyModel.clear()
            compare(combo.proxy, null)
            compare(combo.currentText, "")
        }

        function cleanup() {
            emptyModel.clear()
        }

        function test_popupSizeAndChoice_data() {
            return [
                { tag: "array", model: ["one", "two", "three"], height: 65, pick: 2, text: "three" },
                { tag: "item model", model: rooms, height: 65, pick: 1, text: "Studio B" },
                // Only the paddings, and nothing to choose.
                { tag: "empty array", model: [], height: 10, pick: -1, text: "" },
                { tag: "empty item model", model: emptyModel, height: 10, pick: -1, text: "" },
            ]
        }

        function test_popupSizeAndChoice(data) {
            var combo = createTemporaryObject(comboComponent, scene, { model: data.model })
            spy.target = combo
            spy.signalName = "clicked"
            spy.clear()
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            var popup = findChild(combo, "popup")
            compare(popup.width, combo.width)
            compare(popup.height, data.height)
            var list = findChild(combo, "list")
            waitForRendering(list)
            if (data.pick < 0) {
                mouseClick(popup.contentItem.parent, popup.width / 2, popup.height / 2)
                compare(spy.count, 0)
                compare(combo.currentIndex, 0)
                compare(combo.currentText, "")
                verify(combo.opened)
                keyClick(Qt.Key_Escape)
                tryCompare(combo, "opened", false)
                return
            }
            // Rows are 15 pixels high and 5 apart.
            mouseClick(list, 20, data.pick * 20 + 7)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.pick)
            compare(combo.currentIndex, data.pick)
            compare(combo.currentText, data.text)
            tryCompare(combo, "opened", false)
        }

        function test_escapeAndPressOutsideClose() {
            var combo = createTemporaryObject(comboComponent, scene, { model: ["a", "b"] })
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(combo, "opened", false)
            mouseClick(combo)
            tryCompare(combo, "opened", true)
            mouseClick(scene, 350, 350)
            tryCompare(combo, "opened", false)
            compare(combo.currentIndex, 0)
        }

        function test_changingTheGroupLaterIsReported() {
            var group = createTemporaryObject(Qt.createComponent("qrc:/Controls/TSExclusiveGroupCB.qml"), scene)
            var combo = createTemporaryObject(comboComponent, scene, { model: ["a"] })
            wait(0)
            combo.exclusiveGroup = group
            compare(group._items.length, 0)
        }
    }
}
