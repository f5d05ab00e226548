import QtQuick 2.15
import Controls 1.0

// The four back-panel tone bands of Backplate mode: one column of choices
// per band, each drawn as its curve behind the check boxes.
Item {
    id: root

    // The loudspeaker's mode controller.
    property QtObject soundController: null
    readonly property QtObject subcontroller: soundController ? soundController.bpSubcontroller : null

    implicitWidth: 384
    implicitHeight: 99

    BandColumn {
        objectName: "bass"
        x: 0
        width: 65
        band: "bass"
        label: "Bass"
        curveName: "Bass"
        choices: [2, 0, -2, -4]
        curveWidth: 73
    }
    BandColumn {
        objectName: "desk"
        x: 77
        width: 107
        band: "desk"
        label: "Desk"
        curveName: "Desk"
        choices: [0, -2, -4]
        curveWidth: 107
        centred: true
    }
    // Overlaps the desk column by 3 pixels: the two bell curves meet.
    BandColumn {
        objectName: "presence"
        x: 77 + 107 - 3
        width: 100
        band: "presence"
        label: "Presence"
        curveName: "Pres"
        choices: [2, 0, -2]
        curveWidth: 107
        centred: true
    }
    BandColumn {
        objectName: "treble"
        x: root.implicitWidth - 80
        width: 80
        band: "treble"
        label: "Treble"
        curveName: "Treble"
        choices: [2, 0, -2]
        curveWidth: 73
        alignRight: true
    }

    // One band: a check box per choice, 22 pixels (one 2 dB step) apart,
    // the 0 dB rows of all bands level with each other. A choice's curve
    // reaches from the 0 dB row to the row of its box.
    component BandColumn: Item {
        id: column

        property string band
        property string label
        property string curveName
        property var choices: []
        property int curveWidth: 73
        property bool centred: false
        property bool alignRight: false

        readonly property int rowPitch: 22
        readonly property int boxSize: 14
        readonly property var value: root.subcontroller ? root.subcontroller[band] : undefined
        // Bands without a +2 dB choice start one row lower.
        readonly property int firstRow: choices.length > 0 && choices[0] === 0 ? 1 : 0
        readonly property real curveX: centred ? (width - curveWidth) / 2
                                               : alignRight ? width - curveWidth : 0
        readonly property real boxX: centred ? (width - boxSize) / 2 : alignRight ? width - boxSize : 0

        function rowY(index) {
            return (firstRow + index) * rowPitch
        }

        function zeroY() {
            return rowPitch + boxSize / 2
        }

        function choose(choice) {
            if (!root.subcontroller || column.value === choice)
                return
            root.subcontroller[band] = choice
        }

        function choiceName(choice) {
            return choice > 0 ? "+" + choice : String(choice)
        }

        height: root.implicitHeight

        // Unchosen curves first: the chosen one is drawn above them.
        Repeater {
            model: column.choices

            delegate: Item {
                readonly property int choice: modelData
                readonly property bool chosen: column.value === choice

                z: chosen ? 1 : 0
                x: column.curveX
                width: column.curveWidth
                height: column.height

                Rectangle {
                    objectName: parent.choice === 0 ? "zeroLine" : ""
                    visible: parent.choice === 0
                    y: column.zeroY()
                    width: parent.width
                    height: 1
                    color: parent.chosen ? "#C89E0E" : "#5E5E5E"
                }
                Image {
                    objectName: parent.choice !== 0 ? "curve" + column.choiceName(parent.choice) : ""
                    visible: parent.choice !== 0
                    y: parent.choice > 0 ? column.rowY(index) + column.boxSize / 2 : column.zeroY()
                    width: column.curveWidth
                    height: Math.abs(parent.choice) / 2 * column.rowPitch
                    source: parent.choice === 0 ? ""
                          : "qrc:/Assets/BaseEqLines/" + column.curveName + column.choiceName(parent.choice)
                            + (parent.chosen ? "_gold.svg" : "_grey.svg")
                }
            }
        }

        Repeater {
            model: column.choices

            delegate: TSCheckBox {
                objectName: "box" + column.choiceName(modelData)
                z: 2
                x: column.boxX
                y: column.rowY(index)
                width: column.boxSize
                height: column.boxSize
                trigger: column.value === modelData
                onClicked: column.choose(modelData)
            }
        }

        TSLabel {
            objectName: "label"
            z: 2
            y: 4 * column.rowPitch - column.rowPitch + column.boxSize + 4
            width: column.width
            height: 15
            horizontalAlignment: column.centred ? Text.AlignHCenter
                               : column.alignRight ? Text.AlignRight : Text.AlignLeft
            text: column.label
            font.pixelSize: 12
            font.bold: true
            color: "#C3C3C3"
        }
    }
}
