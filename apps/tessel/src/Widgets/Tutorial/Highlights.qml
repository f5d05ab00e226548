import QtQuick 2.15

// The callouts of a page, in the page's coordinates. Each entry:
// {rectTopLeft, rectSize, pathStart, pathDeltas: [{dx, dy}...], color},
// and optionally the label at the line's end: {label, labelSide} (see
// CalloutLabel, rich text) in the entry's colour or in labelColor.
Item {
    id: root

    property Tutorial tutorial
    property var model: []
    readonly property alias count: repeater.count

    // The drawn callout of an entry: its colour, rectangle, path and label.
    function itemAt(index) {
        return repeater.itemAt(index)
    }

    // An entry from a rectangle, the line's start and steps, its colour
    // and its label.
    function entry(rect, start, deltas, color, label, labelSide, labelColor) {
        return {
            rectTopLeft: Qt.point(rect.x, rect.y),
            rectSize: Qt.size(rect.width, rect.height),
            pathStart: start,
            pathDeltas: deltas,
            color: color,
            label: label === undefined ? "" : label,
            labelSide: labelSide === undefined ? Qt.AlignRight : labelSide,
            labelColor: labelColor === undefined ? color : labelColor
        }
    }

    Repeater {
        id: repeater

        model: root.model

        Item {
            readonly property color color: modelData.color
            readonly property alias rectangle: rectangle
            readonly property alias path: path
            readonly property alias label: label

            objectName: "highlight"
            anchors.fill: parent

            HighlightRectangle {
                id: rectangle

                x: modelData.rectTopLeft.x
                y: modelData.rectTopLeft.y
                width: modelData.rectSize.width
                height: modelData.rectSize.height
                highlightColor: modelData.color
            }

            HighlightPath {
                id: path

                anchors.fill: parent
                start: modelData.pathStart
                deltas: modelData.pathDeltas
                color: modelData.color
            }

            CalloutLabel {
                id: label

                tutorial: root.tutorial
                visible: text !== ""
                anchorPoint: path.end
                side: modelData.labelSide || Qt.AlignRight
                text: modelData.label || ""
                color: modelData.labelColor || modelData.color
            }
        }
    }
}
