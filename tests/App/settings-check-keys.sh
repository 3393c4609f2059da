#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the settings view over a server that answers chat completions
# only under /v1: Tab from the API base field reaches "Check" and Return presses it (as Space would);
# Tab then reaches the offered "Use …/v1" and Space stores that base.
#   settings-check-keys.sh <kestrune-settings-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
export no_proxy=127.0.0.1,localhost
start_display 800
start_showcase "$showcase" "$home/said" "Settings check keys" settings-check-keys
xdotool key --delay 80 Tab Return
sleep 2
xdotool key --delay 80 Tab space
wait "$app"
said=$(cat "$home/said")
[[ $(sed -n 2p "$home/said") == "stored with /v1" ]] || { echo "got:"; echo "$said"; exit 1; }
[[ $(head -1 "$home/said") == "Chat completions answer at http://127.0.0.1:"*"/v1/chat/completions." ]] ||
  { echo "got:"; echo "$said"; exit 1; }
echo "real keys: Tab and Return checked the base, then Tab and Space stored the one with /v1"
