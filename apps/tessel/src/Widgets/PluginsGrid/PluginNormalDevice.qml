import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0
import QtTools 1.0

// The panel of a ready loudspeaker: the body of its adaptation mode between
// the header and the controls every mode shares (input, delay, level).
// Every control is bound both ways to the loudspeaker's controllers.
PluginBaseNormal {
    id: root

    // The cell's device controller (a DeviceControllerWPtr).
    property var deviceController: null
    // The loudspeaker's objects; a test may hand stand-ins.
    property QtObject soundController: accessor.soundController
    property QtObject commonSettings: accessor.commonSettings
    // How long a spin box keeps the user's value against outside changes.
    property int loopbackGuardMs: 2000

    readonly property bool isInitialized: body.status === Loader.Ready && body.item !== null
    readonly property alias body: body
    readonly property alias inputBox: inputBox
    readonly property alias delayBox: delayBox
    readonly property alias levelBox: levelBox
    readonly property alias levelLabel: levelLabel

    readonly property var inputNames: {
        var serial = commonSettings ? commonSettings.serialNumber : undefined
        // Models beginning with "G" have digital inputs.
        if (typeof serial === "string" && serial.charAt(0) === "G")
            return ["XLR", "RCA", "AES3 L", "AES3 R", "AES3 \u2211"]
        return ["XLR", "RCA"]
    }

    // The loudspeaker's modes are numbered as the system's.
    function bodyFor(mode) {
        switch (mode) {
        case modeSimple: return "BPEQ_control.qml"
        case modeExtended: return "PEQ_control.qml"
        case modeSoundId: return "SoundID_control.qml"
        case modeOff: return "OFF_control.qml"
        }
        return ""
    }

    // A new list resets the combobox's index: the binding is held meanwhile
    // and then takes the loudspeaker's input again.
    function updateInputs() {
        inputBinding.running = false
        inputBox.model = inputNames
        inputBinding.running = true
    }

    onInputNamesChanged: updateInputs()
    Component.onCompleted: updateInputs()

    DeviceControllerQMLAccessor {
        id: accessor

        controller: root.deviceController
    }

    // Between the header and the bottom row, centred.
    Item {
        id: bodyArea

        // The header: 11 pixels from the top, 25 high.
        y: 11 + 25
        width: root.width
        height: bottomRow.y - y

        Column {
            anchors.centerIn: parent

            // While no body is loaded it sits lower, out of sight.
            Item {
                width: 1
                height: root.isInitialized ? 0 : 100
            }
            Loader {
                id: body

                objectName: "body"
                visible: root.isInitialized
                source: root.soundController ? root.bodyFor(root.soundController.mode) : ""
                onLoaded: {
                    item.soundController = Qt.binding(function () { return root.soundController })
                    if (item.hasOwnProperty("loopbackGuardMs"))
                        item.loopbackGuardMs = Qt.binding(function () { return root.loopbackGuardMs })
                }
            }
        }
    }

    Row {
        id: bottomRow

        x: 14
        y: root.height - 14 - height
        height: 25
        spacing: 5

        ControlLabel {
            width: 31
            text: "Input"
        }
        TSTextComboBox {
            id: inputBox

            objectName: "inputBox"
            width: 80
            height: 25
            textPixelSize: 12
        }
        Item {
            width: 10
            height: 1
        }
        ControlLabel {
            width: 34
            text: "Delay"
        }
        TSSpinBox {
            id: delayBox

            objectName: "delayBox"
            width: 80
            height: 25
            font.pixelSize: 12
            from: 0.0
            to: 10.0
            step: 0.1
            alwaysDisplayDecimals: true
            decimalsToDisplay: 1
            suffix: "ms"
            loopbackGuardMs: root.loopbackGuardMs
        }
        Item {
            width: 10
            height: 1
            visible: levelLabel.visible
        }
        ControlLabel {
            id: levelLabel

            objectName: "levelLabel"
            width: 33
            text: "Level"
            // Not offered in Backplate mode.
            visible: root.mode !== root.modeSimple
        }
        TSSpinBox {
            id: levelBox

            objectName: "levelBox"
            width: 80
            height: 25
            visible: levelLabel.visible
            font.pixelSize: 12
            from: -60
            to: 12
            step: 0.1
            alwaysDisplayDecimals: true
            decimalsToDisplay: 1
            suffix: "dB"
            loopbackGuardMs: root.loopbackGuardMs
        }
    }

    // The loudspeaker's side is listed first: it is the source of truth.
    Multibinding {
        MultibindingItem {
            object: root.commonSettings
            propertyName: "deviceName"
        }
        MultibindingItem {
            object: root
            propertyName: "deviceName"
        }
    }
    Multibinding {
        MultibindingItem {
            object: root.soundController
            propertyName: "mute"
        }
        MultibindingItem {
            object: root
            propertyName: "muteStatus"
        }
    }
    Multibinding {
        id: inputBinding

        MultibindingItem {
            object: root.soundController
            propertyName: "input"
        }
        MultibindingItem {
            object: inputBox
            propertyName: "currentIndex"
        }
    }
    Multibinding {
        MultibindingItem {
            object: root.soundController
            propertyName: "delay"
        }
        MultibindingItem {
            object: delayBox
            propertyName: "value"
        }
    }
    Multibinding {
        MultibindingItem {
            object: root.soundController
            propertyName: "gain"
        }
        MultibindingItem {
            object: levelBox
            propertyName: "value"
        }
    }

    component ControlLabel: TSLabel {
        height: 15
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        font.bold: true
        color: "#C3C3C3"
    }
}
