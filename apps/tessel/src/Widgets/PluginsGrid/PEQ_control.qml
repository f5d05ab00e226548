import QtQuick 2.15
import Controls 1.0
import QtTools 1.0

// The parametric equaliser of Advanced mode: one column per band of the
// subcontroller's band list, every editor bound both ways to its band.
Item {
    id: root

    // The loudspeaker's mode controller.
    property QtObject soundController: null
    readonly property QtObject subcontroller: soundController ? soundController.advanceSubcontroller : null
    readonly property var bands: subcontroller ? subcontroller.bandsList : null
    // How long a spin box keeps the user's value against outside changes.
    property int loopbackGuardMs: 2000

    readonly property int rowHeight: 25
    readonly property int rowSpacing: 5
    readonly property int buttonHeight: 14
    readonly property int columnWidth: 55

    implicitWidth: bandRow.x + bandRow.width
    implicitHeight: buttonHeight + 4 * (rowHeight + rowSpacing)

    Column {
        id: labels

        x: 18
        y: root.buttonHeight + root.rowSpacing
        spacing: root.rowSpacing

        Repeater {
            model: ["Type", "Freq", "Gain", "Q"]

            delegate: TSLabel {
                width: 30
                height: root.rowHeight
                verticalAlignment: Text.AlignVCenter
                text: modelData
                font.pixelSize: 12
                font.bold: true
                color: "#C3C3C3"
            }
        }
    }

    Row {
        id: bandRow

        x: labels.x + 30 + 5
        spacing: 5

        Repeater {
            id: bandRepeater

            objectName: "bands"
            model: root.bands

            delegate: Item {
                id: band

                // The band's row: its roles, written back through setData.
                readonly property var row: model
                readonly property bool bandEnabled: model.enabledBand === true

                objectName: "band" + index
                width: root.columnWidth
                height: editors.height

                Column {
                    id: editors

                    width: parent.width
                    spacing: root.rowSpacing

                    Image {
                        objectName: "enableButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        height: root.buttonHeight
                        fillMode: Image.PreserveAspectFit
                        source: band.bandEnabled ? "qrc:/Assets/EqBandBtn.svg" : "qrc:/Assets/EqBandDisabledBtn.svg"

                        MouseArea {
                            anchors.fill: parent
                            onClicked: band.row.enabledBand = !band.bandEnabled
                        }
                    }

                    TSEqComboBox {
                        id: typeBox

                        objectName: "type"
                        width: parent.width
                        height: root.rowHeight
                        enabled: band.bandEnabled
                    }

                    TSSpinBox {
                        id: freqBox

                        objectName: "freq"
                        width: parent.width
                        height: root.rowHeight
                        font.pixelSize: 12
                        // Five digits must fit beside the step buttons.
                        font.letterSpacing: -1
                        enabled: band.bandEnabled
                        loopbackGuardMs: root.loopbackGuardMs
                        from: root.subcontroller ? root.subcontroller.minFreq : 0
                        to: root.subcontroller ? root.subcontroller.maxFreq : 0
                        step: 1
                        // Steps follow the subcontroller's logarithmic scale; a
                        // value off the scale (-1) is clamped by the box.
                        incrementHandler: function (current) {
                            return root.subcontroller ? root.subcontroller.incrementFreq(current) : current
                        }
                        decrementHandler: function (current) {
                            return root.subcontroller ? root.subcontroller.decrementFreq(current) : current
                        }
                    }

                    TSSpinBox {
                        id: gainBox

                        objectName: "gain"
                        width: parent.width
                        height: root.rowHeight
                        font.pixelSize: 12
                        enabled: band.bandEnabled && model.gainEnabled === true
                        loopbackGuardMs: root.loopbackGuardMs
                        from: -20
                        to: 6
                        step: 0.1
                    }

                    TSSpinBox {
                        id: qBox

                        objectName: "q"
                        width: parent.width
                        height: root.rowHeight
                        font.pixelSize: 12
                        enabled: band.bandEnabled && model.qEnabled === true
                        loopbackGuardMs: root.loopbackGuardMs
                        from: 0.1
                        to: 20
                        step: 0.1
                    }
                }

                // The band is the source of truth: it is listed first.
                Multibinding {
                    MultibindingItem {
                        object: band.row
                        propertyName: "filterType"
                    }
                    MultibindingItem {
                        object: typeBox
                        propertyName: "currentIndex"
                    }
                }
                Multibinding {
                    MultibindingItem {
                        object: band.row
                        propertyName: "f"
                    }
                    MultibindingItem {
                        object: freqBox
                        propertyName: "value"
                    }
                }
                Multibinding {
                    MultibindingItem {
                        object: band.row
                        propertyName: "gain"
                    }
                    MultibindingItem {
                        object: gainBox
                        propertyName: "value"
                    }
                }
                Multibinding {
                    MultibindingItem {
                        object: band.row
                        propertyName: "q"
                    }
                    MultibindingItem {
                        object: qBox
                        propertyName: "value"
                    }
                }
            }
        }
    }
}
