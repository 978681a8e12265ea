#!/bin/sh
# Runs a Windows program under wine in a wine prefix of the build's own, so
# that tests never touch ~/.wine:
#
#   wine-run.sh [--from <template prefix>] <prefix folder> <program> [argument...]
#
# The prefix is made on first use, by one process while any others wait for
# it: by wine, or as a copy of the template prefix (made first if need be)
# whose files are hard links, wine's registry files aside, which wine
# replaces rather than rewrites. A prefix is some 700 MB and takes wine
# several seconds to make; a linked copy takes neither. No display is passed
# on: a message box then returns at once instead of waiting for a click that
# never comes.
set -eu

template=
if [ "${1:-}" = --from ]; then
  template=${2:?}
  shift 2
fi
if [ "$#" -lt 2 ]; then
  echo "usage: $0 [--from <template prefix>] <prefix folder> <program> [argument...]" >&2
  exit 2
fi
prefix=$1
shift
# Wine's own diagnostics stay off, but for the channels a caller names in
# BACKUP_WINEDEBUG (WINEDEBUG's form, such as "-all,err+eventlog"): they go
# to standard error with the program's own lines.
export WINEDEBUG="${BACKUP_WINEDEBUG:--all}"
# No Mono or Gecko installer when the prefix is made: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Makes the prefix $1, from the template $2 when one is given.
make_prefix() {
  [ ! -f "$1/system.reg" ] || return 0
  mkdir -p "$(dirname "$1")"
  (
    flock 9
    if [ ! -f "$1/system.reg" ]; then
      if [ -n "$2" ]; then
        make_prefix "$2" ""
        rm -rf "$1.making"
        cp -al "$2" "$1.making"
        for registry in "$1.making"/*.reg; do
          cp --remove-destination "$2/${registry##*/}" "$registry"
        done
        rm -rf "$1"
        mv "$1.making" "$1"
      else
        # Made aside and moved into place when wine is done with it: wine
        # writes system.reg long before the prefix is whole, and a copy of
        # a prefix still being made fails.
        rm -rf "$1.making"
        WINEPREFIX=$1.making wineboot --init >/dev/null 2>&1
        WINEPREFIX=$1.making wineserver --wait
        mv "$1.making" "$1"
      fi
    fi
  ) 9>"$1.lock"
}
make_prefix "$prefix" "$template"

export WINEPREFIX="$prefix"
# Without address-space randomisation, for wine and every process it starts
# (the setting is inherited): a new wine process must map its shared user
# data at a fixed address, and now and then a randomised layout had already
# put something there ("virtual_alloc_first_teb wine: failed to map the
# shared user data: c0000018"), so the start failed, CreateProcessW with
# ERROR_INTERNAL_ERROR (1359) or a test program ending at once without a
# line. Measured on 2 busy cores, 9,600 starts each: 4 such conflicts and 1
# failed start with randomisation, none without.
norandom=
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
  norandom="setarch $(uname -m) --addr-no-randomize"
fi

# One wineserver for the prefix that stays 30 s after its last program
# ends, instead of wine's 3 s: programs started one after another then never
# meet a server that is shutting down, which has been seen to fail a start.
# Its output goes nowhere, so no test's output pipe stays open behind it.
# It ends 0 when it started the server, 2 when one was running.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  # A new session: its first program starts the prefix's services
  # (wineboot, services.exe, winedevice.exe), which keep that program's
  # standard output and error. Started here by a program of their own,
  # their lines go nowhere instead of into a test's: under load,
  # winedevice.exe has been seen to crash ("wine: Unhandled page fault ...
  # starting debugger...") into the standard error of a run under test.
  $norandom wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
fi

exec $norandom wine "$@"
