#!/usr/bin/env bash
# The test command's last lines: what failed, what did not run and what was skipped, each with
# its reason, then its verdict, so that "all checks passed" is never read as more than it is
# and a failure never hides what else went missing. Reads the last ctest run of every build
# tree (the JUnit file the test presets write: the tests that failed and those skipped) and
# the parts the package check left out (packaging/check_packages.sh writes them to
# build/package_check_skips.txt), and the cases GoogleTest skipped inside suites that passed.
# The steps that failed or did not run are the caller's to say, with --failed and --not-run
# (tools/test_all.sh does); the status is 1 when anything failed.
#
#   tools/report_skips.sh [--failed WHAT]... [--not-run WHAT]...
set -euo pipefail
cd "$(dirname "$0")/.."

failed=()
not_run=()
while (($# > 0)); do
  case $1 in
    --failed) failed+=("$2") ;;
    --not-run) not_run+=("$2") ;;
    *)
      echo "usage: tools/report_skips.sh [--failed WHAT]... [--not-run WHAT]..." >&2
      exit 2
      ;;
  esac
  shift 2
done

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

# Each test of a ctest run that failed (its time limit passed, or it ended as it should not), as
# "TREE: TEST failed".
failed_tests() {  # tree, JUnit file
  awk -v tree="$1" '
    /<testcase / && /status="fail"/ {
      match($0, /name="[^"]*"/)
      print tree ": " substr($0, RSTART + 6, RLENGTH - 7) " failed"
    }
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
  mapfile -t -O "${#failed[@]}" failed < <(failed_tests "$tree" "$results")
  log=${results%/junit.xml}/LastTest.log
  if [ -e "$log" ]; then
    mapfile -t -O "${#skips[@]}" skips < <(skipped_cases "$tree" "$log")
  fi
done
if [ -e build/package_check_skips.txt ]; then
  mapfile -t -O "${#skips[@]}" skips < <(sed 's/^/package check: /' build/package_check_skips.txt)
fi

# Each list under its heading, if it holds anything.
list() {  # heading, then the lines
  local heading=$1
  shift
  (($# > 0)) || return 0
  echo "== $heading"
  printf '  %s\n' "$@"
}
list "skipped, each with its reason:" "${skips[@]}"
list "not run:" "${not_run[@]}"
list "failed:" "${failed[@]}"

if ((${#failed[@]} > 0)); then
  echo "== FAILED: ${#failed[@]} failed, ${#not_run[@]} not run, ${#skips[@]} skipped (listed above)"
  exit 1
fi
if ((${#not_run[@]} > 0)); then
  echo "== not every check ran: ${#not_run[@]} not run, ${#skips[@]} skipped (listed above)"
  exit 1
fi
if ((${#skips[@]} == 0)); then
  echo "== all checks passed, none skipped"
  exit 0
fi
echo "== all checks passed but ${#skips[@]} skipped (listed above)"
