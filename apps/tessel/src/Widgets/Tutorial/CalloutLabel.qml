import QtQuick 2.15

// A callout's label beside the end of its line: `side` tells on which side
// of that point it lies (Qt.AlignLeft, AlignRight, AlignTop, AlignBottom).
TutorialText {
    id: root

    property point anchorPoint
    property int side: Qt.AlignRight

    x: side === Qt.AlignLeft ? Math.round(anchorPoint.x - 6 - width)
     : side === Qt.AlignRight ? Math.round(anchorPoint.x + 6)
     : Math.round(anchorPoint.x - width / 2)
    y: side === Qt.AlignTop ? Math.round(anchorPoint.y - 4 - height)
     : side === Qt.AlignBottom ? Math.round(anchorPoint.y + 4)
     : Math.round(anchorPoint.y - height / 2)
    // Broken only where the text says, so that the label is as wide as its
    // widest line.
    wrapMode: Text.NoWrap
    horizontalAlignment: side === Qt.AlignLeft ? Text.AlignRight
                       : side === Qt.AlignRight ? Text.AlignLeft : Text.AlignHCenter
}
