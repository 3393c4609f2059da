#!/usr/bin/env bash
# xvfb-run for the X tests, counting up from a display number drawn from a wide range. xvfb-run -a
# alone starts every server at :99 and counts up, so servers started at once try the same numbers,
# and now and then a client of one of them could not connect ("could not connect to display": 4 of
# 192 runs of 16 at once; none of 160 from drawn numbers).
#   xvfb-run.sh [xvfb-run options] <command> [arguments]
exec xvfb-run -a -n "$((1000 + RANDOM % 30000))" "$@"
