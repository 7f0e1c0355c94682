#!/usr/bin/env bash
# clang-format and clang-tidy over the project's sources, with the checked-in configurations.
# Needs the release and fuzz build trees, whose compile commands clang-tidy reads.
set -euo pipefail
cd "$(dirname "$0")/.."

sources=(sockets/*.cpp sockets/*.h src/*.cpp src/*.h client/*.cpp client/*.h tests/*.cpp
         tests/*.h tests/injectors/*.c tests/windows/*.c tests/support/*.cpp tests/support/*.h
         bench/*.cpp bench/*.h bench/*.c fuzz/*.cpp)
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "== clang-tidy"
# clang-tidy counts the warnings it suppressed in system headers on stderr, one line a file,
# even with --quiet; those lines are no finding, and every other line is kept.
tidy() {
  local status=0
  clang-tidy --quiet "$@" 2> >(grep -Ev '^[0-9]+ warnings? generated\.$' >&2) || status=$?
  return $status
}
export -f tidy
# The Windows-only file is left out: it needs Windows' headers, which this build lacks.
printf '%s\n' sockets/sockets_posix.cpp src/*.cpp client/*.cpp tests/*.cpp tests/support/*.cpp \
  bench/*.cpp | xargs -P "$(nproc)" -I{} bash -c 'tidy -p build/release "$1"' _ {}
tidy -p build/fuzz fuzz/*.cpp
