#!/usr/bin/env bash
# Holds the layout in CONTRIBUTING.md to the repository: every file git knows is named there
# by its path (or a folder's "dir/*"), and every path named there is a file git knows, so the
# description can neither miss a file nor outlive one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The section's words in backquotes; those with a slash in them must be paths.
# shellcheck disable=SC2016  # the backquotes are Markdown's, matched as they stand
named=$(awk '/^## Layout$/ {on = 1; next} /^## / {on = 0} on' CONTRIBUTING.md |
  grep -oE '`[^` ]+`' | tr -d '`' | sort -u)
files=$(git ls-files | sort)

status=0
while read -r file; do
  grep -qxF "$file" <<<"$named" && continue
  # A folder of data is named once, as "dir/*".
  dir=${file%/*}
  [ "$dir" != "$file" ] && grep -qxF "$dir/*" <<<"$named" && continue
  echo "check_layout: CONTRIBUTING.md's layout does not name $file" >&2
  status=1
done <<<"$files"

grep '/' <<<"$named" | while read -r path; do
  case $path in
    */) [ -n "$(git ls-files -- "$path")" ] && continue ;;
    */\*) [ -n "$(git ls-files -- "${path%\*}")" ] && continue ;;
    *) grep -qxF "$path" <<<"$files" && continue ;;
  esac
  echo "check_layout: CONTRIBUTING.md's layout names $path, which git does not hold" >&2
  exit 1
done || status=1
exit $status
