# Sourced by the real-key scripts: a throw-away home, an X display of our own, and a showcase
# window found by its title and focused, ready for xdotool.
#   start_display <width>; start_showcase <showcase> <output file> <window title> [state]  (sets $app, $window;
#   the state is "keys" unless given)
#   expect_output <output file> <expected text>  (fails, showing both, when they differ)
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "needs Xvfb and xdotool (scripts/setup)"; exit 1; }
home=$(mktemp -d)
# The programs it started are waited for: one still ending writes into the home as it is removed.
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_display() {
  # The server picks a free display number itself and writes it once it takes connections: a number
  # chosen here could be taken by another test's server between the choice and the start. It does
  # not reset as its last client leaves: the probes below come and go while the program connects.
  local number_file=$home/display
  Xvfb -displayfd 3 -screen 0 "$1x900x24" -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
  local server=$!
  for _ in $(seq 600); do
    [[ -s $number_file ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s $number_file ]] || { echo "no X display started"; exit 1; }
  export DISPLAY=:$(head -1 "$number_file")
}

start_showcase() {
  "$1" - light "${4:-keys}" >"$2" 2>/dev/null &
  app=$!
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name "^$3\$" 2>/dev/null | head -1) && [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "the window \"$3\" did not show"; exit 1; }
  sleep 0.5
  xdotool windowfocus --sync "$window"
}

expect_output() {
  if [[ "$(cat "$1")" != "$2" ]]; then
    echo "expected:"; echo "$2"; echo "got:"; cat "$1"
    exit 1
  fi
}
