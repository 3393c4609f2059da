import QtQuick.Controls

// A menu's separator, made by its file when a `LazyMenu` first opens.
MenuSeparator {}
