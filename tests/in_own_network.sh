#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface up, for
# a test that changes the firewall: the machine's is left alone, and port 1433 there stays
# free for the other tests. Skips, with status 77 and the reason, where that cannot be had.
skip() {
  echo "skipped: $1"
  exit 77
}
# The namespace first: without root nothing else matters, and a plain user's PATH lacks
# /usr/sbin, where Debian puts nft, so a missing tool would be the wrong reason.
unshare -n true 2>/dev/null || skip "no network namespace can be made here (that takes root)"
PATH=$PATH:/usr/sbin:/sbin
export PATH
command -v nft >/dev/null || skip "nft is not installed (tools/install_deps.sh installs nftables)"
command -v ip >/dev/null || skip "ip is not installed (tools/install_deps.sh installs iproute2)"
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
