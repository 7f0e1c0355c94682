#!/usr/bin/env bash
# The one test command: installs what the build and tests need when it is missing, builds
# every configuration (Linux, Linux with sanitizers, the fuzz run, 32-bit Windows with its
# unit tests) and runs every test, the Windows ones under Wine; then builds the packages and
# checks them, and runs clang-format and clang-tidy. Run it from anywhere, as yourself: it
# asks for root, through sudo, only to install packages.
set -euo pipefail
cd "$(dirname "$0")/.."

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# apt needs root; the builds must not have it, or a later plain build meets root's files.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "test_all: installing packages needs root: run this as root, or install sudo" >&2
    exit 1
  fi
}

packages=(cmake g++ libgtest-dev googletest clang clang-format clang-tidy libclang-rt-14-dev
          dpkg-dev file unzip g++-mingw-w64-i686 wine wine32:i386)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  # wine32 is an i386 package: the architecture must be known before apt can find it.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "== adding the i386 architecture for wine32"
    as_root dpkg --add-architecture i386
  fi
  echo "== installing ${missing[*]}"
  as_root apt-get update -q
  # sudo would drop the variable from the environment, so it goes on env's command line.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Windows first: the release tests run the same suites against its exes.
for preset in windows windows-unit release asan fuzz; do
  echo "== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done

tools/package.sh
tests/check_packages.sh

sources=(src/*.cpp src/*.h client/*.cpp client/*.h tests/*.cpp tests/*.c tests/support/*.cpp
         tests/support/*.h bench/*.cpp fuzz/*.cpp)
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"
echo "== clang-tidy"
# The Windows-only file is left out: it needs Windows' headers, which this build lacks.
printf '%s\n' src/sockets_posix.cpp src/main.cpp src/tcp_ip_server.cpp src/value_slot.cpp \
  client/*.cpp tests/*.cpp tests/support/*.cpp bench/*.cpp |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build/release --quiet
clang-tidy -p build/fuzz --quiet fuzz/*.cpp
echo "== all checks passed"
