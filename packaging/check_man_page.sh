#!/usr/bin/env bash
# Checks a manual page against its program. man renders it without a warning, with every
# groff warning on, at 80 columns. A page of mode help shows the program's --help text
# whole: its usage as the synopsis, its summary opening the description, the rest as the
# options and the exit status. A page of mode messages lists the failure lines ("CALL()
# error N") of exactly the calls whose names the program holds. Both are held to the program
# as built, so that neither can drift from the other.
#   check_man_page.sh PAGE.1.gz help|messages PROGRAM
set -euo pipefail
page=$1 mode=$2 program=$3

fail() {
  echo "check_man_page: $page: $*" >&2
  exit 1
}
same() {  # what, expected, found
  [ "$2" = "$3" ] || fail "$1: the page and the program differ:
  program: $2
  page:    $3"
}
# Text as one line with single spaces, however it was wrapped and indented.
flat() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# As lintian runs man, at 80 columns and with every groff warning on.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings=w -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man failed: $warnings"
[ -z "$warnings" ] || fail "man warns:
$warnings"

# The page as plain text, and one section of it: the lines under its heading, headings
# being the lines that start in the first column.
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page")
section() { awk -v name="$1" '/^[^ ]/ { on = ($0 == name); next } on' <<<"$text"; }

case $mode in
help)
  help=$("$program" --help)
  [[ "$help" == "usage: "* ]] || fail "$program --help does not start with \"usage: \""
  usage_lines=$(awk 'NR > 1 && !/^ +[^ ]/ { print NR - 1; exit }' <<<"$help")
  same "the synopsis" "$(head -n "$usage_lines" <<<"$help" | sed 's/^usage: //' | flat)" \
    "$(section SYNOPSIS | flat)"
  summary=$(awk -v n="$usage_lines" 'NR > n && /^$/ { exit } NR > n' <<<"$help" | flat)
  same "the summary" "$summary" "$(section DESCRIPTION | awk '/^$/ { exit } 1' | flat)"
  # The help after its summary; on the page, the options and the exit status, whose
  # heading stands for the help's "Exit status:".
  options=$(section OPTIONS)
  if grep -q '^EXIT STATUS$' <<<"$text"; then
    options+=$'\nExit status:\n'$(section "EXIT STATUS")
  fi
  same "the options and exit status" \
    "$(awk -v n="$usage_lines" 'rest; NR > n && /^$/ { rest = 1 }' <<<"$help" | flat)" \
    "$(flat <<<"$options")"
  # Each option on a line of its own, its text below it, short as it may be: the help's
  # option is what comes before two spaces, and the page shows it at the items' indent.
  shown=$(section OPTIONS)
  while IFS= read -r option; do
    grep -qxF "       $option" <<<"$shown" ||
      fail "the option \"$option\" does not stand on a line of its own:
$(grep -F -- "$option" <<<"$shown" | head -n 1)"
  done < <(awk -v n="$usage_lines" 'NR > n && /^  [^ ]/ { sub(/^  /, ""); sub(/  .*/, ""); print }' <<<"$help")
  ;;
messages)
  # The program may hold each line whole or its call's name apart from a shared format.
  calls() { grep -aoE '\<[a-z]+\(\)' | sort -u | flat; }
  expected=$(calls <"$program")
  if [ -z "$expected" ] || ! grep -aq 'error %d' "$program"; then
    fail "$program holds no failure line"
  fi
  listed=$(section DIAGNOSTICS | grep -oE '^ *[a-z]+\(\) error' | calls)
  same "the failing calls" "$expected" "$listed"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "$page: renders without a warning and matches $program"
