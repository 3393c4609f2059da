#!/usr/bin/env bash
# The real program under Xvfb, each start on a private session bus of its own, clicking "Try demo
# mode" with real input until the click takes: the first-run sheet must be usable with a keyring
# that never answers (its activation runs /bin/sleep and never claims the name, and the bus waits on
# it longer than the test runs) as with a working one or with no bus at all. A keyring that answers
# late (a fake Secret Service activated after a pause) still signs in: the catalogue is then fetched
# with its key and the sheet closes.
#   keyring-startup.sh <kestrune> <kestrune-fake-secret-service>
# The sheet is usable while the hanging keyring is still being activated: a start that waits on the
# keyring never gets there. How soon it comes is a figure printed, not a bound (load varies from one
# start to the next); KESTRUNE_USABLE_WITHIN_MS, when set, bounds it. KESTRUNE_KEYRING_SHOTS names a
# folder for screenshots of the hanging and the late start.
program=$1
fake=$2
within=${KESTRUNE_USABLE_WITHIN_MS:-}
source "$(dirname "$0")/xvfb-keys.sh"
command -v dbus-daemon >/dev/null || { echo "needs dbus-daemon"; exit 1; }
start_display 1280

# The programs the buses start for us write their ids here, so only they are ended.
trap 'for pid in $(cat "$home"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
      kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT

# The model API: records every request's Authorization header; answers one carrying a key with an
# empty list and refuses one without, as the sign-in service does (a server that answers without a
# key is one's own, and no sign-in sheet is shown for it).
python3 - "$home/api" <<'EOF' &
import http.server, sys, os
folder = sys.argv[1]
class Api(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, "authorization"), "a") as log:
            log.write(self.path + " " + str(self.headers.get("Authorization")) + "\n")
        signed = self.headers.get("Authorization") is not None
        body = b'{"data": []}' if signed else b'{"error": {"message": "Sign in first"}}'
        self.send_response(200 if signed else 401)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_POST = do_GET
    def log_message(self, *args):
        pass
os.makedirs(folder, exist_ok=True)
server = http.server.HTTPServer(("127.0.0.1", 0), Api)
with open(os.path.join(folder, "port.tmp"), "w") as port:
    port.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
EOF
for _ in $(seq 100); do [[ -s $home/api/port ]] && break; sleep 0.1; done
[[ -s $home/api/port ]] || { echo "the fake model API did not start"; exit 1; }
export ZORI_CLI_CHAT_PROXY_BASE_URL=http://127.0.0.1:$(cat "$home/api/port")/v1

buses=0
# Longer than the test may run: the hanging keyring's activation is still waited on when it ends.
activation_ms=600000
# start_bus <script>: a private session bus whose org.freedesktop.secrets is started by running
# <script> (its text), for the next launch.
start_bus() {
  buses=$((buses + 1))
  local dir=$home/bus$buses
  mkdir -p "$dir/services"
  printf '#!/bin/sh\necho $$ >"%s"\n%s\n' "$home/secrets$buses.pid" "$1" >"$dir/secrets.sh"
  chmod +x "$dir/secrets.sh"
  printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%s\n' "$dir/secrets.sh" \
    >"$dir/services/org.freedesktop.secrets.service"
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/socket</listen>
  <limit name="service_start_timeout">$activation_ms</limit>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile &
  echo $! >"$home/bus$buses.pid"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/socket
  for _ in $(seq 100); do [[ -S $dir/socket ]] && break; sleep 0.1; done
  [[ -S $dir/socket ]] || { echo "the private bus did not start"; exit 1; }
}

# launch <name>: the program on a fresh agent home and settings, first run.
launch() {
  export XDG_DATA_HOME=$home/$1/data XDG_CONFIG_HOME=$home/$1/config ZORI_HOME=$home/$1/zori
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$ZORI_HOME"
  : >"$ZORI_HOME/config.toml" # the API base variable is taken with a config file
  started=$(date +%s%N)
  "$program" >"$home/$1.log" 2>&1 &
  app=$!
  echo "$app" >"$home/app-$1.pid"
}

stop_app() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

elapsed_ms() { echo $((($(date +%s%N) - started) / 1000000)); }

# The launched program's main window, once shown. Qt names its client leader, a hidden 1x1 window
# that no click reaches, after the program too, and a loaded start can list it first.
main_window() {
  xdotool search --all --onlyvisible --pid "$app" --name '^Kestrune$' 2>/dev/null | head -1
}

# Bounds the waits for the program: a loaded machine's start takes many times an idle one's.
budget_ms=120000

# usable_after <name>: clicks "Try demo mode" every 100 ms until the demo is stored; sets $usable (ms).
usable_after() {
  local defaults=$XDG_CONFIG_HOME/Kestrune/defaults.json window=""
  usable=""
  while (($(elapsed_ms) < budget_ms)); do
    [[ -n $window ]] || window=$(main_window) || true
    if [[ -n $window ]]; then
      xdotool mousemove --window "$window" "$demo_x" "$demo_y" click 1 2>/dev/null || true
    fi
    if grep -qs '"kestrune.demoMode": *true' "$defaults"; then
      usable=$(elapsed_ms)
      return
    fi
    sleep 0.1
  done
  echo "$1: the demo click never took"
  tail -20 "$home/${1// /-}.log"
  exit 1
}

# Where "Try demo mode" lies in the window when the first-run sheet is open.
demo_x=${KESTRUNE_DEMO_X:-560}
demo_y=${KESTRUNE_DEMO_Y:-341}

declare -A figures
for case in working hanging "no bus"; do
  case $case in
  working) start_bus "exec '$fake' other-service other-account sk-other" ;;
  hanging) start_bus "exec /bin/sleep 300" ;;
  "no bus") export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus ;;
  esac
  launch "${case// /-}"
  if [[ $case == hanging && -n ${KESTRUNE_KEYRING_SHOTS:-} ]]; then
    sleep 4
    import -window root "$KESTRUNE_KEYRING_SHOTS/hanging.png"
  fi
  usable_after "$case"
  figures[$case]=$usable
  stop_app
  echo "$case keyring: the first-run sheet took a click ${usable} ms after launch"
done

# A keyring that answers after its deadline: the sheet opens signed out, then the late key signs in.
start_bus "sleep 5; exec '$fake' com.orrisfieldllc.tamblewick vez-api-key sk-late"
launch late
until grep -qs "Bearer sk-late" "$home/api/authorization"; do
  (($(elapsed_ms) < budget_ms)) || { echo "the late key never signed in"; tail -20 "$home/late.log"; exit 1; }
  sleep 0.2
done
echo "late keyring: signed in with its key $(elapsed_ms) ms after launch"
# The sheet closed with the sign-in: a click where its demo card was chooses nothing.
window=$(main_window) || { echo "late keyring: no window shown"; exit 1; }
sleep 1
xdotool mousemove --window "$window" "$demo_x" "$demo_y" click 1
sleep 1.5
if grep -qs '"kestrune.demoMode": *true' "$XDG_CONFIG_HOME/Kestrune/defaults.json"; then
  echo "late keyring: the sign-in sheet was still open after the late sign-in"
  exit 1
fi
if [[ -n ${KESTRUNE_KEYRING_SHOTS:-} ]]; then
  sleep 1
  import -window root "$KESTRUNE_KEYRING_SHOTS/late.png"
fi
stop_app

if [[ -n $within ]]; then
  for case in working hanging "no bus"; do
    ((figures[$case] <= within)) || { echo "$case: usable after ${figures[$case]} ms, over $within ms"; exit 1; }
  done
fi
echo "real program: the first-run sheet is usable whatever the keyring does"
