#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface up, for
# a test that changes the firewall: the machine's is left alone, and port 1433 there stays
# free for the other tests. Root makes one at once; anyone else makes one inside a user
# namespace of their own (unshare -r), where the system allows that. Skips, with status 77
# and the reason, where neither can be had.
skip() {
  echo "skipped: $1"
  exit 77
}
# The namespace first: without one nothing else matters, and a plain user's PATH lacks
# /usr/sbin, where Debian puts nft, so a missing tool would be the wrong reason.
if unshare -n true 2>/dev/null; then
  own=-n
elif refused=$(unshare -rn true 2>&1); then
  own=-rn
else
  skip "no network namespace can be made here: not as root, and this system refuses a user \
namespace (${refused#unshare: }), as a chroot or many containers do"
fi
PATH=$PATH:/usr/sbin:/sbin
export PATH
command -v nft >/dev/null || skip "nft is not installed (tools/install_deps.sh installs nftables)"
command -v ip >/dev/null || skip "ip is not installed (tools/install_deps.sh installs iproute2)"
exec unshare "$own" sh -c 'ip link set lo up && exec "$@"' sh "$@"
