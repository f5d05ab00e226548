import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTools 1.0

// A loudspeaker of a kind this application does not know.
Item {
    implicitWidth: 420
    implicitHeight: 246

    Rectangle2 {
        anchors.fill: parent
        anchors.margins: 4
        color: Qt.rgba(0.9, 0.9, 0.9, 0.5)
        borderColor: Qt.rgba(0.5, 0.5, 0.9, 1)
        borderWidth: 3
        dash: [6, 4]
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
    }
}
