import QtQuick 2.15
import Controls 1.0

// The panel of a loudspeaker held up by an error; its sign explains more.
PluginMissing {
    id: root

    readonly property alias malfunctionSign: sign

    statusText: "[Malfunction]"

    TSMalfunctionIcon {
        id: sign

        objectName: "malfunctionSign"
        x: 6
        y: 11
        width: 25
        height: 25
        sourceSize: Qt.size(25, 25)
    }
}
