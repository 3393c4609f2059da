#!/usr/bin/env bash
# xvfb-run for the X tests, counting up from a display number drawn from a wide range. xvfb-run -a
# alone starts every server at :99 and counts up, so servers started at once try the same numbers,
# and now and then a client of one of them could not connect ("could not connect to display": 4 of
# 192 runs of 16 at once; none of 160 from drawn numbers). When the test fails, the server's own
# output follows its own.
#   xvfb-run.sh [xvfb-run options] <command> [arguments]
serverLog=$(mktemp)
trap 'rm -f "$serverLog"' EXIT
status=0
xvfb-run -a -n "$((1000 + RANDOM % 30000))" -e "$serverLog" "$@" || status=$?
if [[ $status -ne 0 && -s $serverLog ]]; then
  echo "--- the X server's output:"
  cat "$serverLog"
fi
exit "$status"
