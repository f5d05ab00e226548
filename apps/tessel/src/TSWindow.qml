import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Controls 1.0
import Global 1.0

// The application's one window, with a title bar of its own. On macOS and
// Windows it draws its own window buttons; elsewhere the system frame
// stays above the drawn title bar.
ApplicationWindow {
    id: root

    property bool minimizedState: false
    readonly property bool isMaximized: visibility === Window.Maximized || visibility === Window.FullScreen
    default property alias content: contentArea.data
    readonly property int resizeBarWidth: 7
    readonly property string fullTitle: "Velt Audio Tessel"
    readonly property string shortTitle: "Tessel"
    readonly property string shownTitle: minimizedState ? shortTitle : fullTitle

    readonly property int intMax: 2147483647
    readonly property bool maximized: isMaximized
    readonly property bool resizeAllowed: !maximized
    readonly property bool osMac: Qt.platform.os === "osx"
    readonly property bool osWin: Qt.platform.os === "windows"
    readonly property bool enableHorizontalResize: {
        var lowest = minimumWidth > 0 ? minimumWidth : 0
        var highest = maximumWidth >= 0 ? maximumWidth : intMax
        return lowest < highest && width >= lowest && width <= highest
    }

    title: fullTitle
    color: "#1C1C1C"
    flags: osMac ? (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowMinMaxButtonsHint | Qt.WindowCloseButtonHint
                    | Qt.WindowSystemMenuHint)
         : osWin ? (Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint)
         : Qt.Window

    // Published once the window is laid out, so that a popup opening as soon
    // as it has its parent (at the first start) is placed in the window's
    // real size.
    function _publishOverlay() {
        if (overlay.width > 0 && overlay.height > 0 && TSOverlay.overlay !== overlay)
            TSOverlay.overlay = overlay
    }

    Component.onCompleted: _publishOverlay()

    Connections {
        target: root.overlay

        function onWidthChanged() { root._publishOverlay() }
        function onHeightChanged() { root._publishOverlay() }
    }

    Rectangle {
        id: titleBar

        objectName: "titleBar"
        width: parent.width
        height: 25
        color: "#1C1C1C"

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#121212"
        }

        MouseArea {
            anchors.fill: parent
            enabled: !(root.osMac && root.visibility === Window.FullScreen)
            onPressed: {
                if (root.visibility === Window.Windowed)
                    root.startSystemMove()
            }
            onDoubleClicked: root.visibility = root.isMaximized ? Window.Windowed : Window.Maximized
        }

        Text {
            id: titleLabel

            objectName: "titleLabel"
            // On Windows the short title centres in the space left of the
            // window buttons.
            x: root.osWin && root.minimizedState
               ? Math.round((winButtons.x - implicitWidth) / 2) + 20
               : Math.round((titleBar.width - implicitWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            text: root.shownTitle
            color: "#C2C4C3"
            font.family: Style.customFont.name
            font.bold: true
            font.pixelSize: 12
        }

        Loader {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            active: root.osMac
            visible: root.visibility !== Window.FullScreen
            sourceComponent: Row {
                spacing: 5

                MacButton {
                    name: "close"
                    onClicked: root.close()
                }
                MacButton {
                    name: "min"
                    enabled: root.visibility !== Window.FullScreen
                    onClicked: root.showMinimized()
                }
                MacButton {
                    name: "max"
                    onClicked: {
                        if (root.visibility === Window.Maximized)
                            root.visibility = Window.FullScreen
                        else if (root.visibility === Window.Windowed)
                            root.visibility = Window.Maximized
                        else
                            root.visibility = Window.Windowed
                    }
                }
            }
        }

        Row {
            id: winButtons

            x: titleBar.width - 25 - width
            visible: root.osWin
            spacing: 5

            Repeater {
                model: root.osWin ? 3 : 0

                delegate: Image {
                    readonly property var icons: [
                        "MinIcon", root.isMaximized ? "RDown" : "MaxIcon", "CloseIcon"
                    ]

                    width: 25
                    height: 25
                    source: "qrc:/Assets/ControlButtons/Win/" + icons[index] + (buttonMouse.containsMouse ? "H" : "") + ".svg"

                    MouseArea {
                        id: buttonMouse

                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            if (index === 0)
                                root.showMinimized()
                            else if (index === 1)
                                root.visibility = root.isMaximized ? Window.Windowed : Window.Maximized
                            else
                                root.close()
                        }
                    }
                }
            }
        }
    }

    Item {
        id: contentArea

        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // Frameless on Windows: resize by the edges.
    Loader {
        anchors.fill: parent
        active: root.osWin && root.resizeAllowed
        sourceComponent: Item {
            ResizeBar { edges: Qt.TopEdge; width: parent.width; height: root.resizeBarWidth }
            ResizeBar { edges: Qt.BottomEdge; y: parent.height - height; width: parent.width; height: root.resizeBarWidth }
            ResizeBar {
                edges: Qt.LeftEdge
                visible: root.enableHorizontalResize
                width: root.resizeBarWidth
                height: parent.height
            }
            ResizeBar {
                edges: Qt.RightEdge
                visible: root.enableHorizontalResize
                x: parent.width - width
                width: root.resizeBarWidth
                height: parent.height
            }
        }
    }

    component ResizeBar: MouseArea {
        property int edges

        cursorShape: edges === Qt.LeftEdge || edges === Qt.RightEdge ? Qt.SizeHorCursor : Qt.SizeVerCursor
        onPressed: Window.window.startSystemResize(edges)
    }

    component MacButton: Image {
        id: macButton

        property string name

        signal clicked

        width: 12
        height: 12
        source: "qrc:/Assets/ControlButtons/Mac/" + name + "-"
                + (macMouse.pressed ? "press" : macMouse.containsMouse ? "hover" : "normal") + ".svg"

        MouseArea {
            id: macMouse

            anchors.fill: parent
            hoverEnabled: true
            onClicked: macButton.clicked()
        }
    }
}
