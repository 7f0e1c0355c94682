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
# beside the first.
"$(dirname "$0")/stop_wine.sh" "$prefix" >/dev/null
# Its own streams go nowhere: a test runner waits until every holder of its output is gone.
wineserver -p </dev/null >/dev/null 2>&1
# The services wineboot starts live as long as the wineserver, so they too must not hold the
# runner's output; what they say is kept in the prefix, and shown if the start fails.
if ! wine wineboot --init </dev/null >"$prefix/wineboot.log" 2>&1; then
  cat "$prefix/wineboot.log"
  exit 1
fi
