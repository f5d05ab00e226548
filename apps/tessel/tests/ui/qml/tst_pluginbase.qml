import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import "qrc:/Widgets/PluginsGrid"

Item {
    id: scene

    width: 500
    height: 500

    PluginBaseNormal {
        id: panel

        x: 10
        y: 10
    }

    SignalSpy {
        id: copySpy

        target: panel
        signalName: "copyReq"
    }

    SignalSpy {
        id: pasteSpy

        target: panel
        signalName: "pasteReq"
    }

    SignalSpy {
        id: resetSpy

        target: panel
        signalName: "factoryReset"
    }

    TestCase {
        name: "PluginBaseNormal"
        when: windowShown

        function init() {
            AudioSystemSettings.mode = 2
            panel.copyAvailable = true
            panel.pasteAvailable = true
            panel.resetAvailable = true
            copySpy.clear()
            pasteSpy.clear()
            resetSpy.clear()
        }

        function cleanup() {
            panel.menu.close()
            tryCompare(panel.menu, "isOpen", false)
        }

        function openMenu() {
            mouseClick(panel.menuButton)
            tryCompare(panel.menu, "opened", true)
            verify(panel.menuButton.triggerState, "the button shows the open menu")
        }

        function test_itemsEnabled_data() {
            return [
                { tag: "Extended, all available", mode: 2, copy: true, paste: true, reset: true,
                  copyEnabled: true, pasteEnabled: true, resetEnabled: true },
                { tag: "Extended, nothing copied", mode: 2, copy: true, paste: false, reset: true,
                  copyEnabled: true, pasteEnabled: false, resetEnabled: true },
                { tag: "Simple", mode: 1, copy: true, paste: true, reset: true,
                  copyEnabled: false, pasteEnabled: false, resetEnabled: true },
                { tag: "SoundID", mode: 3, copy: true, paste: true, reset: true,
                  copyEnabled: false, pasteEnabled: false, resetEnabled: true },
                { tag: "Off", mode: 4, copy: true, paste: true, reset: true,
                  copyEnabled: false, pasteEnabled: false, resetEnabled: true },
                { tag: "not initialised", mode: 2, copy: false, paste: false, reset: false,
                  copyEnabled: false, pasteEnabled: false, resetEnabled: false }
            ]
        }

        function test_itemsEnabled(data) {
            AudioSystemSettings.mode = data.mode
            panel.copyAvailable = data.copy
            panel.pasteAvailable = data.paste
            panel.resetAvailable = data.reset
            compare(panel.copyItem.enabled, data.copyEnabled, "Copy")
            compare(panel.pasteItem.enabled, data.pasteEnabled, "Paste")
            compare(panel.resetItem.enabled, data.resetEnabled, "Factory Reset")
        }

        function test_itemsEmit_data() {
            return [
                { tag: "Copy", item: "copyItem", spy: copySpy },
                { tag: "Paste", item: "pasteItem", spy: pasteSpy },
                { tag: "Factory Reset", item: "resetItem", spy: resetSpy }
            ]
        }

        function test_itemsEmit(data) {
            openMenu()
            mouseClick(panel[data.item])
            compare(data.spy.count, 1)
            var spies = [copySpy, pasteSpy, resetSpy]
            var total = 0
            for (var i = 0; i < spies.length; ++i)
                total += spies[i].count
            compare(total, 1, "only the chosen item answers")
            tryCompare(panel.menu, "visible", false)
        }

        function test_disabledItemDoesNothing() {
            AudioSystemSettings.mode = 1
            openMenu()
            mouseClick(panel.copyItem)
            compare(copySpy.count, 0)
        }

        function test_menuBelowButton() {
            openMenu()
            compare(panel.menu.width, 285)
            compare(panel.menu.y, panel.menuButton.height + 5)
        }

        function test_clickOnButtonClosesOpenMenu() {
            openMenu()
            tryCompare(panel.menu, "isOpen", true)
            mouseClick(panel.menuButton)
            tryCompare(panel.menu, "visible", false)
            wait(50)
            compare(panel.menu.visible, false, "the closing click does not reopen it")
        }

        function test_muteTogglesStatus() {
            panel.muteStatus = false
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, true)
            mouseClick(panel.muteButton)
            compare(panel.muteStatus, false)
        }

        function test_nameField() {
            panel.deviceName = "Left"
            compare(panel.nameField.text, "Left")
            compare(panel.nameField.maxLength, 15)
        }
    }
}
