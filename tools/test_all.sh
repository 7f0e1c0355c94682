#!/usr/bin/env bash
# Installs what the build and tests need when it is missing, builds every configuration and
# runs every test, then checks formatting and clang-tidy. Run from anywhere; as root (or with
# sudo at hand) on a machine that lacks packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev clang-format clang-tidy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
for preset in release asan; do
  echo "== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done

sources=(src/*.cpp src/*.h tests/*.cpp tests/*.h tests/*.c)
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"
echo "== clang-tidy"
printf '%s\n' src/*.cpp tests/*.cpp |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build/release --quiet
echo "== all checks passed"
