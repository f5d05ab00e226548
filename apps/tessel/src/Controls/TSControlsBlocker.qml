pragma Singleton
import QtQuick 2.15
import CppTypes 1.0

QtObject {
    readonly property bool busy: AudioSystemSettings.busy || AudioSystemController.busy
    readonly property bool blocked: AudioSystemSettings.blocked || AudioSystemController.busy
}
