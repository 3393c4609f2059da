#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the workspace access sheet: Return opens the folder picker,
# Escape is "Not now" and stores the choice not to ask again.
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
echo "real keys: Return chose a folder, Escape was Not now"
