#!/usr/bin/env bash
# Real keys under Xvfb (xdotool): in the sidebar's rename field Backspace and Delete edit the text;
# once the list has the focus, Delete deletes the selected session.
#   sidebar-keys.sh <kestrune-sidebar-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 800
start_showcase "$showcase" "$home/calls" "Sidebar keys"
# "Write release notes for 0.4": End, two Backspaces, Home and one Delete, then Return commits.
xdotool key --delay 50 End BackSpace BackSpace Home Delete Return
sleep 0.3
# The list has the focus now: Delete deletes the selected session.
xdotool key --delay 50 Delete
wait "$app"

expected=$'rename s4 rite release notes for 0\ndelete s2'
expect_output "$home/calls" "$expected"
echo "real keys: rename field edited its text, the list deleted its selection"
