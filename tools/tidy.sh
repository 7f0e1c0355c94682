#!/usr/bin/env bash
# clang-tidy over the project's sources, with the checked-in configuration (.clang-tidy).
# Needs the release and fuzz build trees, whose compile commands it reads.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-tidy"
# clang-tidy counts the warnings it suppressed in system headers on stderr, one line a file,
# even with --quiet; those lines are no finding, and every other line is kept.
tidy() {
  local status=0
  clang-tidy --quiet "$@" 2> >(grep -Ev '^[0-9]+ warnings? generated\.$' >&2) || status=$?
  return $status
}
export -f tidy
# Every C++ source, and the C example clients copy: the C of the injectors and the reference
# servers is plain interposer and benchmark code, which the library-safety checks only fight.
# The Windows-only files are left out: they need Windows' headers, which this build lacks.
# The fuzz targets are in the fuzz tree alone. $1 is the inner shell's: the file xargs gives.
# shellcheck disable=SC2016
git ls-files '*.cpp' 'examples/*.c' |
  grep -vE '(_windows\.cpp|^tests/windows/|^fuzz/)' |
  xargs -P "$(nproc)" -n 1 bash -c 'tidy -p build/release "$1"' _
mapfile -t fuzz_targets < <(git ls-files 'fuzz/*.cpp')
tidy -p build/fuzz "${fuzz_targets[@]}"
