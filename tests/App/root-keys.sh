#!/usr/bin/env bash
# Real keys under Xvfb (xdotool): Shift+Tab and Alt+Shift+Tab over a focused text area with a
# session selected cycle the agent mode once each, and the text area keeps its text and the focus;
# Ctrl+Shift+Tab passes.
#   root-keys.sh <kestrune-root-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 1280
start_showcase "$showcase" "$home/out" "Root keys"
xdotool key --delay 80 shift+Tab alt+shift+Tab ctrl+shift+Tab x
wait "$app"

expected=$'cycle\ncycle\ntext=draftx\nfocus=yes'
expect_output "$home/out" "$expected"
echo "real keys: Shift+Tab and Alt+Shift+Tab cycled the mode once each over the kept text"
