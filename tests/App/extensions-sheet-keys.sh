#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the extensions sheet: Tab past Refresh and the MCP tab, Space on
# Skills shows that tab, Return is Done; Escape is Done too, on the extensions and the workflows sheet.
#   extensions-sheet-keys.sh <kestrune-jobs-sheets-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 800
start_showcase "$showcase" "$home/calls" "Extensions sheet keys"
xdotool key --delay 80 Tab Tab Tab space
sleep 0.5
xdotool key --delay 50 Return
wait "$app"
expect_output "$home/calls" $'done\ntab Skills'

start_showcase "$showcase" "$home/escape" "Extensions sheet keys"
xdotool key --delay 50 Escape
wait "$app"
expect_output "$home/escape" $'done\ntab MCP'

start_showcase "$showcase" "$home/workflows" "Workflows sheet keys" workflows-keys
xdotool key --delay 50 Escape
wait "$app"
expect_output "$home/workflows" "done"
echo "real keys: Tab and Space chose the Skills tab, Return was Done; Escape closed both sheets"
