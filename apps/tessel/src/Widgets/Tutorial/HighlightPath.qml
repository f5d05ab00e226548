import QtQuick 2.15
import QtQuick.Shapes 1.15

// A callout's line: a dot at the start, then straight steps, each relative
// to the previous point.
Item {
    id: root

    property point start
    // Steps as {dx, dy}.
    property var deltas: []
    property color color: "#C2C4C3"
    readonly property var points: {
        var result = [Qt.point(start.x, start.y)]
        var x = start.x
        var y = start.y
        for (var i = 0; i < deltas.length; ++i) {
            x += deltas[i].dx
            y += deltas[i].dy
            result.push(Qt.point(x, y))
        }
        return result
    }
    readonly property point end: points[points.length - 1]

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin

            PathPolyline {
                path: root.points
            }
        }
    }

    Rectangle {
        x: root.start.x - radius
        y: root.start.y - radius
        width: 2 * radius
        height: 2 * radius
        radius: 5
        color: root.color
    }
}
