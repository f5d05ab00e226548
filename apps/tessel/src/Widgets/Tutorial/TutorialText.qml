import QtQuick 2.15
import Controls 1.0

// A body text of the tour: bold, wrapped, with the tour's fixed line
// height; words in the palette's colours come as rich text.
TSLabel {
    property Tutorial tutorial

    color: tutorial.white
    font.pixelSize: tutorial.fontSize
    font.bold: true
    lineHeightMode: Text.FixedHeight
    lineHeight: tutorial.lineHeightInPixels
    wrapMode: Text.WordWrap
}
