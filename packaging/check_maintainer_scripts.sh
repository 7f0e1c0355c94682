#!/usr/bin/env bash
# Runs the maintainer scripts of the .deb given through every step of a package's life, with
# systemd running and without, against stand-ins for systemctl and Debian's systemd helpers
# that only note how they were called, and holds the calls to what they must be: units
# recorded but never enabled or started on install, restarted after an upgrade only if
# running or enabled, stopped before removal, their links gone after a purge. Needs
# unshare: a private /run says whether systemd runs.
#   check_maintainer_scripts.sh DEB
set -euo pipefail
deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A private /run takes a mount namespace, which a chroot or a container may refuse: the check
# is then skipped with the reason and status 77, as it cannot tell systemd's presence from its
# absence.
if ! unshare --map-root-user --mount true 2>/dev/null; then
  echo "check_maintainer_scripts: skipped: no mount namespace can be made here"
  exit 77
fi
dpkg-deb --control "$deb" "$tmp/control"
dpkg-deb --extract "$deb" "$tmp/files"
units=$(cd "$tmp/files/usr/lib/systemd/system" && echo *.service)
mkdir "$tmp/bin"
for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$tmp/calls" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done

failed=0
# systemd running or not, the script and its arguments, the calls it must make.
check() {
  local systemd=$1 script=$2 args=$3 expected=$4
  : >"$tmp/calls"
  # shellcheck disable=SC2016  # the $1 to $4 are sh -c's own arguments, expanded in there
  unshare --map-root-user --mount sh -c '
    mount -t tmpfs none /run
    if [ "$1" = yes ]; then mkdir -p /run/systemd/system; fi
    PATH=$2:$PATH "$3" $4' _ "$systemd" "$tmp/bin" "$tmp/control/$script" "$args" ||
    { echo "check_maintainer_scripts: $script $args (systemd: $systemd) failed" >&2; failed=1; }
  expected=${expected//UNITS/$units}
  if [ "$(cat "$tmp/calls")" != "$expected" ]; then
    echo "check_maintainer_scripts: $script $args (systemd: $systemd) called:" >&2
    sed 's/^/  /' "$tmp/calls" >&2
    echo "  where it must call:" >&2
    # shellcheck disable=SC2001  # every line indented, which no expansion does
    sed 's/^/  /' <<<"$expected" >&2
    failed=1
  fi
}
check yes postinst configure "deb-systemd-helper update-state UNITS
systemctl --system daemon-reload"
check yes postinst "configure 1.0.0" "deb-systemd-helper update-state UNITS
systemctl --system daemon-reload
deb-systemd-invoke restart UNITS"
check yes prerm remove "deb-systemd-invoke stop UNITS"
check yes prerm "upgrade 1.0.1" ""
check yes postrm remove "systemctl --system daemon-reload"
check yes postrm purge "deb-systemd-helper purge UNITS"
check no postinst configure "deb-systemd-helper update-state UNITS"
check no postinst "configure 1.0.0" "deb-systemd-helper update-state UNITS"
check no prerm remove ""
check no postrm remove ""
check no postrm purge "deb-systemd-helper purge UNITS"
[ $failed = 0 ] && echo "the maintainer scripts never enable or start a unit ($units)"
exit $failed
