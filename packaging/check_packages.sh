#!/usr/bin/env bash
# Checks the packages in build/packages as a user meets them: the checksums; the .deb's
# control fields and files, lintian, its manual pages, systemd units and maintainer scripts;
# the tarball's files; the zip's files and line ends; one exchange between the server and
# the client of each, one between the player and the client and one conversion of a sample
# and back, the .deb's unpacked with dpkg -x, the zip's under Wine; each one's joint_grade
# grading an example with the player beside it; two clients in a row served by the zip's
# joint_server_loop.cmd; last, that a second build in another folder makes the same bytes.
# Serves on port 1433, so it runs apart from the other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/packages
version=$(sed -n 's/^project(joint_server VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$packages/joint-server_${version}_amd64.deb
tgz=$packages/joint-server-${version}-linux-x86_64.tar.gz
zip=$packages/joint-server-${version}-win32.zip
prefix=$PWD/build/windows/wineprefix
tmp=$(mktemp -d)
# The programs started in the background, ended however the check ends.
started=()
trap 'kill "${started[@]}" 2>/dev/null || true; tests/windows/stop_wine.sh "$prefix" >/dev/null; rm -rf "$tmp"' EXIT
# The parts left out here, each with its reason, for the test command's last lines
# (tools/report_skips.sh).
skips=build/package_check_skips.txt
: >"$skips"

fail() {
  echo "check_packages: $*" >&2
  exit 1
}
same() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', found '$3'"
}
# The documents folder goes into the packages whole: its files under the folder given; the
# samples' folder likewise.
docs_under() { git ls-files docs | sed "s|^|$1/|"; }
samples_under() { git ls-files samples | sed "s|^samples/|$1/|"; }
# Runs a part that ends with status 77 and a last line "...skipped: REASON" where it cannot run
# here, and notes what was left out and why.
part() {  # what, then the command
  local what=$1 status=0 said
  shift
  said=$("$@") || status=$?
  [ -z "$said" ] || echo "$said"
  if [ "$status" = 77 ]; then
    echo "$what: ${said##*skipped: }" >>"$skips"
  elif [ "$status" != 0 ]; then
    exit "$status"
  fi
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
for library in libc6 liblo7 libmicrohttpd12; do
  [[ "$(field Depends)" =~ $library\ \(\>=\ [0-9.]+\) ]] || fail "Depends lacks $library: $(field Depends)"
done
[[ "$(field Description)" == "stand-in body tracker"* ]] || fail "Description: $(field Description)"
same "the .deb's files" "./usr/bin/joint_client
./usr/bin/joint_convert
./usr/bin/joint_grade
./usr/bin/joint_player
./usr/bin/joint_server
./usr/bin/joint_view
./usr/lib/systemd/system/joint-.service.d/sandbox.conf
./usr/lib/systemd/system/joint-player.service
./usr/lib/systemd/system/joint-server.service
./usr/share/doc/joint-server/CHANGELOG.md
./usr/share/doc/joint-server/README.md
./usr/share/doc/joint-server/changelog.gz
./usr/share/doc/joint-server/copyright
$(docs_under ./usr/share/doc/joint-server)
$(samples_under ./usr/share/doc/joint-server/samples)
./usr/share/lintian/overrides/joint-server
./usr/share/man/man1/joint_client.1.gz
./usr/share/man/man1/joint_convert.1.gz
./usr/share/man/man1/joint_grade.1.gz
./usr/share/man/man1/joint_player.1.gz
./usr/share/man/man1/joint_server.1.gz
./usr/share/man/man1/joint_view.1.gz" "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
# Every tag fails it, info ones too, but for the one overridden with its reason.
status=0
tags=$(lintian --fail-on error,warning,info --display-info "$deb" 2>&1) || status=$?
grep -vx 'running with root privileges is not recommended!' <<<"$tags" || true
same "lintian's status" 0 "$status"
dpkg -x "$deb" "$tmp/deb"
zcat "$tmp/deb/usr/share/doc/joint-server/changelog.gz" | dpkg-parsechangelog -l - -S Version |
  grep -qx "$version" || fail "changelog.gz does not start with version $version"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_server.1.gz" messages \
  "$tmp/deb/usr/bin/joint_server"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_client.1.gz" help \
  "$tmp/deb/usr/bin/joint_client"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_player.1.gz" help \
  "$tmp/deb/usr/bin/joint_player"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_view.1.gz" help \
  "$tmp/deb/usr/bin/joint_view"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_convert.1.gz" help \
  "$tmp/deb/usr/bin/joint_convert"
packaging/check_man_page.sh "$tmp/deb/usr/share/man/man1/joint_grade.1.gz" help \
  "$tmp/deb/usr/bin/joint_grade"
packaging/check_units.sh "$tmp/deb/usr/lib/systemd/system" "$tmp/deb/usr/share/man/man1" \
  "$tmp/deb"/usr/bin/*
part "the .deb's maintainer scripts" packaging/check_maintainer_scripts.sh "$deb"

echo "== $tgz"
top=joint-server-$version-linux-x86_64
same "the tarball's files" "$top/bin/joint_client
$top/bin/joint_convert
$top/bin/joint_grade
$top/bin/joint_player
$top/bin/joint_server
$top/bin/joint_view
$top/share/doc/joint-server/CHANGELOG.md
$top/share/doc/joint-server/LICENSE
$top/share/doc/joint-server/README.md
$top/share/doc/joint-server/copyright
$(docs_under "$top/share/doc/joint-server")
$(samples_under "$top/share/doc/joint-server/samples")
$top/share/man/man1/joint_client.1.gz
$top/share/man/man1/joint_convert.1.gz
$top/share/man/man1/joint_grade.1.gz
$top/share/man/man1/joint_player.1.gz
$top/share/man/man1/joint_server.1.gz
$top/share/man/man1/joint_view.1.gz" "$(tar -tzf "$tgz" | grep -v '/$' | sort)"
tar -xzf "$tgz" -C "$tmp"
for file in bin/joint_client bin/joint_convert bin/joint_grade bin/joint_player bin/joint_server \
  bin/joint_view share/man/man1/joint_client.1.gz share/man/man1/joint_convert.1.gz \
  share/man/man1/joint_grade.1.gz share/man/man1/joint_player.1.gz \
  share/man/man1/joint_server.1.gz share/man/man1/joint_view.1.gz; do
  cmp -s "$tmp/$top/$file" "$tmp/deb/usr/$file" || fail "the tarball's $file is not the .deb's"
done

echo "== $zip"
same "the zip's files" "LICENSE.txt
README.txt
joint_client.exe
joint_convert.exe
joint_grade.exe
joint_player.exe
joint_server.exe
joint_server_loop.cmd
$(samples_under samples)" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$tmp/zip"
for text in README.txt LICENSE.txt joint_server_loop.cmd; do
  ! grep -q $'[^\r]$\|^$' "$tmp/zip/$text" || fail "$text has a line that does not end in CR LF"
  [ "$(tail -c 2 "$tmp/zip/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text: last line"
done
for exe in src/joint_server client/joint_client player/joint_player convert/joint_convert \
  grade/joint_grade; do
  cmp -s "build/windows/$exe.exe" "$tmp/zip/$(basename $exe).exe" ||
    fail "$(basename $exe).exe in the zip is not the one the tests ran"
done

# A client's check of 3 frames, retried while nothing listens yet (status 3), must pass.
client_check() {  # name, client command...
  local name=$1 status=3 tries=0
  shift
  while [ $status = 3 ] && [ $tries -lt 120 ]; do
    sleep 0.25
    status=0
    "$@" --check --count 3 >"$tmp/client.out" 2>&1 || status=$?
    tries=$((tries + 1))
  done
  same "$name: the client's status" 0 "$status"
  grep -q "^3 frames from 127.0.0.1:1433, every slot well-formed" "$tmp/client.out" ||
    fail "$name: the client said $(cat "$tmp/client.out")"
}

# One run of a source and the client: the client's check passes, and the source then ends as
# its client leaves, with the status and the last words it should have: the server its
# recv() line, the player (told to end after one client) its summary.
exchange() {  # name, source command, its status, its output's pattern, client command...
  local name=$1 source=$2 expected=$3 words=$4 status=0
  shift 4
  $source >"$tmp/source.out" 2>&1 &
  local pid=$!
  client_check "$name" "$@"
  wait $pid || status=$?
  same "$name: the source's status" "$expected" "$status"
  grep -q "$words" "$tmp/source.out" || fail "$name: the source said $(cat "$tmp/source.out")"
}
server=(1 "^recv() error")
player=(0 "^1 client served, 3 frames sent")

echo "== the .deb's programs, unpacked"
bin=$tmp/deb/usr/bin
exchange "the .deb's server" "$bin/joint_server" "${server[@]}" "$bin/joint_client"
exchange "the .deb's player" "$bin/joint_player --clients 1 --quiet" "${player[@]}" \
  "$bin/joint_client"

# The line of a program's output that matches pattern, once it comes; its first group.
announced() {  # file, pattern
  local tries
  for ((tries = 0; tries < 120; tries++)); do
    if grep -q "$2" "$1"; then
      sed -n "s|$2|\\1|p" "$1" | head -n 1
      return
    fi
    sleep 0.25
  done
  fail "no line like '$2' came: $(cat "$1")"
}

# An HTTP/1.0 GET of path from 127.0.0.1:port, over bash's /dev/tcp, naming the host as a
# browser does: the answer's first bytes (all of it by default), read for at most 10 s.
http_get() {  # port, path[, bytes]
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$2" "$1" >&3
  answer=$(timeout 10 head -c "${3:-100000}" <&3 | tr -d '\0' || true)
  exec 3<&-
  printf '%s' "$answer"
}

echo "== the .deb's joint_view, against its player"
"$bin/joint_player" --bind 127.0.0.1 --port 0 --quiet --motion circle >"$tmp/player.out" 2>&1 &
player_pid=$!
started+=("$player_pid")
player_port=$(announced "$tmp/player.out" '^listening on 127\.0\.0\.1:\([0-9]*\)$')
"$bin/joint_view" --listen 127.0.0.1:0 127.0.0.1 "$player_port" >"$tmp/view.out" 2>&1 &
view_pid=$!
started+=("$view_pid")
view_port=$(announced "$tmp/view.out" '^open http://127\.0\.0\.1:\([0-9]*\)/$')
page=$(http_get "$view_port" /)
[[ "$page" == "HTTP/1.1 200 OK"* && "$page" == *"<canvas"* ]] || fail "the page: $page"
[[ "$(http_get "$view_port" /nothing)" == "HTTP/1.1 404 "* ]] || fail "another path was served"
events=$(http_get "$view_port" /events 4000)
[[ "$events" == *'event: frame'*'"kinds":"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"'* ]] ||
  fail "the page's events: $events"
kill "$view_pid" "$player_pid"
wait "$view_pid" || fail "joint_view did not end with status 0 at SIGTERM"
wait "$player_pid" || fail "joint_player did not end with status 0 at SIGTERM"
# A conversion of a user's: the walk sample to a spreadsheet gives the sample spreadsheet, and
# the spreadsheet back gives the recording.
conversion() {  # name, the samples' folder, convert command...
  local name=$1 samples=$2
  shift 2
  "$@" "$samples/walk.jrec" -o "$tmp/walk.csv" || fail "$name: walk.jrec to CSV failed"
  cmp -s "$tmp/walk.csv" "$samples/walk.csv" || fail "$name: walk.jrec's CSV is not walk.csv"
  "$@" "$tmp/walk.csv" -o "$tmp/walk.jrec" || fail "$name: the CSV back failed"
  cmp -s "$tmp/walk.jrec" "$samples/walk.jrec" || fail "$name: walk.csv is not walk.jrec again"
  rm "$tmp/walk.csv" "$tmp/walk.jrec"
}
conversion "the .deb's converter" "$tmp/deb/usr/share/doc/joint-server/samples" "$bin/joint_convert"

# The packaged joint_grade finds the player beside it and grades the Python example.
grade_check() {  # name, grade command...
  local name=$1 status=0
  shift
  "$@" --quiet --case 'stream.first-frame' --case 'ending.*' --case 'damage.slot' -- \
    "${client[@]}" >"$tmp/grade.out" 2>&1 || status=$?
  same "$name: joint_grade's status" 0 "$status"
  # The summary's line ends in CR LF on Windows.
  tr -d '\r' <"$tmp/grade.out" | grep -qx "9 passed, 0 failed" ||
    fail "$name: joint_grade said $(cat "$tmp/grade.out")"
}
client=(python3 examples/python/joint_stream.py '{host}' '{port}' '{count}' '{timeout}')
grade_check "the .deb's joint_grade" "$bin/joint_grade"

echo "== the zip's programs, under Wine"
tests/windows/start_wine.sh "$prefix" >/dev/null
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
exe=$tmp/zip
exchange "the zip's server" "wine $exe/joint_server.exe" "${server[@]}" wine "$exe/joint_client.exe"
exchange "the zip's player" "wine $exe/joint_player.exe --clients 1 --quiet" "${player[@]}" \
  wine "$exe/joint_client.exe"
conversion "the zip's converter" "$exe/samples" wine "$exe/joint_convert.exe"

client=(build/windows/examples/joint_stream.exe '{host}' '{port}' '{count}' '{timeout}')
grade_check "the zip's joint_grade" wine "$exe/joint_grade.exe"

echo "== the zip's joint_server_loop.cmd: two clients in a row"
(cd "$tmp/zip" && exec wine cmd /c joint_server_loop.cmd) >"$tmp/loop.out" 2>&1 &
loop=$!
for client in 1 2; do
  client_check "the loop's client $client" wine "$tmp/zip/joint_client.exe"
  # The run that served it ends as it leaves, before the loop starts the next one.
  for ((tries = 0; $(grep -c '^recv() error' "$tmp/loop.out") < client; tries++)); do
    [ $tries -lt 120 ] || fail "the loop's run $client did not end: $(cat "$tmp/loop.out")"
    sleep 0.25
  done
done
# The loop's third run still waits for a client: the prefix's shutdown ends it and the loop, as
# Wine's server ends them, where a signal could kill a run as it ends by itself, which can make
# the wineserver abort.
tests/windows/stop_wine.sh "$prefix" >/dev/null
wait $loop || true

echo "== a second build, in another folder"
packaging/check_reproducible.sh
echo "== the packages are as they should be"
