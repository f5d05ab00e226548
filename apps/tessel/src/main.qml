import QtQuick 2.15
import QtQuick.Controls 2.15

ApplicationWindow {
    visible: true
    width: 1120
    height: 700
    title: "Velt Audio Tessel"
}
