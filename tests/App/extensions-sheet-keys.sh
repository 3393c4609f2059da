#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the extensions sheet: Tab past Refresh and the MCP tab, Space on
# Skills shows that tab, Return is Done.
#   extensions-sheet-keys.sh <kestrune-jobs-sheets-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 800
start_showcase "$showcase" "$home/calls" "Extensions sheet keys"
xdotool key --delay 80 Tab Tab Tab space
sleep 0.5
xdotool key --delay 50 Return
wait "$app"

expect_output "$home/calls" "tab Skills"
echo "real keys: Tab and Space chose the Skills tab, Return was Done"
