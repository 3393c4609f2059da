#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the workspace access sheet: Return opens the folder picker,
# Escape is "Not now" and stores the choice not to ask again; Tab to "Not now" and Return is "Not now" too.
#   access-sheet-keys.sh <kestrune-access-sheets-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 800
start_showcase "$showcase" "$home/calls" "Access sheet keys"
xdotool key --delay 50 Return
sleep 0.3
xdotool key --delay 50 Escape
wait "$app"

expected=$'pick Choose a project folder Kestrune may read and edit\ndismiss dontAskAgain'
expect_output "$home/calls" "$expected"

# Return on the focused "Not now" presses it: no folder is chosen.
start_showcase "$showcase" "$home/not-now" "Access sheet keys"
xdotool key --delay 80 Tab Return
wait "$app"
expect_output "$home/not-now" "dismiss dontAskAgain"
echo "real keys: Return chose a folder, Escape was Not now, Return on a focused Not now was Not now"
