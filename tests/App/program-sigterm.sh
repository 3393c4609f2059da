#!/usr/bin/env bash
# The real program ended by SIGTERM, as a desktop's logout ends it, leaves the agent home as a quit
# does: it exits 0 and the clean-end mark is there for the next start, whether the signal comes
# once the program is up (its single-instance socket listens) or as soon as it has taken the home
# (the mark taken away), while it still starts.
#   program-sigterm.sh <kestrune>
set -uo pipefail
program=$1
root=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/zori" "$root/run" "$root/data" "$root/config"
chmod 700 "$root/run"
: >"$root/zori/config.toml"
export HOME=$root ZORI_HOME=$root/zori XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config \
  XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen ZORI_CLI_CHAT_PROXY_BASE_URL=http://127.0.0.1:9/v1
mark=$root/zori/kestrune.clean-end
failed=0

# terminate_when WHAT CONDITION: starts the program, sends SIGTERM once CONDITION holds, and checks
# how it ended.
terminate_when() {
  "$program" >"$root/out.log" 2>&1 &
  pid=$!
  local waited=0
  until eval "$2"; do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL ($1): the program ended by itself"; cat "$root/out.log"; failed=1; pid=; return; }
    sleep 0.01
    # A generous bound for a busy machine: the program is up in seconds.
    ((++waited < 12000)) || { echo "FAIL ($1): the program never got there"; failed=1; return; }
  done
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  pid=
  if [[ $status -ne 0 ]]; then
    echo "FAIL ($1): exit status $status"
    failed=1
  elif [[ ! -e $mark ]]; then
    echo "FAIL ($1): no clean-end mark"
    failed=1
  else
    echo "ok ($1)"
  fi
}

terminate_when "once it is up" 'compgen -G "$root/run/kestrune-*" >/dev/null'
[[ -e $mark ]] || : >"$mark"
terminate_when "as soon as it has taken the home" '[[ ! -e $mark ]]'
exit $failed
