import QtQuick 2.15

Item {
    implicitWidth: 100
    implicitHeight: 200

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#1C1C1C" }
            GradientStop { position: 0.85; color: "#1C1C1C" }
            GradientStop { position: 1; color: "#121212" }
        }
    }
}
