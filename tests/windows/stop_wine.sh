#!/usr/bin/env bash
# Shuts down the Wine prefix given, and fails if any Wine process of it is left: a test that
# failed can leave services.exe, winedevice.exe and the like running with no wineserver. Fails
# too if the wineserver that start_wine.sh started had ended before: it took the prefix's
# programs with it, and Wine started others for the next ones, which exit when idle.
set -u
prefix=$1
# The search below reads environments as processes started with them: this script's own
# must not name the prefix.
if [ -n "${WINEPREFIX+set}" ]; then exec env -u WINEPREFIX "$0" "$@"; fi

lost=false
if [ -e "$prefix/wineserver.pid" ]; then
  pid=$(<"$prefix/wineserver.pid")
  rm -f "$prefix/wineserver.pid"
  # Ended, or its number taken since by another process.
  if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != */wineserver* ]] ||
    ! { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
    lost=true
    said=$(cat "$prefix/wineserver.log" 2>/dev/null)
    echo "the wineserver of $prefix (process $pid) ended before its shutdown; it said:" \
      "${said:-nothing}" >&2
  fi
fi
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix wineserver -w 2>/dev/null

# This script's callers may have started with the prefix in their environment too (the
# setup test does), and are spared.
callers=" "
pid=$PPID
while [ "$pid" -gt 1 ]; do
  callers+="$pid "
  stat=$(<"/proc/$pid/stat")
  # shellcheck disable=SC2086  # split on purpose: the fields after the command's name
  set -- ${stat##*) }  # state, then the parent's pid
  pid=$2
done

# The processes whose environment names this prefix; what wineserver left, it did not know.
of_prefix() {
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ "$callers" == *" $pid "* ]] && continue
    # Processes come and go, and others' environments may be closed to us: ignore both.
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
      echo "$pid"
    fi
  done
}
mapfile -t left < <(of_prefix)
if ((${#left[@]} > 0)); then
  echo "killing Wine processes left without a wineserver:" "${left[@]}"
  kill -KILL "${left[@]}" 2>/dev/null
  sleep 1
fi
mapfile -t left < <(of_prefix)
if ((${#left[@]} > 0)); then
  echo "still running for $prefix:" "${left[@]}"
  exit 1
fi
echo "no Wine process left for $prefix"
if $lost; then exit 1; fi
