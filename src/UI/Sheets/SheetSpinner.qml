import QtQuick
import Kestrune.Shared

// A small turning ring in the scheme's secondary colour: the sheets' and panels' sign that work runs.
SteppedSpinner {
    tint: Theme.secondary
}
