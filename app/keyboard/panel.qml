// The on-screen keyboard across the bottom of the screen; its window is exactly this size.
import QtQuick 2.0
import QtQuick.Window 2.2
import QtQuick.VirtualKeyboard 2.1

InputPanel {
    width: Screen.width
}
