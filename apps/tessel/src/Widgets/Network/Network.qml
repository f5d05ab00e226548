import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0
import CppTypes 1.0
import QtTools 1.0

// Every loudspeaker the application knows, by section; disabled, the pane
// shows only its name and whether a loudspeaker of the system is offline.
Item {
    id: root

    property var devices: ExtendedDevicesLists.sorted
    readonly property alias list: list

    // Firmware updater states as the rows carry them.
    readonly property int fwUpdatePending: 0

    function sectionLabel(section) {
        switch (section) {
        case DevicesListSections.FwUpdateScheduled: return "Update required"
        case DevicesListSections.Missing: return "Missing"
        case DevicesListSections.InSystem: return "My Setup"
        case DevicesListSections.Available: return "Available"
        }
        console.error("Unexpected type!")
        return ""
    }

    ListModelTools {
        id: offline

        model: ExtendedDevicesLists.offlineInSystem
    }

    // Closed look.
    Item {
        id: closedLook

        objectName: "closedLook"
        visible: !root.enabled
        anchors.fill: parent

        Column {
            x: Math.round((parent.width - width) / 2)
            y: 70
            spacing: 50

            Item {
                width: closedLabel.height
                height: closedLabel.width

                TSLabel {
                    id: closedLabel

                    anchors.centerIn: parent
                    rotation: 270
                    text: "Network"
                    color: "#525252"
                    font.pixelSize: 24
                    font.bold: true
                }
            }

            Item {
                width: closedSign.height
                height: closedSign.width
                visible: offline.itemsCount > 0

                TSMalfunctionIcon {
                    id: closedSign

                    objectName: "closedMalfunctionSign"
                    anchors.centerIn: parent
                    rotation: 270
                    clickable: false
                }
            }
        }
    }

    // Open look.
    Item {
        objectName: "openLook"
        visible: root.enabled
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.leftMargin: 25
        anchors.rightMargin: 2
        anchors.bottomMargin: 2

        TSLabel {
            id: heading

            text: "Network"
            font.pixelSize: 24
            font.bold: true
        }

        ListView {
            id: list

            objectName: "networkList"
            anchors.top: heading.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.devices

            section.property: "listSection"
            section.delegate: Item {
                id: header

                objectName: "sectionHeader"
                readonly property int sectionValue: parseInt(section)
                readonly property alias label: headerLabel.text
                readonly property alias updateButton: updateButton

                width: list.width
                height: 60

                TSLabel {
                    id: headerLabel

                    y: 20
                    text: root.sectionLabel(header.sectionValue)
                    color: header.sectionValue === DevicesListSections.Missing ? "#525252" : "#C2C4C3"
                    font.pixelSize: 12
                    font.bold: true
                }

                TSButtonIconText {
                    id: updateButton

                    objectName: "updateButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 55
                    visible: header.sectionValue === DevicesListSections.FwUpdateScheduled
                             && FwUpdateController.updateAvailable && !FwUpdateController.updateInProgress
                    text: "UPDATE"
                    color: "#C89E0E"
                    fontColor: "#C89E0E"
                    fontBold: true
                    iconSource: "qrc:/Assets/FwUpdate/UpdateIcon.svg"
                    onClicked: FwUpdateController.updateScheduledDevices()
                }
            }

            ScrollBar.vertical: ScrollBar {
                id: bar

                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: width / 2
                    color: bar.pressed ? "#C3C3C3" : bar.hovered ? "#626262" : "#525252"
                }
            }

            delegate: Column {
                id: row

                objectName: "networkRow"
                width: list.width

                // The row's roles, also where a nested model would hide them.
                // A loudspeaker that is not reachable has no device: its
                // device's roles are undefined, and read as false or "".
                readonly property var rowModel: model

                readonly property bool available: model.listSection === DevicesListSections.Available
                readonly property bool missing: model.listSection === DevicesListSections.Missing
                readonly property bool inSystem: model.listSection === DevicesListSections.InSystem
                                                 || model.listSection === DevicesListSections.FwUpdateScheduled
                readonly property bool needsUpdate: inSystem && model.needsFwUpdate === true
                readonly property bool updatePending: needsUpdate && model.fwUpdateState === root.fwUpdatePending
                readonly property bool unreachable: model.source === 2
                readonly property bool ready: model.deviceState === DeviceState.IsReady
                readonly property bool showDetails: !missing && model.showInfo === true

                readonly property alias nameField: nameField
                readonly property alias identifyButton: identifyButton
                readonly property alias infoButton: infoButton
                readonly property alias moveButton: moveButton
                readonly property alias removeButton: removeButton
                readonly property alias malfunctionSign: malfunctionSign
                readonly property alias details: details

                spacing: 2

                Item {
                    width: row.width
                    height: 25

                    Image {
                        source: "qrc:/Assets/Network_DeviceArrow.svg"
                        anchors.top: parent.top
                    }

                    TSTextField {
                        id: nameField

                        x: 15
                        width: row.width - 80
                        height: 25
                        maxLength: 15
                        enabled: row.inSystem || (row.available && row.ready)
                        readOnly: row.needsUpdate
                        rightTextMargin: enabled ? identifyButton.width + 10 : 5
                        text: (row.unreachable ? model.displayNameCache : model.displayName) || ""
                        onEditingFinished: {
                            if (row.unreachable)
                                model.displayNameCache = text
                            else
                                model.displayName = text
                        }

                        TSButtonIcon {
                            id: identifyButton

                            objectName: "identifyButton"
                            // The LED icon shows the identification; a fill
                            // of its own would outlast it and hide the icon.
                            enableTrigger: false
                            anchors.right: parent.right
                            width: parent.height
                            height: parent.height
                            visible: row.inSystem || (row.available && row.ready)
                            iconSource: model.isIdentification ? "qrc:/Assets/Network_LED_active.svg"
                                                               : "qrc:/Assets/Network_LED.svg"
                            onClicked: {
                                if (!model.isIdentification)
                                    model.isIdentification = true
                            }
                        }
                    }

                    Row {
                        anchors.right: parent.right
                        spacing: 5

                        TSButtonIcon {
                            id: infoButton

                            objectName: "infoButton"
                            visible: !row.missing
                            enableTrigger: true
                            triggerState: model.showInfo === true
                            iconSource: "qrc:/Assets/Network_InfoIconLight.svg"
                            triggeredIconSource: "qrc:/Assets/Network_InfoIconDark.svg"
                            onTriggered: model.showInfo = triggerState
                        }

                        TSButtonIcon {
                            id: moveButton

                            objectName: "moveButton"
                            enableTrigger: false
                            visible: (row.inSystem && !row.needsUpdate) || row.updatePending
                                     || (row.available && row.ready)
                            iconSource: "qrc:/Assets/Network_ArrowLight.svg"
                            iconRotation: row.available ? 180 : 0
                            onClicked: {
                                if (row.available)
                                    PluginsListModel.addItem(model.uid)
                                else
                                    PluginsListModel.removeItem(model.uid)
                            }
                        }

                        TSButtonIcon {
                            id: removeButton

                            objectName: "removeButton"
                            visible: row.missing
                            iconSource: "qrc:/Assets/Network_Remove.svg"
                            onClicked: PluginsListModel.removeItem(model.uid)
                        }

                        TSMalfunctionIcon {
                            id: malfunctionSign

                            objectName: "malfunctionSign"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: (row.missing && !row.unreachable && !row.ready) || (row.available && !row.ready)
                        }
                    }
                }

                Column {
                    id: details

                    objectName: "details"
                    x: 15
                    spacing: 2
                    visible: row.showDetails

                    Repeater {
                        model: [
                            { caption: "SN:", value: row.rowModel.serialNumber, shown: true },
                            { caption: "IP:", value: row.rowModel.ip, shown: true },
                            { caption: "Model:", value: row.rowModel.deviceModel, shown: true },
                            { caption: "FW:", value: row.rowModel.fwDate, shown: true },
                            { caption: "CN:", value: row.rowModel.canonicalName,
                              shown: ProjectBuildInfo.appBuildType === "Internal" }
                        ]

                        delegate: Row {
                            objectName: "detail"
                            readonly property string caption: modelData.caption
                            readonly property string value: modelData.value || ""

                            visible: modelData.shown
                            spacing: 4

                            TSLabel {
                                text: modelData.caption
                                font.bold: true
                            }

                            TSLabel {
                                text: modelData.value || ""
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }
        }
    }
}
