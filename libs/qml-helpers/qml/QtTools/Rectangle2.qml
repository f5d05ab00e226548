import QtQuick 2.15

// A rectangle painted on a canvas, for what Rectangle cannot draw: a
// dashed border. dash is a dash pattern (dash and gap lengths, in units of
// the border width) or null for a solid border.
Canvas {
    id: root

    property real radius: 0
    property color color: "white"
    property color borderColor: "black"
    property real borderWidth: 1
    property var dash: null

    onRadiusChanged: requestPaint()
    onColorChanged: requestPaint()
    onBorderColorChanged: requestPaint()
    onBorderWidthChanged: requestPaint()
    onDashChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        // The border lies inside the item: its centre line is inset by
        // half its width.
        var inset = Math.max(borderWidth, 0) / 2
        var w = width - 2 * inset
        var h = height - 2 * inset
        if (w <= 0 || h <= 0)
            return
        var r = Math.max(0, Math.min(radius, w / 2, h / 2))
        ctx.beginPath()
        ctx.roundedRect(inset, inset, w, h, r, r)
        ctx.fillStyle = root.color
        ctx.fill()
        if (borderWidth > 0) {
            ctx.lineWidth = borderWidth
            ctx.strokeStyle = borderColor
            ctx.setLineDash(dash ? dash : [])
            ctx.stroke()
        }
    }
}
