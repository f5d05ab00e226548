import QtQuick 2.15
import QtTest 1.15
import QtTools 1.0
import CppTypes 1.0

// The main view over the real objects: emulated loudspeakers appear in the
// network pane, become ready, and join the system.
TestCase {
    id: test

    name: "MainView"

    property var window: null

    ListModelTools {
        id: sorted

        model: ExtendedDevicesLists.sorted
    }

    function sections() {
        var found = []
        for (var i = 0; i < sorted.itemsCount; ++i)
            found.push(sorted.getData(i, "listSection"))
        return found.sort().join(",")
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
    }

    function cleanupTestCase() {
        if (window)
            window.destroy()
    }

    function test_emulatedLoudspeakersJoinTheSystem() {
        var uids = testSystem.inject("Wren,Heron")
        compare(uids.length, 2)
        // Listed once ready, as available.
        var available = DevicesListSections.Available
        tryVerify(function () { return sections() === available + "," + available }, 10000)

        PluginsListModel.addItem(uids[0])
        PluginsListModel.addItem(uids[1])
        var inSystem = DevicesListSections.InSystem
        tryVerify(function () { return sections() === inSystem + "," + inSystem }, 10000)
        compare(ExtendedDevicesLists.inSystem.rowCount(), 2)
    }
}
