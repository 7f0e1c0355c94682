#!/usr/bin/env bash
# clang-format and clang-tidy over the project's sources, with the checked-in configurations.
# Needs the release and fuzz build trees, whose compile commands clang-tidy reads.
set -euo pipefail
cd "$(dirname "$0")/.."

sources=(sockets/*.cpp sockets/*.h src/*.cpp src/*.h client/*.cpp client/*.h stream/*.cpp
         stream/*.h player/*.cpp player/*.h tests/*.cpp tests/*.h tests/injectors/*.c
         tests/injectors/*.h tests/windows/*.c tests/windows/import_fixtures/*.c
         tests/support/*.cpp tests/support/*.h bench/*.cpp bench/*.h bench/*.c fuzz/*.cpp
         tests/examples/*.cpp tests/examples/*.h examples/c/*.c)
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
# The Windows-only files are left out: they need Windows' headers, which this build lacks.
printf '%s\n' sockets/*_posix.cpp src/*.cpp client/*.cpp stream/*.cpp player/*.cpp tests/*.cpp \
  tests/support/*.cpp bench/*.cpp tests/examples/*.cpp examples/c/*.c |
  xargs -P "$(nproc)" -I{} bash -c 'tidy -p build/release "$1"' _ {}
tidy -p build/fuzz fuzz/*.cpp
