import QtQuick

Rectangle {
    color: palette.window
}
