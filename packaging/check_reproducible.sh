#!/usr/bin/env bash
# Packs the sources a second time in another folder (a copy of the files git knows, as they
# stand, changes not yet committed included), with another umask and locale, and holds the
# three packages to those in build/packages byte for byte: one commit makes the same
# packages wherever it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/packages
# The second build must take its times from the same commit as the first; the copy has no
# git history to take them from.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

copy=$(mktemp -d)/elsewhere/joint-server
trap 'rm -rf "$(dirname "$(dirname "$copy")")"' EXIT
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$copy"

echo "== packing again in $copy"
(umask 0002 && LC_ALL=C.UTF-8 "$copy/tools/package.sh") >"$copy.log" 2>&1 || {
  cat "$copy.log"
  echo "check_reproducible: the second build failed" >&2
  exit 1
}
differ=0
for package in "$packages"/*.deb "$packages"/*.tar.gz "$packages"/*.zip; do
  if cmp -s "$package" "$copy/$package"; then
    echo "the same bytes: $(basename "$package")"
  else
    echo "check_reproducible: $(basename "$package") differs between $PWD and $copy" >&2
    differ=1
  fi
done
exit $differ
