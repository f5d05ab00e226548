import QtQuick 2.15
import QtQuick.Layouts 1.15
import Controls 1.0
import CppTypes 1.0

// The panel of a loudspeaker whose firmware must be updated first: the
// update's state, and its progress while it runs. The header only shows
// the name; its controls stay disabled.
PluginBase {
    id: root

    property var deviceController
    // Kept for the loader; the panel offers no menu.
    property bool copyAvailable: false
    property bool pasteAvailable: false
    property bool resetAvailable: false

    readonly property var updater: accessor.fwUpdater
    readonly property bool needsUpdate: updater ? updater.needsFwUpdate === true : false
    readonly property int updaterState: updater && updater.state !== undefined ? updater.state : -1
    readonly property real progress: updater && updater.progress !== undefined ? updater.progress : 0
    readonly property bool isInitialized: needsUpdate && page.status === Loader.Ready

    readonly property alias nameField: nameField
    readonly property alias page: page

    signal copyReq
    signal pasteReq
    signal factoryReset

    DeviceControllerQMLAccessor {
        id: accessor

        controller: root.deviceController
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 25
            spacing: 10

            TSButtonIcon {
                Layout.preferredWidth: 25
                Layout.preferredHeight: 25
                enabled: false
                iconSource: "qrc:/Assets/System_Menu_Default.svg"
                inactiveIconSource: "qrc:/Assets/System_Menu_Inactive.svg"
            }

            TSTextField {
                id: nameField

                objectName: "fwNameField"
                Layout.fillWidth: true
                Layout.preferredHeight: 25
                maxLength: 15
                readOnly: true
                text: {
                    var settings = accessor.commonSettings
                    var name = settings ? settings.deviceName : undefined
                    return name !== undefined && name !== null ? String(name) : ""
                }
            }

            TSButtonIcon {
                Layout.preferredWidth: 25
                Layout.preferredHeight: 25
                enabled: false
                iconSource: "qrc:/Assets/MuteIconLight.svg"
                inactiveIconSource: "qrc:/Assets/MuteIconInactive.svg"
            }
        }

        Loader {
            id: page

            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 60
            Layout.rightMargin: 60
            Layout.bottomMargin: 20
            sourceComponent: {
                switch (root.updaterState) {
                case FwUpdaterState.UpdatePending: return pendingPage
                case FwUpdaterState.UpdateInProgress: return progressPage
                case FwUpdaterState.UpdateSuccess: return successPage
                }
                return failedPage
            }
        }
    }

    Component {
        id: pendingPage

        UpdatePage {
            objectName: "fwPendingPage"
            icon: "qrc:/Assets/FwUpdate/WarningIcon.svg"
            heading: "Firmware update required."
            paragraphs: ["A firmware update is required for this device. Please do not disconnect or power off your loudspeakers during the process. It will take approximately 30 seconds."]
        }
    }

    Component {
        id: progressPage

        UpdatePage {
            objectName: "fwProgressPage"
            icon: "qrc:/Assets/FwUpdate/WarningIcon.svg"
            heading: "Firmware update in progress."
            paragraphs: ["Please do not disconnect or power off your loudspeakers"]
            showProgress: true
            progress: root.progress
        }
    }

    Component {
        id: successPage

        UpdatePage {
            objectName: "fwSuccessPage"
            icon: "qrc:/Assets/FwUpdate/SuccessIcon.svg"
            heading: "Firmware update successful."
        }
    }

    Component {
        id: failedPage

        UpdatePage {
            objectName: "fwFailedPage"
            icon: "qrc:/Assets/FwUpdate/FailureIcon.svg"
            heading: "Firmware update failed."
            textPixelSize: 11
            paragraphs: [
                "The firmware update for this device failed, please try again.",
                "If this persists, please restart Tesselle as well as your speakers and try again. You might also want to connect your speakers via ethernet cable.",
                "For reference which updates failed see the <font color=\"#C89E0E\">Network</font> tab."
            ]
        }
    }

    // The icon and heading of a page, its paragraphs under them and,
    // 15 pixels lower, the progress bar.
    component UpdatePage: Column {
        id: updatePage

        property alias icon: iconImage.source
        property alias heading: headingLabel.text
        property var paragraphs: []
        property int textPixelSize: 12
        property bool showProgress: false
        property real progress: 0
        readonly property alias progressBar: progressBar

        spacing: 10

        Row {
            spacing: 10

            Image {
                id: iconImage

                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
            }

            TSLabel {
                id: headingLabel

                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 16
                font.bold: true
            }
        }

        Column {
            width: parent.width
            spacing: 15

            Column {
                width: parent.width
                spacing: 6

                Repeater {
                    model: updatePage.paragraphs

                    TSLabel {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        font.pixelSize: updatePage.textPixelSize
                        text: modelData
                    }
                }
            }

            TSProgressBar {
                id: progressBar

                objectName: "fwProgressBar"
                visible: updatePage.showProgress
                width: parent.width
                height: 8
                progress: updatePage.progress
                progressColor: "#C89E0E"
                backgroundColor: "#5A5A5A"
                radius: 4
            }
        }
    }
}
