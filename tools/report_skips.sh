#!/usr/bin/env bash
# The test command's last lines: what it skipped and why, then its verdict, so that "all
# checks passed" is never read as more than it is. Reads the last ctest run of every build
# tree (the JUnit file the test presets write) and the parts the package check left out
# (packaging/check_packages.sh writes them to build/package_check_skips.txt), and the cases
# GoogleTest skipped inside suites that passed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each skipped test of a ctest run as "TREE: TEST: REASON": the reason is the test's last line
# that starts "skipped: " (the project's tests say so when they skip), or else its last line
# of output, or else why ctest took it for skipped.
skipped_tests() {  # tree, JUnit file
  awk -v tree="$1" '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    function attribute(line, name) {
      if (!match(line, name "=\"[^\"]*\"")) return ""
      return substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    }
    function report() {
      if (!skipped) return
      reason = said != "" ? said : last != "" ? last : why
      print tree ": " text(name) ": " text(reason)
    }
    /<testcase / {
      name = attribute($0, "name"); skipped = attribute($0, "status") == "disabled"
      why = "disabled"; said = ""; last = ""; in_output = 0
    }
    /<skipped / { skipped = 1; why = attribute($0, "message") }
    /<system-out>/ { in_output = 1; sub(/.*<system-out>/, "") }
    in_output {
      line = $0
      ended = sub(/<\/system-out>.*/, "", line)
      if (line ~ /^skipped: /) said = substr(line, 10)
      if (line != "") last = line
      if (ended) in_output = 0
    }
    /<\/testcase>/ { report(); skipped = 0 }
  ' "$2"
}

# Each case a GoogleTest suite skipped within a test that passed, as "TREE: TEST: CASE:
# REASON", from ctest's whole log of the run (the JUnit file keeps only a passed test's first
# kilobyte): the reason is what GTEST_SKIP said, between its "Skipped" line and the case's end.
skipped_cases() {  # tree, ctest's log
  awk -v tree="$1" '
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test) }
    /^\[ RUN      \] / { reason = ""; in_reason = 0 }
    /: Skipped$/ { in_reason = 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      print tree ": " test ": " $4 ": " (reason != "" ? reason : "no reason given")
      in_reason = 0
      next
    }
    in_reason && !/^\[/ { reason = reason == "" ? $0 : reason " " $0 }
  ' "$2"
}

skips=()
for results in build/*/Testing/Temporary/junit.xml; do
  [ -e "$results" ] || continue
  tree=${results#build/}
  tree=${tree%%/*}
  mapfile -t -O "${#skips[@]}" skips < <(skipped_tests "$tree" "$results")
  log=${results%/junit.xml}/LastTest.log
  if [ -e "$log" ]; then
    mapfile -t -O "${#skips[@]}" skips < <(skipped_cases "$tree" "$log")
  fi
done
if [ -e build/package_check_skips.txt ]; then
  mapfile -t -O "${#skips[@]}" skips < <(sed 's/^/package check: /' build/package_check_skips.txt)
fi

if ((${#skips[@]} == 0)); then
  echo "== all checks passed, none skipped"
  exit 0
fi
echo "== skipped, each with its reason:"
printf '  %s\n' "${skips[@]}"
echo "== all checks passed but ${#skips[@]} skipped (listed above)"
