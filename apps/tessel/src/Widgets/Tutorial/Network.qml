import QtQuick 2.15
import Controls 1.0

// The tour's miniature of the network list: a missing pair, the pair of the
// set-up and an available pair.
Rectangle {
    id: root

    property Tutorial tutorial
    property bool showMalfunction: false

    // Where the callouts point, in this item's coordinates.
    readonly property rect missingSection: sectionRect(missingLabel.y)
    readonly property rect inSystemSection: sectionRect(inSystemLabel.y)
    readonly property rect availableSection: sectionRect(availableLabel.y)
    readonly property rect discardIcon: iconRect(missingRow.y, 1)
    readonly property rect infoIcon: iconRect(inSystemRow.y, 0)
    readonly property rect removeIcon: iconRect(inSystemRow.y, 1)
    readonly property rect malfunctionIcon: iconRect(malfunctionRow.y, 0)
    readonly property rect nameField: Qt.rect(rowX + fieldX, inSystemRow.y, fieldWidth, rowHeight)
    readonly property rect identifyIcon: Qt.rect(rowX + fieldX + fieldWidth - 16, inSystemRow.y + 2, 14, 14)
    readonly property rect addIcon: iconRect(availableRow.y, 1)

    readonly property int rowX: 6
    readonly property int rowHeight: 18
    readonly property int fieldX: 12
    readonly property int fieldWidth: 86

    function sectionRect(labelY) {
        return Qt.rect(3, labelY - 4, width - 6, 69)
    }

    function iconRect(rowY, slot) {
        return Qt.rect(rowX + fieldX + fieldWidth + 4 + slot * 19, rowY + 1, 16, 16)
    }

    implicitWidth: 150
    implicitHeight: 310
    color: "transparent"
    radius: 6
    border.width: 1
    border.color: tutorial.gray

    TSLabel {
        x: 10
        y: 10
        text: "Network"
        font.pixelSize: 15
        font.bold: true
    }

    SectionLabel {
        id: missingLabel

        y: 45
        text: "Missing"
        color: root.tutorial.gray
    }

    DeviceRow {
        id: missingRow

        y: 65
        name: "Wren Rear L"
        missing: true
    }

    DeviceRow {
        y: 88
        name: "Wren Rear R"
        missing: true
    }

    SectionLabel {
        id: inSystemLabel

        y: 130
        text: "My Setup"
    }

    DeviceRow {
        id: inSystemRow

        y: 150
        name: "Wren L"
        inSystem: true
    }

    DeviceRow {
        id: malfunctionRow

        y: 173
        name: "Wren R"
        inSystem: true
        malfunction: root.showMalfunction
    }

    SectionLabel {
        id: availableLabel

        y: 215
        text: "Available"
    }

    DeviceRow {
        id: availableRow

        y: 235
        name: "Wren L"
    }

    DeviceRow {
        y: 258
        name: "Wren R"
    }

    component SectionLabel: TSLabel {
        x: 10
        font.pixelSize: 10
        font.bold: true
    }

    // One loudspeaker: missing ones can only be discarded, those of the
    // set-up removed from it, available ones added.
    component DeviceRow: Item {
        id: row

        property string name
        property bool missing: false
        property bool inSystem: false
        property bool malfunction: false

        x: root.rowX
        width: root.width - 2 * root.rowX
        height: root.rowHeight

        Image {
            y: 4
            source: "qrc:/Assets/Tutorial/Network/DeviceArrow.svg"
        }

        TSComponentTemplate {
            x: root.fieldX
            width: root.fieldWidth
            height: root.rowHeight
            dotted: !row.inSystem
            radius: 3
        }

        TSLabel {
            x: root.fieldX + 5
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            color: row.missing ? root.tutorial.gray : root.tutorial.white
            font.pixelSize: 9
            font.bold: true
        }

        Image {
            x: root.fieldX + root.fieldWidth - 16
            y: 2
            visible: !row.missing
            source: "qrc:/Assets/Tutorial/Network/DeviceAvailableIcon.svg"
        }

        Image {
            x: root.fieldX + root.fieldWidth + 4
            y: 1
            visible: !row.missing
            source: row.malfunction ? "qrc:/Assets/Tutorial/Network/DeviceMalfunctionIcon.svg"
                                    : "qrc:/Assets/Tutorial/Network/DeviceInfoIcon.svg"
        }

        Image {
            x: root.fieldX + root.fieldWidth + 4 + 19
            y: 1
            source: row.missing ? "qrc:/Assets/Tutorial/Network/DeviceMissingIcon.svg"
                  : row.inSystem ? "qrc:/Assets/Tutorial/Network/RemoveFromSystemIcon.svg"
                  : "qrc:/Assets/Tutorial/Network/AddToSystemIcon.svg"
        }
    }
}
