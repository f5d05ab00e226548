import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Controls 1.0

Item {
    id: scene

    width: 600
    height: 400

    TSContextMenu {
        id: menu

        TSContextMenuItem { leftText: "Save"; rightText: " Setup" }
        TSContextMenuItem { leftText: "Delete"; rightText: " current Setup with a longer text" }
    }

    Component {
        id: lazyComponent

        TSLazyPopup {
            width: 100
            height: 50
            content: Component {
                Rectangle { objectName: "content"; color: "red" }
            }
        }
    }

    SignalSpy {
        id: loadedSpy

        signalName: "loaded"
    }

    TestCase {
        name: "Popups"
        when: windowShown

        function test_contextMenuIsOpenLags200Ms() {
            menu.open()
            verify(menu.visible)
            compare(menu.isOpen, false)
            wait(100)
            compare(menu.isOpen, false)
            tryCompare(menu, "isOpen", true, 1000)
            menu.close()
            tryCompare(menu, "visible", false)
            compare(menu.isOpen, true)
            tryCompare(menu, "isOpen", false, 1000)
        }

        function test_contextMenuSizesToItsItems() {
            menu.open()
            tryVerify(function () { return menu.implicitWidth !== 220 + 10 })
            var widest = Math.max(menu.itemAt(0).implicitWidth, menu.itemAt(1).implicitWidth)
            compare(menu.implicitWidth, widest + 10)
            compare(menu.implicitHeight, menu.itemAt(0).implicitHeight + menu.itemAt(1).implicitHeight
                    + menu.spacing + 10)
            menu.close()
        }

        function test_lazyPopupLoadsOnOpenAndIsListedWhileOpen() {
            var first = createTemporaryObject(lazyComponent, scene)
            var second = createTemporaryObject(lazyComponent, scene)
            loadedSpy.target = first
            loadedSpy.clear()
            compare(first.item, null)
            compare(TSLazyPopupNotifier.openedPopups().length, 0)
            first.open()
            compare(loadedSpy.count, 1)
            verify(first.item)
            compare(first.status, Loader.Ready)
            second.open()
            compare(TSLazyPopupNotifier.openedPopups(), [first, second])
            first.close()
            tryCompare(first, "visible", false)
            compare(TSLazyPopupNotifier.openedPopups(), [second])
            // Closing what is not open changes nothing.
            TSLazyPopupNotifier.notifyClosed(first)
            compare(TSLazyPopupNotifier.openedPopups(), [second])
            second.close()
            tryCompare(second, "visible", false)
            compare(TSLazyPopupNotifier.openedPopups().length, 0)
        }

        function test_overlayCentresOnWholePixels() {
            compare(TSOverlay.centeredX(100), 0)
            TSOverlay.overlay = scene
            compare(TSOverlay.centeredX(101), 249)
            compare(TSOverlay.centeredY(51), 174)
            TSOverlay.overlay = null
        }
    }
}
