import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// Save, discard or keep the unsaved changes before quitting. Discarding and
// saving end when the snapshots controller reports the snapshot applied.
Item {
    id: root

    readonly property bool processing: _processing
    property bool _processing: false
    // The signal to emit on the next snapshotApplied, empty when none.
    property string _awaited: ""

    signal cancel
    signal discard
    signal save
    signal saveNew

    function _escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    function discardChanges() {
        AudioSystemController.aboutToShutDown()
        root._processing = true
        // Armed first: the controller may report at once.
        root._awaited = "discard"
        if (SnapshotsController.hasSnapshots)
            SnapshotsController.applyCurrentSnapshot()
        else
            SnapshotsController.applyLastSettings()
    }

    function saveChanges() {
        if (!SnapshotsController.hasSnapshots) {
            console.warn("Saving by overriding is only supported for existing snapshots!")
            root.cancel()
            return
        }
        root._processing = true
        root._awaited = "save"
        SnapshotsController.updateSnapshot()
    }

    implicitWidth: 420
    implicitHeight: 220

    Connections {
        target: SnapshotsController
        enabled: root._awaited !== ""

        // A save that failed must not quit as if it had succeeded.
        function onSaveFailed() {
            if (root._awaited !== "save")
                return
            root._awaited = ""
            root._processing = false
            root.cancel()
        }

        function onSnapshotApplied() {
            var awaited = root._awaited
            root._awaited = ""
            if (awaited === "discard")
                root.discard()
            else
                root.save()
        }
    }

    Column {
        objectName: "question"
        visible: !root._processing
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 15

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/Assets/About/IconWarning.svg"
            }

            TSLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "You have unsaved settings"
                font.pixelSize: 16
                font.bold: true
            }
        }

        TSLabel {
            objectName: "questionText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: SnapshotsController.hasSnapshots
                  ? "Do you want to save the changes to \"%1\"?".arg(root._escaped(SnapshotsController.currentName))
                  : "Do you want to save the changes to your system?"
            font.pixelSize: 11
            font.bold: true
        }

        TSLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "If you do not save the changes, they will be discarded and the speakers will revert to"
                  + " their previous settings. This action cannot be undone."
            font.pixelSize: 11
            font.bold: true
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            DialogButton {
                objectName: "discardButton"
                minimumWidth: 100
                text: "Discard & Quit"
                color: "#EB5757"
                iconSource: "qrc:/Assets/About/IconClose.svg"
                onClicked: root.discardChanges()
            }

            DialogButton {
                objectName: "cancelButton"
                minimumWidth: 60
                text: "Cancel"
                color: "#C2C4C3"
                iconSource: "qrc:/Assets/About/IconCancel.svg"
                onClicked: root.cancel()
            }

            DialogButton {
                objectName: "saveButton"
                minimumWidth: 50
                visible: SnapshotsController.hasSnapshots
                text: "Save"
                color: "#C89E0E"
                iconSource: "qrc:/Assets/About/IconSave.svg"
                onClicked: root.saveChanges()
            }

            DialogButton {
                objectName: "saveNewButton"
                minimumWidth: 70
                text: "Save New"
                color: "#C89E0E"
                iconSource: "qrc:/Assets/About/IconSave.svg"
                onClicked: root.saveNew()
            }
        }
    }

    TSLabel {
        objectName: "processingText"
        visible: root._processing
        anchors.centerIn: parent
        text: "Shut down..."
        font.pixelSize: 16
        font.bold: true
    }

    // As wide as given, or wider where the label would touch the frame.
    component DialogButton: TSButtonIconText {
        property real minimumWidth: 0

        width: Math.max(minimumWidth, contentWidth + 2 * 8)
        height: 25
        fontColor: color
        fontBold: true
    }
}
