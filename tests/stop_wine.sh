#!/usr/bin/env bash
# Shuts down the Wine prefix given, and fails if any Wine process of it is left: a test that
# failed can leave services.exe, winedevice.exe and the like running with no wineserver.
set -u
prefix=$1
# The search below reads environments as processes started with them: this script's own
# must not name the prefix.
if [ -n "${WINEPREFIX+set}" ]; then exec env -u WINEPREFIX "$0" "$@"; fi
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix wineserver -w 2>/dev/null

# The processes whose environment names this prefix; what wineserver left, it did not know.
of_prefix() {
  for environ in /proc/[0-9]*/environ; do
    # Processes come and go, and others' environments may be closed to us: ignore both.
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
      pid=${environ#/proc/}
      echo "${pid%/environ}"
    fi
  done
}
left=$(of_prefix)
if [ -n "$left" ]; then
  echo "killing Wine processes left without a wineserver:" $left
  kill -KILL $left 2>/dev/null
  sleep 1
fi
left=$(of_prefix)
if [ -n "$left" ]; then
  echo "still running for $prefix:" $left
  exit 1
fi
echo "no Wine process left for $prefix"
