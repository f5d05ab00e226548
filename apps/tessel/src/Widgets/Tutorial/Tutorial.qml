import QtQuick 2.15
import Controls 1.0

// The quick-start tour: nine pages, each a short text over a miniature of
// one part of the window, with coloured callouts on its elements.
Rectangle {
    id: root

    // Palette and layout shared with the pages.
    readonly property color green: "#6FCF97"
    readonly property color darkGreen: "#219653"
    readonly property color red: "#EB5757"
    readonly property color blue: "#56CCF2"
    readonly property color yellow: "#F2C94C"
    readonly property color orange: "#F2994A"
    readonly property color gold: "#C89E0E"
    readonly property color purple: "#BB6BD9"
    readonly property color white: "#C2C4C3"
    readonly property color lightGray: "#C2C4C3"
    readonly property color gray: "#5A5A5A"
    readonly property color background: "#1C1C1C"
    readonly property int buttonMargin: 155
    readonly property int fontSize: 12
    readonly property real lineHeightInPixels: 15

    readonly property var pages: [
        { heading: "Welcome to the Tessel Quick Start Tour!", source: "Tutorial01Welcome.qml" },
        { heading: "Physical network setup", source: "Tutorial02PhysicalNetworkSetup.qml" },
        { heading: "The Interface", source: "Tutorial03TheInterface.qml" },
        { heading: "The Network section", source: "Tutorial04TheNetworkSection.qml" },
        { heading: "Network actions", source: "Tutorial05NetworkActions.qml" },
        { heading: "The Setup section", source: "Tutorial06TheSetupSection.qml" },
        { heading: "The Speaker plug-in", source: "Tutorial07TheSpeakerPlugin.qml" },
        { heading: "The Menu bar", source: "Tutorial08TheMenuBar.qml" },
        { heading: "Wrapping Up", source: "Tutorial09WrappingUp.qml" }
    ]
    readonly property int count: pages.length
    property int currentIndex: 0
    readonly property bool lastPage: currentIndex === count - 1
    readonly property string heading: pages[currentIndex].heading
    readonly property Item page: pageLoader.item

    signal closeRequested

    // Back to the first page.
    function reset() {
        root.currentIndex = 0
    }

    // A text in one of the palette's colours, for the pages' rich texts.
    function colored(text, color) {
        return "<font color=\"" + color + "\">" + text + "</font>"
    }

    function _pageNumberText(index) {
        var text = String(index + 1)
        var digits = String(root.count).length
        while (text.length < digits)
            text = "0" + text
        return text
    }

    implicitWidth: 745
    implicitHeight: 557
    color: background
    radius: 4
    border.width: 1
    border.color: green

    Row {
        id: header

        x: root.buttonMargin
        y: 35

        TSLabel {
            objectName: "pageNumber"
            text: root._pageNumberText(root.currentIndex)
            color: root.green
            font.pixelSize: 16
            font.bold: true
        }

        TSLabel {
            objectName: "pageCount"
            text: "/" + root.count
            color: root.gray
            font.pixelSize: 16
            font.bold: true
        }

        Item {
            width: 15
            height: 1
        }

        TSLabel {
            objectName: "pageHeading"
            text: root.heading
            color: root.green
            font.pixelSize: 16
            font.bold: true
        }
    }

    // Each page is built when it is shown; its callouts use the page's own
    // coordinates.
    Loader {
        id: pageLoader

        objectName: "page"
        anchors.top: header.bottom
        anchors.topMargin: 20
        anchors.bottom: parent.bottom
        width: parent.width

        function show() {
            setSource(Qt.resolvedUrl(root.pages[root.currentIndex].source), { tutorial: root })
        }

        Component.onCompleted: show()
        Connections {
            target: root
            function onCurrentIndexChanged() { pageLoader.show() }
        }
    }

    TutorialButton {
        objectName: "skipTourButton"
        x: root.buttonMargin
        y: root.height - 30 - height
        width: 100
        visible: !root.lastPage
        text: "SKIP TOUR"
        color: root.red
        iconSource: "qrc:/Assets/Tutorial/IconSkipTour.svg"
        iconVerticalOffset: 2
        onPressed: root.closeRequested()
    }

    TutorialButton {
        objectName: "startAgainButton"
        x: root.buttonMargin
        y: root.height - 30 - height
        width: 100
        visible: root.lastPage
        text: "START AGAIN"
        color: root.white
        iconSource: "qrc:/Assets/Tutorial/IconStartAgain.svg"
        spacing: 0
        onPressed: root.reset()
    }

    Row {
        x: root.width - root.buttonMargin - width
        y: root.height - 30 - height
        spacing: 10

        TutorialButton {
            objectName: "backButton"
            width: 60
            visible: root.currentIndex > 0
            text: "BACK"
            color: root.white
            iconSource: "qrc:/Assets/Tutorial/IconBack.svg"
            onPressed: root.currentIndex = root.currentIndex - 1
        }

        TutorialButton {
            objectName: "nextButton"
            width: 60
            visible: !root.lastPage
            text: "NEXT"
            color: root.white
            iconSource: "qrc:/Assets/Tutorial/IconNext.svg"
            onPressed: root.currentIndex = root.currentIndex + 1
        }

        TSButtonText {
            objectName: "finishButton"
            width: 60
            height: 25
            visible: root.lastPage
            text: "FINISH"
            color: root.gold
            fontColor: root.gold
            fontBold: true
            onPressed: root.closeRequested()
        }
    }

    component TutorialButton: TSButtonIconText {
        height: 25
        fontColor: color
        fontBold: true
    }
}
