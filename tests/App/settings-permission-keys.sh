#!/usr/bin/env bash
# Real keys under Xvfb (xdotool) on the real program's settings window over stored grants: Escape
# closes the sign-in sheet, Ctrl+, opens the settings, Shift+Tab from the first control wraps past the
# terminal switch and the last grant's Remove to the first grant's ("Always allow all tools"), and
# Space removes that one alone.
#   settings-permission-keys.sh <kestrune>
program=$1
source "$(dirname "$0")/xvfb-keys.sh"
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config ZORI_HOME=$home/zori no_proxy=127.0.0.1,localhost
unset ZORI_CLI_CHAT_PROXY_BASE_URL VEZ_API_KEY
project=$ZORI_HOME/permissions/projects/%2Fwork%2Falpha.json
mkdir -p "$(dirname "$project")"
printf '[endpoints]\ncli_chat_proxy_base_url = "http://127.0.0.1:9/v1"\n' >"$ZORI_HOME/config.toml"
printf '{"alwaysAllowAll":true,"keys":[]}' >"$ZORI_HOME/permissions/global.json"
printf '{"keys":["search_replace"]}' >"$project"
start_display 1400
"$program" >/dev/null 2>&1 &
app=$!
find_window() {
  for _ in $(seq 300); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the window \"$1\" did not show"
  exit 1
}
# The sign-in sheet follows the main window once the start-up read the account.
find_window Kestrune
sleep 3
xdotool key --delay 50 Escape
sleep 0.5
xdotool key --delay 50 ctrl+comma
find_window Settings
sleep 1
xdotool key --delay 80 shift+Tab shift+Tab shift+Tab space
for _ in $(seq 50); do grep -q '"alwaysAllowAll":false' "$ZORI_HOME/permissions/global.json" && break; sleep 0.1; done
kill "$app"
expect_output "$ZORI_HOME/permissions/global.json" '{"alwaysAllowAll":false,"keys":[]}'
expect_output "$project" '{"keys":["search_replace"]}'
echo "real keys: Shift+Tab reached the allow-all grant's Remove and Space removed it alone"
