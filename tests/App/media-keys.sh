#!/usr/bin/env bash
# Real input under Xvfb (xdotool) in the lightbox: two Ctrl+wheel notches zoom in, a double click goes
# back to 100 %, Escape closes it.
#   media-keys.sh <kestrune-media-showcase>
showcase=$1
source "$(dirname "$0")/xvfb-keys.sh"
start_display 1000
start_showcase "$showcase" "$home/zooms" "Media showcase"
xdotool mousemove --window "$window" 450 380
sleep 0.2
xdotool keydown ctrl click 4 sleep 0.2 click 4 sleep 0.2 keyup ctrl
sleep 0.3
xdotool click --repeat 2 --delay 80 1
sleep 0.5
xdotool key Escape
wait "$app"

expect_output "$home/zooms" $'125%\n156%\n100%\nclosed'
echo "real input: Ctrl+wheel zoomed in, a double click went back to 100 %, Escape closed the lightbox"
