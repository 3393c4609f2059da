#!/usr/bin/env bash
# Real keys under Xvfb (xdotool): Shift+Tab and Alt+Shift+Tab over a focused text area with a
# session selected cycle the agent mode once each, and the text area keeps its text and the focus;
# Ctrl+Shift+Tab passes.
#   root-keys.sh <kestrune-root-showcase>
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
Xvfb ":$number" -screen 0 1280x900x24 -nolisten tcp &
export DISPLAY=:$number
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

"$showcase" - light keys >"$home/out" 2>/dev/null &
app=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Root keys$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the root window did not show"; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key --delay 80 shift+Tab alt+shift+Tab ctrl+shift+Tab x
wait "$app"

expected=$'cycle\ncycle\ntext=draftx\nfocus=yes'
if [[ "$(cat "$home/out")" != "$expected" ]]; then
  echo "expected:"; echo "$expected"; echo "got:"; cat "$home/out"
  exit 1
fi
echo "real keys: Shift+Tab and Alt+Shift+Tab cycled the mode once each over the kept text"
