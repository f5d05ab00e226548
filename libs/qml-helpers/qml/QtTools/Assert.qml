import QtQml 2.15

// Writes message as one critical message each time condition turns false,
// also when it is false from the start.
QtObject {
    id: root

    property bool condition: true
    property string message

    readonly property QtObject __private: QtObject {
        property bool completed: false
    }

    onConditionChanged: {
        if (__private.completed && !condition)
            console.error(message)
    }

    Component.onCompleted: {
        __private.completed = true
        if (!condition)
            console.error(message)
    }
}
