#!/usr/bin/env bash
# Checks the packages in build/packages as a user meets them: the checksums, the .deb's
# control fields and files, the tarball's files, the zip's files and line ends; and one
# exchange between the server and the client of each, the .deb's unpacked with dpkg -x, the
# zip's under Wine. Serves on port 1433, so it runs apart from the other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/packages
version=$(sed -n 's/^project(joint_server VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$packages/joint-server_${version}_amd64.deb
tgz=$packages/joint-server-${version}-linux-x86_64.tar.gz
zip=$packages/joint-server-${version}-win32.zip
prefix=$PWD/build/windows/wineprefix
tmp=$(mktemp -d)
trap 'tests/windows/stop_wine.sh "$prefix" >/dev/null; rm -rf "$tmp"' EXIT

fail() {
  echo "check_packages: $*" >&2
  exit 1
}
same() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', found '$3'"
}

echo "== checksums"
[ "$(wc -l <$packages/SHA256SUMS)" = 3 ] || fail "SHA256SUMS should name the three packages"
(cd $packages && sha256sum --quiet -c SHA256SUMS) || fail "a package does not match SHA256SUMS"

echo "== $deb"
field() { dpkg-deb --field "$deb" "$1"; }
same Package joint-server "$(field Package)"
same Version "$version" "$(field Version)"
same Architecture amd64 "$(field Architecture)"
same Section net "$(field Section)"
same Priority optional "$(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Depends)" =~ libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends lacks libc6: $(field Depends)"
[[ "$(field Description)" == "stand-in body tracker"* ]] || fail "Description: $(field Description)"
same "the .deb's files" "./usr/bin/joint_client
./usr/bin/joint_player
./usr/bin/joint_server
./usr/share/doc/joint-server/CHANGELOG.md
./usr/share/doc/joint-server/LICENSE
./usr/share/doc/joint-server/README.md
./usr/share/doc/joint-server/copyright" "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"

echo "== $tgz"
top=joint-server-$version-linux-x86_64
same "the tarball's files" "$top/bin/joint_client
$top/bin/joint_player
$top/bin/joint_server
$top/share/doc/joint-server/CHANGELOG.md
$top/share/doc/joint-server/LICENSE
$top/share/doc/joint-server/README.md
$top/share/doc/joint-server/copyright" "$(tar -tzf "$tgz" | grep -v '/$' | sort)"

echo "== $zip"
same "the zip's files" "LICENSE.txt
README.txt
joint_client.exe
joint_player.exe
joint_server.exe" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$tmp/zip"
for text in README.txt LICENSE.txt; do
  ! grep -q $'[^\r]$\|^$' "$tmp/zip/$text" || fail "$text has a line that does not end in CR LF"
  [ "$(tail -c 2 "$tmp/zip/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text: last line"
done
for exe in src/joint_server client/joint_client player/joint_player; do
  cmp -s "build/windows/$exe.exe" "$tmp/zip/$(basename $exe).exe" ||
    fail "$(basename $exe).exe in the zip is not the one the tests ran"
done

# One run of server and client: the client retries while nothing listens yet (status 3), its
# check passes, and the server then ends as its client leaves.
exchange() {  # name, server command, client command...
  local name=$1 server=$2
  shift 2
  $server >"$tmp/server.out" 2>&1 &
  local pid=$! status=3 tries=0
  while [ $status = 3 ] && [ $tries -lt 120 ]; do
    sleep 0.25
    status=0
    "$@" --check --count 3 >"$tmp/client.out" 2>&1 || status=$?
    tries=$((tries + 1))
  done
  same "$name: the client's status" 0 "$status"
  grep -q "^3 frames from 127.0.0.1:1433, every slot well-formed" "$tmp/client.out" ||
    fail "$name: the client said $(cat "$tmp/client.out")"
  status=0
  wait $pid || status=$?
  same "$name: the server's status" 1 "$status"
  grep -q "^recv() error" "$tmp/server.out" || fail "$name: the server said $(cat "$tmp/server.out")"
}

echo "== the .deb's programs, unpacked"
dpkg -x "$deb" "$tmp/deb"
exchange "the .deb" "$tmp/deb/usr/bin/joint_server" "$tmp/deb/usr/bin/joint_client"

echo "== the zip's programs, under Wine"
tests/windows/start_wine.sh "$prefix" >/dev/null
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
exchange "the zip" "wine $tmp/zip/joint_server.exe" wine "$tmp/zip/joint_client.exe"
echo "== the packages are as they should be"
