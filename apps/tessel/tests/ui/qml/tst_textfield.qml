import QtQuick 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 300
    height: 200

    Component {
        id: fieldComponent

        TSTextField {
            x: 10
            y: 10
            width: 150
            text: "Main"
        }
    }

    SignalSpy {
        id: finished

        signalName: "editingFinished"
    }

    SignalSpy {
        id: canceled

        signalName: "canceledEditing"
    }

    TestCase {
        name: "TSTextField"
        when: windowShown

        function makeField(properties) {
            var field = createTemporaryObject(fieldComponent, scene, properties || {})
            finished.target = field
            canceled.target = field
            finished.clear()
            canceled.clear()
            return field
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_returnAcceptsThenReportsTheFocusLoss_data() {
            return [{ tag: "return", key: Qt.Key_Return }, { tag: "enter", key: Qt.Key_Enter }]
        }

        function test_returnAcceptsThenReportsTheFocusLoss(data) {
            var field = makeField()
            mouseClick(field)
            verify(field.activeFocus)
            compare(field.fieldTextPending, "Main")
            field.selectAll()
            typeText("new")
            compare(field.fieldTextPending, "new")
            keyClick(data.key)
            compare(field.text, "new")
            compare(finished.count, 1)
            compare(finished.signalArguments[0][0], "new")
            verify(!field.activeFocus)
            compare(canceled.count, 1)
        }

        function test_escapeCancels() {
            var field = makeField()
            mouseClick(field)
            field.selectAll()
            typeText("xyz")
            keyClick(Qt.Key_Escape)
            compare(field.text, "Main")
            compare(finished.count, 0)
            compare(canceled.count, 1)
            verify(!field.activeFocus)
            // The editor starts from the text again.
            mouseClick(field)
            compare(field.fieldTextPending, "Main")
        }

        function test_maxLength() {
            var field = makeField({ maxLength: 4 })
            mouseClick(field)
            field.selectAll()
            typeText("abcdefg")
            compare(field.fieldTextPending, "abcd")
        }

        function test_readOnlyTakesNoFocusFromAPress() {
            var field = makeField({ readOnly: true })
            mouseClick(field)
            verify(!field.activeFocus)
        }
    }
}
