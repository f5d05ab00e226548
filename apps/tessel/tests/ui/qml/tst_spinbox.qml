import QtQuick 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 300
    height: 200

    Component {
        id: spinBoxComponent

        TSSpinBox {
            x: 20
            y: 20
            width: 80
            height: 20
        }
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "TSSpinBox"
        when: windowShown

        function incrementButton(box) {
            return findChild(box, "incrementButton")
        }

        function decrementButton(box) {
            return findChild(box, "decrementButton")
        }

        function test_decimalsFollowTheStep_data() {
            return [
                { tag: "whole step", step: 1, value: 3.4567, expected: 3 },
                { tag: "large step", step: 5, value: 7.5, expected: 8 },
                { tag: "fine step", step: 0.1, value: 3.45678, expected: 3.457 },
            ]
        }

        function test_decimalsFollowTheStep(data) {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 0, to: 100, step: 0.01 })
            box.value = data.value
            box.step = data.step
            compare(box.value, data.expected)
        }

        function test_clampsWhenTheRangeChanges_data() {
            return [
                { tag: "to lowered", from: 0, to: 5, expected: 5 },
                { tag: "from raised", from: 20, to: 100, expected: 20 },
                { tag: "inside", from: 0, to: 50, expected: 10 },
            ]
        }

        function test_clampsWhenTheRangeChanges(data) {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 0, to: 100, value: 10 })
            box.to = data.to
            box.from = data.from
            compare(box.value, data.expected)
        }

        function test_topShowsDecimalsAndDisablesIncrement() {
            var box = createTemporaryObject(spinBoxComponent, scene, {
                from: 0, to: 10, step: 0.1, value: 9.9, alwaysDisplayDecimals: true, decimalsToDisplay: 1, loopbackGuard: false })
            verify(incrementButton(box).enabled)
            mouseClick(incrementButton(box))
            compare(box.value, 10)
            verify(!incrementButton(box).enabled)
            verify(decrementButton(box).enabled)
            compare(textOf(box), "10.0")
            mouseClick(incrementButton(box))
            compare(box.value, 10)
        }

        function textOf(box) {
            return findChild(box, "input").text
        }

        function test_heldDecrementRepeatsAndStopsAtFrom() {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 0, to: 100, value: 6, loopbackGuard: false })
            spy.clear()
            spy.target = box
            spy.signalName = "decremented"
            var button = decrementButton(box)
            mousePress(button)
            compare(box.value, 5)
            tryCompare(box, "value", 0, 5000)
            verify(!button.enabled)
            var steps = spy.count
            wait(box.repeatIntervalMs * 3)
            compare(spy.count, steps)
            mouseRelease(button)
            compare(box.value, 0)
            compare(steps, 6)
        }

        function test_repeatsEvery75Ms() {
            var box = createTemporaryObject(spinBoxComponent, scene)
            compare(box.repeatIntervalMs, 75)
        }

        function test_releaseStopsTheRepeat() {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 0, to: 100, value: 50, loopbackGuard: false })
            var button = incrementButton(box)
            mousePress(button)
            tryVerify(function () { return box.value >= 52 })
            mouseRelease(button)
            var value = box.value
            wait(box.repeatIntervalMs * 3)
            compare(box.value, value)
        }

        // The owner writes the device's value into the box, echoes included.
        function test_outsideChangeDuringTheGuardIgnored() {
            var box = createTemporaryObject(spinBoxComponent, scene, { value: 10, loopbackGuardMs: 300 })
            mouseClick(incrementButton(box))
            compare(box.value, 11)
            // A late echo of the old value.
            box.value = 10
            compare(textOf(box), "11")
            wait(400)
            box.value = 42
            compare(textOf(box), "42")
            mouseClick(incrementButton(box))
            compare(box.value, 43)
        }

        function test_noGuardTakesEveryOutsideChange() {
            var box = createTemporaryObject(spinBoxComponent, scene, { value: 10, loopbackGuard: false })
            mouseClick(incrementButton(box))
            compare(box.value, 11)
            box.value = 10
            compare(textOf(box), "10")
            mouseClick(incrementButton(box))
            compare(box.value, 11)
        }

        function test_guardLastsTwoSecondsByDefault() {
            var box = createTemporaryObject(spinBoxComponent, scene)
            compare(box.loopbackGuardMs, 2000)
        }

        function test_ownerSuppliedHandlers() {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 1, to: 1000, value: 10, loopbackGuard: false })
            box.incrementHandler = function (current, step) { return current * 2 }
            box.decrementHandler = function (current, step) { return current / 4 }
            mouseClick(incrementButton(box))
            compare(box.value, 20)
            mouseClick(decrementButton(box))
            compare(box.value, 5)
            mouseClick(decrementButton(box))
            compare(box.value, 1)
        }

        function test_stepSignalsWithoutIncDec() {
            var box = createTemporaryObject(spinBoxComponent, scene, { value: 10, allowIncDec: false })
            spy.clear()
            spy.target = box
            spy.signalName = "incremented"
            mouseClick(incrementButton(box))
            compare(spy.count, 1)
            compare(box.value, 10)
        }

        function test_typedValueRoundedOnReturnAndEscapeRestores() {
            var box = createTemporaryObject(spinBoxComponent, scene, { from: 0, to: 100, step: 0.5, value: 10, loopbackGuard: false })
            var input = findChild(box, "input")
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_5)
            keyClick(Qt.Key_Period)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_Return)
            compare(box.value, 25.2)
            verify(!input.activeFocus)
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Escape)
            compare(box.value, 25.2)
            compare(input.text, "25.2")
            verify(!input.activeFocus)
        }
    }
}
