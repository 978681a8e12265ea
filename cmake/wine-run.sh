#!/bin/sh
# Runs a Windows program under wine in a wine prefix of the build's own, so
# that tests never touch ~/.wine:  wine-run.sh <prefix folder> <program> [argument...]
#
# The prefix is made on first use, by one process while any others wait for
# it. No display is passed on: a message box then returns at once instead of
# waiting for a click that never comes.
set -eu

if [ "$#" -lt 2 ]; then
  echo "usage: $0 <prefix folder> <program> [argument...]" >&2
  exit 2
fi
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is made: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# One wineserver for the prefix that stays 30 s after its last program
# ends, instead of wine's 3 s: programs started one after another then never
# meet a server that is shutting down, which has been seen to fail a start.
# Its output goes nowhere, so no test's output pipe stays open behind it.
wineserver -p30 </dev/null >/dev/null 2>&1 || true

exec wine "$@"
