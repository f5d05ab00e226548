import QtQuick 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 400
    height: 200

    Component {
        id: groupComponent

        TSExclusiveGroupCB {
            neutralIndexes: [0, -1]
        }
    }

    Component {
        id: comboComponent

        TSTextComboBox {
            width: 100
            height: 20
            model: ["Not selected", "Left", "Right", "Sub"]
        }
    }

    TestCase {
        name: "TSExclusiveGroupCB"
        when: windowShown

        function makeGroupOf(count) {
            var group = createTemporaryObject(groupComponent, scene)
            var combos = []
            for (var i = 0; i < count; ++i)
                combos.push(createTemporaryObject(comboComponent, scene, { exclusiveGroup: group, y: i * 30 }))
            return { group: group, combos: combos }
        }

        function test_choosingATakenRowMovesTheOtherToNeutral() {
            var g = makeGroupOf(2)
            g.combos[0].currentIndex = 2
            g.combos[1].currentIndex = 2
            compare(g.combos[0].currentIndex, 0)
            compare(g.combos[1].currentIndex, 2)
        }

        function test_neutralIndexesMayRepeat() {
            var g = makeGroupOf(3)
            g.combos[0].currentIndex = 1
            g.combos[1].currentIndex = -1
            g.combos[2].currentIndex = -1
            compare(g.combos[0].currentIndex, 1)
            compare(g.combos[1].currentIndex, -1)
            compare(g.combos[2].currentIndex, -1)
            g.combos[1].currentIndex = 0
            g.combos[2].currentIndex = 0
            compare(g.combos[1].currentIndex, 0)
            compare(g.combos[2].currentIndex, 0)
        }

        function test_registeringATakenIndexMovesTheNewcomer() {
            var group = createTemporaryObject(groupComponent, scene)
            var first = createTemporaryObject(comboComponent, scene, { currentIndex: 3 })
            var second = createTemporaryObject(comboComponent, scene, { currentIndex: 3 })
            group.registerItem(first)
            group.registerItem(second)
            compare(first.currentIndex, 3)
            compare(second.currentIndex, 0)
        }

        function test_choiceThroughThePopup() {
            var g = makeGroupOf(2)
            g.combos[0].currentIndex = 1
            mouseClick(g.combos[1])
            tryCompare(g.combos[1], "opened", true)
            var list = findChild(g.combos[1], "list")
            waitForRendering(list)
            mouseClick(list, 20, 1 * 20 + 7)
            compare(g.combos[1].currentIndex, 1)
            compare(g.combos[0].currentIndex, 0)
        }

        function test_logLines() {
            var g = makeGroupOf(1)
            ignoreWarning(/^Item already registered! TSTextComboBox.*/)
            g.group.registerItem(g.combos[0])
            compare(g.group._items.length, 1)
            var stranger = createTemporaryObject(comboComponent, scene)
            ignoreWarning("Unexpected, item is not registered!")
            g.group._onIndexChanged(stranger)
        }

        function test_destroyedItemIsForgotten() {
            var g = makeGroupOf(2)
            g.combos[0].currentIndex = 2
            g.combos[0].destroy()
            wait(0)
            g.combos[1].currentIndex = 2
            compare(g.combos[1].currentIndex, 2)
            compare(g.group._items.length, 1)
        }
    }
}
