#!/usr/bin/env bash
# Checks the systemd units in UNIT_DIR as systemd would load them on a machine where the
# programs given are installed in /usr/bin: systemd-analyze verify passes on each without a
# word, its sandbox (joint-.service.d) keeps systemd-analyze security's exposure at 1.5 or
# below, and the manual page its Documentation= names is in MAN_DIR. With --stand-ins, a unit's
# program that was not given (not built) is replaced by an empty script, and its page is not
# looked for.
#   check_units.sh [--stand-ins] UNIT_DIR MAN_DIR PROGRAM...
set -euo pipefail
stand_ins=false
if [ "$1" = --stand-ins ]; then
  stand_ins=true
  shift
fi
units=$1 man=$2
shift 2
fail() {
  echo "check_units: $*" >&2
  exit 1
}

# A root of systemd's own units, these units and the programs.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/lib/systemd" "$root/usr/bin"
cp -r /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp -r "$units/." "$root/usr/lib/systemd/system/"
for program in "$@"; do cp "$program" "$root/usr/bin/"; done

checked=0
for unit in "$units"/*.service; do
  name=$(basename "$unit")
  program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [[ "$program" == /usr/bin/* ]] ||
    fail "$name: ExecStart= runs $program, not a program of /usr/bin"
  if [ ! -e "$root$program" ]; then
    $stand_ins || fail "$name: $program is not among the programs given"
    echo "$name: $(basename "$program") is not built; checked against a stand-in"
    printf '#!/bin/sh\nexit 0\n' >"$root$program"
    chmod +x "$root$program"
  else
    page=$(sed -n 's/^Documentation=man:\([^(]*\)(\([0-9]\))$/\1.\2.gz/p' "$unit")
    [ -n "$page" ] || fail "$name: no Documentation=man:PAGE(SECTION)"
    [ -f "$man/$page" ] || fail "$name: its manual page $page is not in $man"
  fi
  # A program that serves many clients needs a descriptor for each, the listener, its wait
  # and the standard streams; the unit's limit must leave it that room.
  clients=$(sed -n 's/^ExecStart=.*--max-clients \([0-9]*\).*/\1/p' "$unit")
  files=$(sed -n 's/^LimitNOFILE=\([0-9]*\)$/\1/p' "$unit")
  if [ -n "$clients" ] && { [ -z "$files" ] || [ "$files" -lt $((clients + 16)) ]; }; then
    fail "$name: LimitNOFILE=${files:-unset} leaves no room for --max-clients $clients"
  fi
  for limit in LimitNOFILE MemoryMax TasksMax; do
    grep -q "^$limit=" "$unit" || fail "$name: no $limit="
  done
  # Its warnings too ("Unknown key ..., ignoring") leave the status 0.
  if ! verify=$(systemd-analyze verify --root="$root" --man=no "$name" 2>&1) || [ -n "$verify" ]; then
    fail "$name: systemd-analyze verify says:
$verify"
  fi
  security=$(systemd-analyze security --offline=yes --root="$root" --threshold=15 "$name") ||
    fail "$name: exposed beyond 1.5:
$security"
  echo "$name: verified; $(grep -o 'Overall exposure level.*' <<<"$security")"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no unit in $units"
