import QtQuick 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 400
    height: 200

    DropArea2 {
        id: area

        x: 100
        y: 0
        width: 100
        height: 100
    }

    Rectangle {
        id: source

        width: 10
        height: 10
        Drag.hotSpot.x: 5
        Drag.hotSpot.y: 5
    }

    SignalSpy {
        id: containsSpy

        target: area
        signalName: "containsDragChanged"
    }

    SignalSpy {
        id: enteredSpy

        target: area
        signalName: "entered"
    }

    TestCase {
        name: "DropArea2"
        when: windowShown

        function init() {
            source.Drag.active = false
            source.x = 0
            source.y = 0
            containsSpy.clear()
            enteredSpy.clear()
        }

        function test_restingDragShows() {
            source.x = 140
            source.y = 40
            source.Drag.active = true
            compare(enteredSpy.count, 1)
            compare(area.containsDrag, false)
            tryCompare(area, "containsDrag", true)
            var exited = false
            area.exited.connect(function () { exited = true; compare(area.containsDrag, false) })
            source.x = 300
            tryVerify(function () { return exited })
            compare(area.containsDrag, false)
        }

        function test_passingDragNeverShows() {
            source.x = 140
            source.y = 40
            source.Drag.active = true
            source.x = 300
            compare(enteredSpy.count, 1)
            wait(50)
            compare(containsSpy.count, 0)
            compare(area.containsDrag, false)
        }

        function test_dropEndsTheDrag() {
            source.x = 140
            source.y = 40
            source.Drag.active = true
            tryCompare(area, "containsDrag", true)
            var dropped = false
            area.dropped.connect(function () { dropped = true })
            source.Drag.drop()
            verify(dropped)
            compare(area.containsDrag, false)
        }
    }
}
