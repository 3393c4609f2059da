#!/usr/bin/env bash
# xvfb-run for the X tests, counting up from a display number drawn from a wide range, the server
# started with -noreset. Clients now and then could not connect ("could not connect to display") when
# many servers ran at once: xvfb-run -a alone starts every server at :99 and counts up, so servers
# started at once try the same numbers (4 of 192 runs of 16 at once; none of 160 from drawn
# numbers); and a server that resets as its last client leaves can drop a client connecting then
# (two X suites at once: 8 of 136 X tests; with -noreset, 1 of 204). When the test fails, the
# server's own output follows its own.
#   xvfb-run.sh [-a] [-s server arguments] <command> [arguments]
serverLog=$(mktemp)
trap 'rm -f "$serverLog"' EXIT
# The server's arguments (-s, else xvfb-run's own default), with -noreset.
serverArguments="-screen 0 1280x1024x24"
arguments=()
while [[ $# -gt 0 && $1 == -* ]]; do
  case $1 in
    -s) serverArguments=$2; shift 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done
status=0
xvfb-run -a -n "$((1000 + RANDOM % 30000))" -e "$serverLog" "${arguments[@]}" -s "$serverArguments -noreset" \
  "$@" || status=$?
if [[ $status -ne 0 && -s $serverLog ]]; then
  echo "--- the X server's output:"
  cat "$serverLog"
fi
exit "$status"
