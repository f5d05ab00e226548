import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Controls 1.0
import Global 1.0
import CppTypes 1.0
import "qrc:/Widgets/ApplicationSettings"
import "qrc:/Widgets/Network"
import "qrc:/Widgets/PluginsGrid"
import "qrc:/Widgets/Setup"
import "qrc:/Widgets/About"
import "qrc:/Widgets/ForceQuit"
import "qrc:/Widgets/FwUpdate"
import "qrc:/Widgets/SaveOnExit"
import "qrc:/Widgets/SleepState"
import "qrc:/Widgets/SwUpdateAvailable"

TSWindow {
    id: window

    readonly property alias geometryController: geometry
    readonly property alias networkPane: network
    readonly property alias systemPane: system
    readonly property alias applicationSettings: topBar
    // Set once the user chose to quit despite a pending condition: the
    // next close is accepted at once.
    property bool forceQuit: false

    // The first start's size: the window must have one when it is created
    // (X refuses a window of width 0); the geometry controller then applies
    // the stored one.
    width: 1120
    height: 700
    visible: true
    minimumHeight: geometry.windowMinimumHeight
    minimumWidth: geometry.windowMinimumWidth
    maximumWidth: geometry.windowMaximumWidth
    minimizedState: !system.opened

    // Whether the window may close now; when not, opens the popup that
    // tells why. A running firmware update comes first, then settings
    // still being applied, then unsaved changes.
    function mayClose() {
        if (window.forceQuit)
            return true
        if (FwUpdateController.updateInProgress) {
            fwUpdateInProgressPopup.open()
            return false
        }
        if (TSControlsBlocker.busy) {
            forceQuitPopup.open()
            return false
        }
        if (StateChangeTracker.hasStateChanges()) {
            saveOnExitPopup.open()
            return false
        }
        return true
    }

    function quitAnyway() {
        window.forceQuit = true
        window.close()
    }

    function showSwUpdate(info) {
        if (info === undefined || info === null || !info.infoUrl)
            return
        swUpdateAvailablePopup.infoUrl = info.infoUrl
        swUpdateAvailablePopup.open()
    }

    onClosing: function (close) {
        geometry.onWindowAboutToClose()
        close.accepted = window.mayClose()
    }
    Component.onCompleted: {
        geometry.onWindowCompleted()
        window.showSwUpdate(SwUpdateNotifier.updateAvailable)
    }

    Connections {
        target: SwUpdateNotifier

        function onUpdateAvailableChanged(info) {
            window.showSwUpdate(info)
        }
    }

    Connections {
        target: FwUpdateController

        function onUpdateFinished(success) {
            fwUpdateInProgressPopup.close()
            if (!success)
                fwUpdateFailedPopup.open()
        }
    }

    TSWindowGeometryController {
        id: geometry

        window: window
        splitView: split
        network: network
        system: system
    }

    ApplicationSettings {
        id: topBar

        objectName: "applicationSettings"
        width: parent.width
        height: 45
        onCloseApp: window.close()
    }

    Rectangle {
        id: topLine

        anchors.top: topBar.bottom
        width: parent.width
        height: 1
        color: "#121212"
    }

    SplitView {
        id: split

        anchors.top: topLine.bottom
        anchors.bottom: bottomLine.top
        width: parent.width
        orientation: Qt.Horizontal
        // Qt 5.15's SplitView leaves the handles it made behind when it
        // goes; taking its handle away deletes them.
        Component.onDestruction: split.handle = null

        handle: Rectangle {
            implicitWidth: 7
            color: "#1C1C1C"

            Repeater {
                model: 3

                Rectangle {
                    x: index * (parent.width - 1) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 24
                    color: "#5A5A5A"
                }
            }
        }

        Item {
            id: network

            objectName: "network"

            property bool opened: true
            property int openedWidth: geometry.network_openedMinimumWidth

            SplitView.preferredWidth: geometry.busy ? width : geometry.network_preferredWidth
            SplitView.fillWidth: !geometry.busy && !system.opened
            SplitView.minimumWidth: geometry.busy ? undefined
                                  : opened ? geometry.network_openedMinimumWidth : geometry.network_closedWidth
            SplitView.maximumWidth: geometry.busy || opened ? undefined : geometry.network_closedWidth

            // Follows the pane's width one turn later, once the split view
            // has laid it out.
            onWidthChanged: Qt.callLater(function () {
                if (network.opened && !geometry.busy)
                    network.openedWidth = network.width
            })

            TSBackground {
                anchors.top: parent.top
                anchors.bottom: networkStripLine.top
                width: parent.width
                enabled: network.opened
            }

            Network {
                objectName: "networkContent"
                anchors.top: parent.top
                anchors.bottom: networkStripLine.top
                width: parent.width
                enabled: network.opened
            }

            Rectangle {
                id: networkStripLine

                anchors.bottom: networkStrip.top
                width: parent.width
                height: 1
                color: "#121212"
            }

            Rectangle {
                id: networkStrip

                anchors.bottom: parent.bottom
                width: parent.width
                height: 70
                color: "#1C1C1C"

                Image {
                    objectName: "networkStripImage"
                    anchors.centerIn: parent
                    source: network.opened ? "qrc:/Assets/NetworkBotOpenLabel.svg"
                                           : "qrc:/Assets/NetworkBotCloseLabel.svg"

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: aboutPopup.open()
                    }
                }

                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: "#121212"
                }
            }
        }

        Item {
            id: system

            objectName: "system"

            property bool opened: true
            property int openedWidth: 1120 - 206 - 7

            SplitView.preferredWidth: geometry.busy ? undefined : geometry.system_preferredWidth
            SplitView.fillWidth: !geometry.busy && system.opened
            SplitView.minimumWidth: geometry.busy ? undefined
                                  : opened ? geometry.system_openedMinimumWidth : geometry.system_closedWidth
            SplitView.maximumWidth: geometry.busy || opened ? undefined : geometry.system_closedWidth

            onWidthChanged: Qt.callLater(function () {
                if (system.opened && !geometry.busy)
                    system.openedWidth = system.width
            })

            TSBackground {
                anchors.fill: parent
            }

            TSLabel {
                visible: !system.opened
                x: Math.round((parent.width - width) / 2)
                y: 65 + width / 2
                rotation: 270
                text: "Setup"
                color: "#525252"
                font.pixelSize: 24
                font.bold: true
            }

            Column {
                visible: system.opened
                anchors.fill: parent
                anchors.leftMargin: 25

                AudioSystemSettingsView {
                    objectName: "setupBar"
                    width: parent.width
                    height: 100
                }

                PluginsGrid {
                    objectName: "pluginsGrid"
                    width: parent.width - 5
                    height: parent.height - 100
                }
            }
        }
    }

    Rectangle {
        id: bottomLine

        anchors.bottom: bottomBar.top
        width: parent.width
        height: 1
        color: "#121212"
    }

    Rectangle {
        id: bottomBar

        anchors.bottom: parent.bottom
        width: parent.width
        height: 26
        color: "#1C1C1C"

        PaneToggle {
            objectName: "networkToggle"
            x: 20
            opened: network.opened
            onClicked: geometry.onNetworkOpenToggleRequested()
        }

        Rectangle {
            x: network.width - 1
            width: 1
            height: parent.height
            color: "#121212"
        }

        PaneToggle {
            objectName: "systemToggle"
            x: network.width + 20
            visible: !window.isMaximized
            opened: system.opened
            onClicked: geometry.onSystemOpenToggleRequested()
        }
    }

    // The window-wide popups.
    SleepStatePopup {
        id: sleepStatePopup

        objectName: "sleepStatePopup"
    }

    SaveOnExitPopup {
        id: saveOnExitPopup

        objectName: "saveOnExitPopup"
        onCloseAppRequested: window.quitAnyway()
        // Closed first: the editor keeps the focus it is given.
        onSaveNew: {
            saveOnExitPopup.close()
            topBar.openEditor(false)
        }
    }

    AboutPopup {
        id: aboutPopup

        objectName: "aboutPopup"
    }

    ForceQuitPopup {
        id: forceQuitPopup

        objectName: "forceQuitPopup"
        onAppForceQuitRequested: window.quitAnyway()
    }

    FwUpdateInProgressPopup {
        id: fwUpdateInProgressPopup

        objectName: "fwUpdateInProgressPopup"
    }

    FwUpdateFailedPopup {
        id: fwUpdateFailedPopup

        objectName: "fwUpdateFailedPopup"
    }

    SwUpdateAvailablePopup {
        id: swUpdateAvailablePopup

        objectName: "swUpdateAvailablePopup"
    }

    component PaneToggle: Image {
        property bool opened

        signal clicked

        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Assets/MoveBlockArrow.svg"
        rotation: opened ? 0 : 180

        MouseArea {
            anchors.fill: parent
            anchors.margins: -5
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.clicked()
        }
    }
}
