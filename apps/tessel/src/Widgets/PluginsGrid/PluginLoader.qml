import QtQuick 2.15
import CppTypes 1.0

// Chooses and loads the panel of a known loudspeaker once it is ready: its
// normal panel, or the firmware-update panel while its firmware must be
// updated first.
Item {
    id: root

    required property var deviceConroller
    property bool copyAvailable: false
    property bool pasteAvailable: false
    property bool resetAvailable: false
    // The panel's own readiness.
    readonly property bool isInitialized: panel.item && panel.item.isInitialized !== undefined
                                          ? panel.item.isInitialized : false
    readonly property alias panel: panel

    // The code name the device catalogue gives a loudspeaker it does not know.
    readonly property string unknownCodename: "Unknown"

    readonly property string panelSource: {
        if (!accessor.hasInstance || accessor.codename === "")
            return ""
        var handler = accessor.stateHandler
        if (!handler || handler.state !== DeviceState.IsReady)
            return ""
        if (accessor.codename === unknownCodename)
            return "PluginUnknown.qml"
        var updater = accessor.fwUpdater
        if (updater && updater.needsFwUpdate === true)
            return "PluginFwUpdate.qml"
        return "PluginNormalDevice.qml"
    }

    signal copyReq
    signal pasteReq

    implicitWidth: 420
    implicitHeight: 246

    DeviceControllerQMLAccessor {
        id: accessor

        controller: root.deviceConroller
    }

    Loader {
        id: panel

        anchors.fill: parent
        source: root.panelSource

        onLoaded: {
            var bind = function (name, value) {
                if (name in item)
                    item[name] = value
            }
            bind("deviceController", Qt.binding(function () { return root.deviceConroller }))
            bind("copyAvailable", Qt.binding(function () { return root.copyAvailable }))
            bind("pasteAvailable", Qt.binding(function () { return root.pasteAvailable }))
            bind("resetAvailable", Qt.binding(function () { return root.resetAvailable }))
            if (item.copyReq)
                item.copyReq.connect(root.copyReq)
            if (item.pasteReq)
                item.pasteReq.connect(root.pasteReq)
            if (item.factoryReset)
                item.factoryReset.connect(root.factoryReset)
        }
    }

    // Without asking: the menu entry is the confirmation.
    function factoryReset() {
        var settings = accessor.commonSettings
        if (settings)
            settings.factoryReset()
    }
}
