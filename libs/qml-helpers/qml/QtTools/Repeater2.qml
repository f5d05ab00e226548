import QtQml 2.15
import QtQuick 2.15
import QtTools 1.0

// Creates one delegate per row of model (a list model or a number of rows)
// inside target. Each delegate is loaded by a Loader that is its context
// object, so it reads index, isValid (false from just before its row is
// removed) and modelData (the row's values by role name; writing a key
// writes the role into the model) by name.
QtObject {
    id: root

    property var model
    property Component delegate
    property Item target

    readonly property QtObject __private: QtObject {
        id: internal

        // The loaders in row order.
        property var loaders: []
        // Nothing is built before the initial properties are all set.
        property bool completed: false

        readonly property LoggingCategory log: LoggingCategory {
            name: "Repeater2[" + root.objectName + "]"
        }

        readonly property ListModelTools tools: ListModelTools {
            id: tools
            onModelReset: internal.rebuild()
            onInserted: internal.insert(index1, index2)
            onBeforeRemoved: internal.invalidate(index1, index2)
            onRemoved: internal.remove(index1, index2)
        }

        readonly property Component rowLoader: Component {
            Loader {
                property int index: -1
                property bool isValid: true
                property var modelData: proxy ? proxy.propertyMap : null
                property ListModelItemProxy proxy: null
            }
        }

        readonly property Component rowProxy: Component {
            ListModelItemProxy {}
        }

        function isNumberModel() {
            return typeof root.model === "number"
        }

        function rowCount() {
            if (!isNumberModel())
                return tools.itemsCount
            return isFinite(root.model) ? Math.max(0, Math.floor(root.model)) : 0
        }

        function create(row) {
            var loader = rowLoader.createObject(root.target, { index: row })
            if (!isNumberModel()) {
                // Owned by its loader; it follows its row through inserts
                // and removals before it.
                var proxy = rowProxy.createObject(loader, { model: tools.model, index: row })
                loader.proxy = proxy
                loader.index = Qt.binding(function() { return proxy.index })
            }
            // Loaded last, so the delegate starts with its row's values.
            loader.sourceComponent = root.delegate
            return loader
        }

        function clear() {
            for (var i = 0; i < loaders.length; ++i) {
                // Gone already when the target went first.
                if (!loaders[i])
                    continue
                loaders[i].isValid = false
                loaders[i].destroy()
            }
            loaders = []
        }

        function rebuild() {
            if (!completed)
                return
            clear()
            var listModel = null
            if (root.model && !isNumberModel()) {
                try {
                    listModel = root.model
                    tools.model = listModel
                } catch (error) {
                    console.warn(log, "the model is neither a list model nor a number:", error)
                    listModel = null
                }
            }
            if (!listModel)
                tools.model = null
            var rows = rowCount()
            if (!root.delegate || rows === 0)
                return
            if (!root.target) {
                console.warn(log, "no target item: no delegates are created")
                return
            }
            var created = []
            for (var row = 0; row < rows; ++row)
                created.push(create(row))
            loaders = created
        }

        function insert(first, last) {
            if (!root.delegate || !root.target)
                return
            var list = loaders.slice()
            for (var row = first; row <= last; ++row)
                list.splice(row, 0, create(row))
            loaders = list
        }

        function invalidate(first, last) {
            for (var row = first; row <= last && row < loaders.length; ++row)
                loaders[row].isValid = false
        }

        function remove(first, last) {
            var list = loaders.slice()
            var gone = list.splice(first, last - first + 1)
            for (var i = 0; i < gone.length; ++i)
                gone[i].destroy()
            loaders = list
        }
    }

    onModelChanged: internal.rebuild()
    onDelegateChanged: internal.rebuild()
    onTargetChanged: internal.rebuild()
    Component.onCompleted: {
        internal.completed = true
        internal.rebuild()
    }
    Component.onDestruction: internal.clear()
}
