#!/usr/bin/env bash
# The checks that take seconds, run before any build: every C and C++ source against
# .clang-format, and every shell script against shellcheck (.shellcheckrc). A fault found here
# costs no build.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-format"
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

echo "== shellcheck"
# The scripts are those with a shell's #! line, whatever their names; the maintainer scripts'
# templates are POSIX sh, as dpkg runs them.
mapfile -t scripts < <(git ls-files | while read -r file; do
  [ -f "$file" ] && head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b' && echo "$file"
done)
shellcheck "${scripts[@]}"

echo "== layout"
tools/check_layout.sh
