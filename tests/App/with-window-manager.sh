#!/usr/bin/env bash
# Runs a command under a window manager (openbox) on the display in $DISPLAY, as a desktop runs the
# program: the manager is started first and waited for (it runs its start-up command once it manages
# the screen), and ended after. The command sees KESTRUNE_TEST_WINDOW_MANAGER set.
#   with-window-manager.sh <command> [arguments]
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" &
manager=$!
until [[ -e $ready ]]; do
  if ! kill -0 "$manager" 2>/dev/null; then
    echo "the window manager ended before it managed the screen"
    exit 1
  fi
  sleep 0.1
done
rm -f "$ready"
status=0
KESTRUNE_TEST_WINDOW_MANAGER=openbox "$@" || status=$?
kill "$manager"
wait "$manager" 2>/dev/null
exit "$status"
