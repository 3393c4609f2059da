#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the workspace access sheet: Return opens the folder picker,
# Escape is "Not now" and stores the choice not to ask again.
#   access-sheet-keys.sh <kestrune-access-sheets-showcase>
set -euo pipefail
showcase=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "needs Xvfb and xdotool (scripts/setup)"; exit 1; }
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A display of our own: the first free number from a random start.
for _ in $(seq 20); do
  number=$((200 + RANDOM % 600))
  [[ -e /tmp/.X$number-lock ]] || break
done
Xvfb ":$number" -screen 0 800x900x24 -nolisten tcp &
export DISPLAY=:$number
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

"$showcase" - light keys >"$home/calls" 2>/dev/null &
app=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Access sheet keys$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the sheet's window did not show"; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key --delay 50 Return
sleep 0.3
xdotool key --delay 50 Escape
wait "$app"

expected=$'pick Choose a project folder Kestrune may read and edit\ndismiss dontAskAgain'
if [[ "$(cat "$home/calls")" != "$expected" ]]; then
  echo "expected:"; echo "$expected"; echo "got:"; cat "$home/calls"
  exit 1
fi
echo "real keys: Return chose a folder, Escape was Not now"
