#!/usr/bin/env bash
# Installs the Debian packages that the builds and the tests need, those that are missing
# only. Run it as yourself: it asks for root, through sudo, only for apt. tools/test_all.sh
# runs it first, so a user who installs once can leave it out afterwards.
set -euo pipefail

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# apt needs root; the builds must not have it, or a later plain build meets root's files.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "install_deps: installing packages needs root: run this as root, or install sudo" >&2
    exit 1
  fi
}

# The builds' and the tests' tools, shellcheck for the scripts; then the package check's: git
# for the time of the last commit, lintian, man (man-db) for the manual pages,
# systemd-analyze (systemd) for the units, zip for the Windows package; nftables and iproute2
# for the tests in a network of their own; mono-mcs, nodejs and python3 for the example
# clients; nlohmann-json3-dev and librapidxml-dev, headers alone, for joint_grade's reports
# and joint_convert's JSON lines on both builds (and joint_view's suite); chromium to open
# joint_grade's HTML report in a test, python3-html5lib to parse it strictly, and
# chromium-sandbox, its setuid sandbox, without which chromium does not start where user
# namespaces are not allowed (a chroot, many containers); python3-scipy, whose rotations
# check joint_convert's forward kinematics, under Debian's own /usr/bin/python3; tmux for the
# player's keys, typed at a real terminal; libmicrohttpd-dev for joint_view and liblo-dev for
# joint_client's OSC out, with liblo-tools (oscdump) for its test, and chromium-driver,
# python3-selenium and python3-pil for joint_view's page in a real browser.
packages=(cmake g++ libgtest-dev googletest clang clang-format clang-tidy libclang-rt-14-dev
          shellcheck dpkg-dev file git unzip zip lintian man-db systemd g++-mingw-w64-i686 wine
          wine32:i386 nftables iproute2 mono-mcs nodejs python3 nlohmann-json3-dev
          librapidxml-dev chromium chromium-sandbox python3-scipy tmux libmicrohttpd-dev
          liblo-dev liblo-tools chromium-driver python3-selenium python3-pil python3-html5lib)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]} == 0)); then
  exit 0
fi
# wine32 is an i386 package: the architecture must be known before apt can find it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "== adding the i386 architecture for wine32"
  as_root dpkg --add-architecture i386
fi
echo "== installing ${missing[*]}"
as_root apt-get update -q
# sudo would drop the variable from the environment, so it goes on env's command line.
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
