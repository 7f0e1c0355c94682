#!/usr/bin/env bash
# Makes the Wine prefix given ready for the tests and keeps its wineserver running until
# stop_wine.sh. A wineserver otherwise exits a few seconds after its last program, and a
# program that starts just then, or beside another that starts a server too, loses its
# connection ("wine client error ... Connection reset by peer") and ends without a word.
set -eu
prefix=$1
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
# The prefix is the tests' own: what an earlier run that was cut short left in it, a
# wineserver or the processes of a lost one, is ended; a second wineserver cannot start
# beside the first. Its record of the last wineserver goes first: that one is not this run's.
rm -f "$prefix/wineserver.pid"
"$(dirname "$0")/stop_wine.sh" "$prefix" >/dev/null
# Its own streams go nowhere a test runner waits on (it waits until every holder of its
# output is gone); what it says, as when it aborts, is kept in the prefix for stop_wine.sh.
wineserver -p </dev/null >/dev/null 2>"$prefix/wineserver.log"
# Its process id, for stop_wine.sh to tell it from a wineserver started after it.
for exe in /proc/[0-9]*/exe; do
  pid=${exe#/proc/}
  pid=${pid%/exe}
  # Processes come and go, and others' may be closed to us: ignore both.
  [[ "$(readlink "$exe" 2>/dev/null)" == */wineserver* ]] || continue
  if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
    echo "$pid" >"$prefix/wineserver.pid"
  fi
done
if [ ! -s "$prefix/wineserver.pid" ]; then
  echo "start_wine: no wineserver runs for $prefix: $(cat "$prefix/wineserver.log")"
  exit 1
fi
# The services wineboot starts live as long as the wineserver, so they too must not hold the
# runner's output; what they say is kept in the prefix, and shown if the start fails.
if ! wine wineboot --init </dev/null >"$prefix/wineboot.log" 2>&1; then
  cat "$prefix/wineboot.log"
  exit 1
fi
