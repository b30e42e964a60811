#!/bin/sh
# Runs a command on a virtual X display (xvfb-run) with a Wine prefix of its
# own: Wine's desktop belongs to the prefix's server, and one started without
# a display can show no window. The server is ended afterwards, so the next
# run starts on its own display.
#   run_with_display.sh WINE-PREFIX COMMAND...
set -u
WINEPREFIX="$1"
export WINEPREFIX
shift
xvfb-run -a "$@"
status=$?
wineserver -k >/dev/null 2>&1
exit $status
