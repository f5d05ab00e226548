import QtQuick 2.15
import Controls 1.0
import CppTypes 1.0

// The frame of every panel on the grid; dashed while its loudspeaker is
// missing.
Item {
    id: root

    property bool isMissing: false
    // The system's adaptation mode, as the panels' menus and bodies need it.
    property int mode: AudioSystemSettings.mode

    // Adaptation modes as the system settings carry them.
    readonly property int modeInvalid: 0
    readonly property int modeSimple: 1
    readonly property int modeExtended: 2
    readonly property int modeSoundId: 3
    readonly property int modeOff: 4

    implicitWidth: 420
    implicitHeight: 246

    TSComponentTemplate {
        anchors.fill: parent
        borderColor: "#525252"
        radius: 4
        dotted: root.isMissing
    }
}
