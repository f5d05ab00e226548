import QtQuick 2.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import Controls 1.0
import CppTypes 1.0

// Every rule about the sizes of the window and its two panes, and the
// geometry kept per release and per window state for the next start.
Item {
    id: root

    property var window: null
    property var splitView: null
    property var system: null
    property var network: null

    readonly property int intMax: 2147483647
    readonly property int windowMinimumHeight: 565
    readonly property int separator_width: 7
    readonly property int network_closedWidth: 65
    readonly property int network_openedMinimumWidth: 206
    readonly property int system_closedWidth: 65
    readonly property int system_openedMinimumWidth: 480
    property int network_preferredWidth: network_openedMinimumWidth
    property int system_preferredWidth: 907
    property bool busy: true
    property int systemWidthDelta: 0

    readonly property bool osMac: Qt.platform.os === "osx"
    readonly property bool osWin: Qt.platform.os === "windows"
    property bool macosSizeChangeInProgress: false
    property bool macosPendingGeometrySync: false
    property bool geometryInitialized: false

    readonly property int windowMinimumWidth: {
        if (busy && !(osMac && macosSizeChangeInProgress))
            return 0
        if (!network || !system)
            return 0
        var networkPart = !network.opened ? network_closedWidth
                        : system.opened ? network.width : network_openedMinimumWidth
        return networkPart + separator_width + (system.opened ? system_openedMinimumWidth : system_closedWidth)
    }
    readonly property int windowMaximumWidth: busy || !network || !system || network.opened || system.opened
                                              ? intMax : network_closedWidth + separator_width + system_closedWidth

    // Each release starts with fresh geometry.
    readonly property string rootTag: "window-geometry-settings/" + ProjectBuildInfo.versionMajorStr + "."
                                      + ProjectBuildInfo.versionMinorStr + "." + ProjectBuildInfo.versionPatchStr

    readonly property var windowedDefaults: ({
        windowHeight: 700,
        networkOpened: true,
        networkOpenedWidth: 206,
        systemOpened: true,
        systemOpenedWidth: 1120 - 206 - 7,
        x: 0,
        y: 0
    })

    Settings {
        id: general

        category: root.rootTag + "/general"
        property int visibility: Window.Windowed
    }

    Settings {
        id: windowed

        category: root.rootTag + "/windowed"
        property int windowHeight: 700
        property bool networkOpened: true
        property int networkOpenedWidth: 206
        property bool systemOpened: true
        property int systemOpenedWidth: 1120 - 206 - 7
        property real x: 0
        property real y: 0
        property string displayName
        property int displayWidth: 0
        property int displayHeight: 0

        function resetToDefault() {
            windowHeight = 700
            networkOpened = true
            networkOpenedWidth = 206
            systemOpened = true
            systemOpenedWidth = 1120 - 206 - 7
            x = 0
            y = 0
            displayName = ""
            displayWidth = 0
            displayHeight = 0
        }
    }

    component PaneRecord: Settings {
        property bool networkOpened: true
        property int networkOpenedWidth: 206
        property string displayName
        property int displayWidth: 0
        property int displayHeight: 0

        function resetToDefault() {
            networkOpened = true
            networkOpenedWidth = 206
            displayName = ""
            displayWidth = 0
            displayHeight = 0
        }
    }

    PaneRecord {
        id: maximized

        category: root.rootTag + "/maximized"
    }

    PaneRecord {
        id: fullScreen

        category: root.rootTag + "/fullScreen"
    }

    function onWindowCompleted() {
        busy = true
        initializeGeometry()
        busy = false
        geometryInitialized = true
    }

    function onWindowAboutToClose() {
        saveGeometry()
    }

    function onNetworkOpenToggleRequested() {
        busy = true
        if (network.opened) {
            network_preferredWidth = network_closedWidth
            if (!system.opened)
                window.width = network_closedWidth + system_closedWidth + separator_width
            else
                systemWidthDelta = window.width - separator_width - network_preferredWidth - system_preferredWidth
            system_preferredWidth = window.width - separator_width - network_preferredWidth
        } else if (system.opened) {
            network_preferredWidth = network.openedWidth
            var left = window.width - separator_width - network.openedWidth
            if (left >= system_openedMinimumWidth) {
                system_preferredWidth = left
                system.openedWidth = left
            } else {
                system_preferredWidth = system.openedWidth
                window.width = network.openedWidth + separator_width + system.openedWidth
            }
        } else {
            network_preferredWidth = network.openedWidth
            system_preferredWidth = system_closedWidth
            window.width = network.openedWidth + separator_width + system_closedWidth
        }
        network.opened = !network.opened
        busy = false
        // One pane is always open.
        if (!network.opened && !system.opened)
            onSystemOpenToggleRequested()
    }

    function onSystemOpenToggleRequested() {
        busy = true
        network_preferredWidth = network.opened ? network.openedWidth : network_closedWidth
        system_preferredWidth = system.opened ? system_closedWidth : system.openedWidth
        window.width = network_preferredWidth + separator_width + system_preferredWidth
        system.opened = !system.opened
        busy = false
        if (!network.opened && !system.opened) {
            if (systemWidthDelta > 0) {
                system.openedWidth -= systemWidthDelta
                systemWidthDelta = 0
            }
            onNetworkOpenToggleRequested()
        }
    }

    function applyWindowed(record) {
        window.height = record.windowHeight
        network.opened = record.networkOpened
        network.openedWidth = record.networkOpenedWidth
        network_preferredWidth = network.opened ? network.openedWidth : network_closedWidth
        system.opened = record.systemOpened
        system.openedWidth = record.systemOpenedWidth
        system_preferredWidth = system.opened ? system.openedWidth : system_closedWidth
        window.width = network_preferredWidth + separator_width + system_preferredWidth
    }

    function applyPaneRecord(record) {
        network.opened = record.networkOpened
        network.openedWidth = record.networkOpenedWidth
        network_preferredWidth = network.opened ? network.openedWidth : network_closedWidth
        system.opened = true
        system.openedWidth = window.width - separator_width - network_preferredWidth
        system_preferredWidth = system.openedWidth
    }

    function recordOf(visibility) {
        return visibility === Window.Maximized ? maximized : visibility === Window.FullScreen ? fullScreen : windowed
    }

    function initializeGeometry() {
        window.visibility = Window.Windowed
        var found = ScreenAvailableGeometry.isVisibleVirtualPosition(windowed.x, windowed.y)
        applyWindowed(found ? windowed : windowedDefaults)
        if (found) {
            window.x = windowed.x
            window.y = windowed.y
        } else {
            centerWindowAtPrimaryScreen()
        }
        if (general.visibility === Window.Maximized || general.visibility === Window.FullScreen) {
            window.visibility = general.visibility
            applyPaneRecord(recordOf(general.visibility))
        }
    }

    function saveGeometry() {
        var visibility = window.visibility
        if (visibility !== Window.Windowed && visibility !== Window.Maximized && visibility !== Window.FullScreen)
            return
        general.visibility = visibility
        var record = recordOf(visibility)
        record.networkOpened = network.opened
        record.networkOpenedWidth = network.openedWidth
        record.displayName = window.screen ? window.screen.name : ""
        record.displayWidth = window.screen ? window.screen.width : 0
        record.displayHeight = window.screen ? window.screen.height : 0
        if (visibility === Window.Windowed) {
            windowed.windowHeight = window.height
            windowed.systemOpened = system.opened
            windowed.systemOpenedWidth = system.openedWidth
            windowed.x = window.x
            windowed.y = window.y
        }
    }

    function syncGeometry() {
        var visibility = window.visibility
        if (visibility === Window.Windowed) {
            var found = ScreenAvailableGeometry.isVisibleVirtualPosition(windowed.x, windowed.y)
            if (!found)
                windowed.resetToDefault()
            applyWindowed(windowed)
            if (found) {
                window.x = windowed.x
                window.y = windowed.y
            } else {
                centerWindowAtPrimaryScreen()
            }
        } else if (visibility === Window.Maximized || visibility === Window.FullScreen) {
            applyPaneRecord(recordOf(visibility))
        }
    }

    function centerWindowAtPrimaryScreen() {
        var screen = ScreenAvailableGeometry.primaryScreen()
        if (!screen) {
            window.x = 0
            window.y = 0
            return
        }
        var available = screen.availableGeometry
        window.x = available.x + (available.width - window.width) / 2
        window.y = available.y + (available.height - window.height) / 2
    }

    function adjustGeometryToFitOpenedPopups() {
        if (!window || window.visibility !== Window.Windowed)
            return
        var popups = TSLazyPopupNotifier.openedPopups()
        var tooLarge = false
        for (var i = 0; i < popups.length; ++i) {
            if (popups[i].implicitWidth > window.width || popups[i].implicitHeight > window.height)
                tooLarge = true
        }
        if (!tooLarge)
            return
        busy = true
        saveGeometry()
        var displayName = windowed.displayName
        var displayWidth = windowed.displayWidth
        var displayHeight = windowed.displayHeight
        windowed.resetToDefault()
        windowed.displayName = displayName
        windowed.displayWidth = displayWidth
        windowed.displayHeight = displayHeight
        syncGeometry()
        centerWindowAtPrimaryScreen()
        busy = false
    }

    function saveAfterPaneChange() {
        if (busy)
            return
        if (!osMac || window.visibility === Window.FullScreen)
            saveGeometry()
    }

    function saveAfterWindowChange() {
        if (!busy && !osMac)
            saveGeometry()
    }

    Connections {
        target: TSLazyPopupNotifier

        function onPopupOpened(popup) {
            root.adjustGeometryToFitOpenedPopups()
        }
    }

    Connections {
        target: root.window
        enabled: root.geometryInitialized

        function onVisibilityChanged() {
            if (!root.busy)
                root.adjustGeometryToFitOpenedPopups()
            if (root.osMac && root.macosSizeChangeInProgress) {
                root.macosPendingGeometrySync = true
                return
            }
            root.busy = true
            root.syncGeometry()
            root.saveGeometry()
            root.busy = false
        }
        function onWidthChanged() { root.saveAfterWindowChange() }
        function onHeightChanged() { root.saveAfterWindowChange() }
        function onXChanged() { root.saveAfterWindowChange() }
        function onYChanged() { root.saveAfterWindowChange() }
    }

    Connections {
        target: root.network
        enabled: root.geometryInitialized

        function onOpenedChanged() { root.saveAfterPaneChange() }
        function onOpenedWidthChanged() { root.saveAfterPaneChange() }
        function onWidthChanged() { root.saveAfterPaneChange() }
    }

    Connections {
        target: root.system
        enabled: root.geometryInitialized

        function onOpenedChanged() { root.saveAfterPaneChange() }
        function onOpenedWidthChanged() { root.saveAfterPaneChange() }
        function onWidthChanged() { root.saveAfterPaneChange() }
    }

    // Only macOS reports live resizes.
    Connections {
        target: MacOSScreenGeometryNotifier
        enabled: root.osMac && root.geometryInitialized

        function onLiveResizeAboutToStart() {
            root.saveGeometry()
            root.macosSizeChangeInProgress = true
            root.busy = true
        }
        function onLiveResizeEnded() {
            root.macosSizeChangeInProgress = false
            if (root.macosPendingGeometrySync) {
                root.macosPendingGeometrySync = false
                root.syncGeometry()
                root.saveGeometry()
            }
            root.busy = false
        }
    }
}
