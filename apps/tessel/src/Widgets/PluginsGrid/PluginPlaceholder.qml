import QtQuick 2.15
import Controls 1.0

// An empty cell of the grid: room to drop a panel.
Item {
    implicitWidth: 420
    implicitHeight: 246

    TSComponentTemplate {
        anchors.fill: parent
        borderColor: "#525252"
        radius: 0
        dotted: true
    }
}
