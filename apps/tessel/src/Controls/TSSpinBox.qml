import QtQuick 2.15
import QtTools 1.0
import Global 1.0

// A numeric field with step buttons. While the user steps, the device's
// delayed echoes of earlier values must not make the number jump back: with
// loopbackGuard, outside changes are ignored for a while after each change
// made here.
Item {
    id: root

    property real from: 0
    property real to: 100
    property real step: 1
    property real value: 0
    property string suffix
    property alias font: input.font
    property bool allowIncDec: true
    property bool loopbackGuard: true
    property int loopbackGuardMs: 2000
    property int repeatIntervalMs: 75
    property bool alwaysDisplayDecimals: false
    property int decimalsToDisplay: 0
    property var incrementHandler: function (current, step) { return current + step }
    property var decrementHandler: function (current, step) { return current - step }

    readonly property int decimals: decimalsFor(step)
    readonly property bool canIncrement: d.fieldValue < to && validator.isValue(input.text) !== 0
    readonly property bool canDecrement: d.fieldValue > from && validator.isValue(input.text) !== 1

    signal incremented
    signal decremented

    implicitWidth: 54
    implicitHeight: 20

    function decimalsFor(step) {
        return step >= 1 ? 0 : 3
    }

    // Read from the step itself: a handler of stepChanged may run before
    // the decimals binding has caught up.
    function normalized(number) {
        var factor = Math.pow(10, decimalsFor(root.step))
        var rounded = Math.round(number * factor) / factor
        return Math.min(Math.max(rounded, root.from), root.to)
    }

    function increment() {
        d.stepBy(root.incrementHandler, root.incremented)
    }

    function decrement() {
        d.stepBy(root.decrementHandler, root.decremented)
    }

    onFromChanged: d.renormalize()
    onToChanged: d.renormalize()
    onStepChanged: d.renormalize()

    QtObject {
        id: d

        property real fieldValue: 0
        readonly property string shownText: validator.forceFixup(
            root.alwaysDisplayDecimals ? fieldValue.toFixed(root.decimalsToDisplay) : String(fieldValue))

        function renormalize() {
            var number = root.normalized(fieldValue)
            if (number !== fieldValue)
                fieldValue = number
        }

        function stepBy(handler, notify) {
            if (input.activeFocus)
                finishEditing()
            notify()
            if (!root.allowIncDec)
                return
            var number = root.normalized(handler(fieldValue, root.step))
            if (number !== fieldValue)
                fieldValue = number
        }

        function finishEditing() {
            var number = Number(input.text)
            input.focus = false
            if (input.text !== "" && !isNaN(number)) {
                number = root.normalized(number)
                if (number !== fieldValue)
                    fieldValue = number
            }
            input.text = shownText
        }

        function cancelEditing() {
            input.text = shownText
            input.focus = false
        }

        onShownTextChanged: if (!input.activeFocus) input.text = shownText
    }

    Multibinding {
        loopbackGuarded: root.loopbackGuard ? [fieldEndpoint] : []
        loopbackGuardMs: root.loopbackGuardMs

        MultibindingItem {
            object: root
            propertyName: "value"
        }
        MultibindingItem {
            id: fieldEndpoint

            object: d
            propertyName: "fieldValue"
        }
    }

    NumericalValidator {
        id: validator

        top: root.to
        bottom: root.from
        step: root.step
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: "#5A5A5A"
        clip: true

        TextInput {
            id: input

            objectName: "input"

            x: 5
            width: parent.width - x - buttons.width
            anchors.verticalCenter: parent.verticalCenter
            font.family: Style.customFont.name
            font.bold: true
            font.pixelSize: 9
            color: root.enabled ? "#C2C4C3" : "#5A5A5A"
            selectionColor: "#C9C9C9"
            selectedTextColor: "#1C1C1C"
            selectByMouse: true
            validator: validator
            text: d.shownText
            onAccepted: d.finishEditing()
            Keys.onEscapePressed: d.cancelEditing()
            onActiveFocusChanged: if (!activeFocus && text !== d.shownText) d.finishEditing()

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.IBeamCursor
            }
        }

        Text {
            x: input.x + input.contentWidth + 5
            anchors.verticalCenter: parent.verticalCenter
            visible: root.suffix !== ""
            text: root.suffix
            font: input.font
            color: input.color
        }

        Item {
            id: buttons

            anchors.right: parent.right
            width: 17
            height: parent.height

            StepButton {
                id: incrementButton

                objectName: "incrementButton"
                height: buttons.height / 2
                repeatIntervalMs: root.repeatIntervalMs
                enabled: root.enabled && root.canIncrement
                onStep: root.increment()
            }
            StepButton {
                id: decrementButton

                objectName: "decrementButton"
                y: buttons.height / 2
                height: buttons.height / 2
                repeatIntervalMs: root.repeatIntervalMs
                arrowRotation: 180
                enabled: root.enabled && root.canDecrement
                onStep: root.decrement()
            }
        }
    }

    // One step on press, then one every repeat interval while held inside
    // the enabled button.
    component StepButton: Item {
        id: button

        property real arrowRotation: 0
        property int repeatIntervalMs: 75
        readonly property bool held: mouse.pressed && mouse.containsMouse && enabled

        signal step

        width: 17

        Image {
            anchors.centerIn: parent
            rotation: button.arrowRotation
            source: mouse.pressed || !button.enabled ? "qrc:/Assets/Spinbox_Arrow_Off.svg"
                                                     : "qrc:/Assets/Spinbox_Arrow_On.svg"
        }
        MouseArea {
            id: mouse

            anchors.fill: parent
            hoverEnabled: true
            onPressed: button.step()
        }
        Timer {
            interval: button.repeatIntervalMs
            repeat: true
            running: button.held
            onTriggered: button.step()
        }
    }
}
