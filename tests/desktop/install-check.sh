#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks what a desktop finds there: the desktop
# entry and the AppStream metadata pass their validators and name the installed icon and program,
# the hicolor icons are there at their sizes, the program answers --help and --version, and its
# window's class is the entry's StartupWMClass.
#   install-check.sh <build folder> <version> <desktop id> <appstream id>
set -euo pipefail
build=$1 version=$2 id=$3 component=$4
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream identify:imagemagick \
  Xvfb:xvfb xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null || { echo "needs ${tool##*:} (scripts/setup)"; exit 1; }
done
home=$(mktemp -d)
# The programs it started are waited for: one still ending writes into the home as it is removed.
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$home"' EXIT
prefix=$home/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*"; exit 1; }
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$component.metainfo.xml
[[ -x $prefix/bin/kestrune ]] || fail "no program at bin/kestrune"
[[ -x $prefix/lib/kestrune/kestrune-web-render ]] || fail "no web render helper"
[[ -f $prefix/lib/kestrune/kestrune-microphone.so ]] || fail "no microphone plugin"
[[ -f $prefix/share/kestrune/mermaid/mermaid.min.js ]] || fail "no diagram library"
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo"
grep -qx "Icon=$id" "$entry" || fail "the entry names another icon"
grep -qx "StartupWMClass=$id" "$entry" || fail "the entry names another window class"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata names another entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata names another version"
icons=$prefix/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$id.svg" || fail "no scalable icon"
for side in 48 128 256; do
  [[ "$(identify -format '%m %wx%h' "$icons/${side}x$side/apps/$id.png")" == "PNG ${side}x$side" ]] ||
    fail "no ${side} px icon"
done

[[ "$("$prefix/bin/kestrune" --version)" == "kestrune $version" ]] || fail "--version: $("$prefix/bin/kestrune" --version)"
"$prefix/bin/kestrune" --help | grep -q '^Usage: kestrune' || fail "--help prints no usage"

# The installed program's window, on a home and display of its own.
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
export ZORI_HOME=$home/zori ZORI_CLI_CHAT_PROXY_BASE_URL=http://127.0.0.1:9/v1 QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$ZORI_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$home/display" 2>/dev/null &
for _ in $(seq 600); do [[ -s $home/display ]] && break; sleep 0.1; done
[[ -s $home/display ]] || fail "no X display started"
export DISPLAY=:$(head -1 "$home/display")
"$prefix/bin/kestrune" >/dev/null 2>&1 &
window=""
# Shown windows only: Qt names its hidden client-leader window, which has no class, after the program
# too, and a loaded start can list it first.
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Kestrune$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "the installed program showed no window"
# The class may be set a moment after the title on a busy machine: wait for it as for the window.
for _ in $(seq 300); do
  xdotool search --class "^$id\$" 2>/dev/null | grep -qx "$window" && break
  sleep 0.1
done
xdotool search --class "^$id\$" | grep -qx "$window" || fail "the window's class is not $id"
echo "installed and started from $prefix"
