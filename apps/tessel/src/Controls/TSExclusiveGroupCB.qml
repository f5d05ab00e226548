import QtQuick 2.15

// Keeps its comboboxes on distinct choices: an item that takes another's
// index pushes that other to the preferred neutral index.
Item {
    id: root

    property var neutralIndexes: [-1]

    property var _items: []
    property var _indexes: []
    property bool _correcting: false

    function _isNeutral(index) {
        return root.neutralIndexes.indexOf(index) >= 0
    }

    function _indexOfItem(item) {
        for (var i = 0; i < root._items.length; ++i) {
            if (root._items[i] === item)
                return i
        }
        return -1
    }

    function _forget(item) {
        var at = _indexOfItem(item)
        if (at < 0)
            return
        root._items.splice(at, 1)
        root._indexes.splice(at, 1)
    }

    // Destroyed items read as null: drop them before any lookup.
    function _dropDestroyed() {
        for (var i = root._items.length - 1; i >= 0; --i) {
            var item = root._items[i]
            if (!item || item.currentIndex === undefined) {
                root._items.splice(i, 1)
                root._indexes.splice(i, 1)
            }
        }
    }

    function _takenByOther(item, index) {
        for (var i = 0; i < root._items.length; ++i) {
            if (root._items[i] !== item && root._items[i].currentIndex === index)
                return root._items[i]
        }
        return null
    }

    function registerItem(item) {
        _dropDestroyed()
        if (_indexOfItem(item) >= 0) {
            console.warn("Item already registered! " + item)
            return
        }
        root._items.push(item)
        if (!_isNeutral(item.currentIndex) && _takenByOther(item, item.currentIndex)) {
            root._correcting = true
            item.currentIndex = root.neutralIndexes[0]
            root._correcting = false
        }
        root._indexes.push(item.currentIndex)
        item.currentIndexChanged.connect(function () { root._onIndexChanged(item) })
    }

    function _onIndexChanged(item) {
        if (root._correcting)
            return
        _dropDestroyed()
        var at = _indexOfItem(item)
        if (at < 0) {
            console.warn("Unexpected, item is not registered!")
            return
        }
        var index = item.currentIndex
        root._indexes[at] = index
        if (_isNeutral(index))
            return
        var other = _takenByOther(item, index)
        if (other) {
            root._correcting = true
            other.currentIndex = root.neutralIndexes[0]
            root._indexes[_indexOfItem(other)] = other.currentIndex
            root._correcting = false
        }
    }
}
