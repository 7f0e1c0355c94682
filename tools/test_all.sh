#!/usr/bin/env bash
# Installs what the build and tests need when it is missing, builds every configuration (Linux,
# Linux with sanitizers, 32-bit Windows) and runs every test, the Windows ones under Wine, then
# checks formatting and clang-tidy. Run from anywhere; as root, or with sudo at hand, on a
# machine that lacks packages.
set -euo pipefail
cd "$(dirname "$0")/.."

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

# wine32 is an i386 package: the architecture must be known before apt can find it.
if ! installed wine32:i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "== adding the i386 architecture for wine32"
  $sudo dpkg --add-architecture i386
fi
packages=(cmake g++ libgtest-dev googletest clang clang-format clang-tidy libclang-rt-14-dev
          g++-mingw-w64-i686 wine wine32:i386)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Windows first: the release tests run the same suite against its joint_server.exe.
for preset in windows release asan fuzz; do
  echo "== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done

sources=(src/*.cpp src/*.h client/*.cpp client/*.h tests/*.cpp tests/*.h tests/*.c bench/*.cpp
         fuzz/*.cpp)
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"
echo "== clang-tidy"
# The Windows-only file is left out: it needs Windows' headers, which this build lacks.
printf '%s\n' src/sockets_posix.cpp src/main.cpp src/tcp_ip_server.cpp src/value_slot.cpp \
  client/*.cpp tests/*.cpp bench/*.cpp |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build/release --quiet
clang-tidy -p build/fuzz --quiet fuzz/*.cpp
echo "== all checks passed"
