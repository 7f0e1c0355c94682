#!/bin/sh
# Makes a gzipped manual page from its template in packaging/man/: @VERSION@ and @DATE@ become
# the project's version and the page's date. Given a program, the template's lines
# @SYNOPSIS@, @SUMMARY@ and @OPTIONS@ become the program's own --help text in roff, so that
# the page's option list is the program's and cannot drift from it. Without one, the page
# is written out whole and no program is run (joint_server would start serving).
#   man_page.sh TEMPLATE OUTPUT.gz VERSION DATE [PROGRAM]
set -eu
template=$1 output=$2 version=$3 date=$4 program=${5:-}
help=$output.help
trap 'rm -f "$help" "$output.roff" "$output.new"' EXIT
placeholders=$(grep -c '^@\(SYNOPSIS\|SUMMARY\|OPTIONS\)@$' "$template" || true)
if [ -n "$program" ]; then
  [ "$placeholders" = 3 ] || {
    echo "man_page.sh: $template needs @SYNOPSIS@, @SUMMARY@ and @OPTIONS@ lines" >&2
    exit 1
  }
  "$program" --help >"$help"
else
  [ "$placeholders" = 0 ] || {
    echo "man_page.sh: $template asks for a help text, and no program was given" >&2
    exit 1
  }
  : >"$help"
fi

# The help's first line is its usage (with the indented lines under it, more forms of the
# command), the lines up to the first empty one the summary, and the rest options (two
# spaces, the option, two or more spaces, its text, longer texts going on in lines indented
# further) and paragraphs; a line that starts with "Exit status:" starts a section of that
# name.
awk -v version="$version" -v date="$date" -v help="$help" '
  # Text as roff shows it literally: backslashes, minus signs and quotes as themselves.
  function esc(s,    out, i, c) {
    out = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "\\") out = out "\\e"
      else if (c == "-") out = out "\\-"
      else if (c == "\047") out = out "\\(aq"
      else if (c == "`") out = out "\\(ga"
      else out = out c
    }
    return (out ~ /^\./) ? "\\&" out : out
  }
  # An option in bold, the names of its values (N, FPS) in italics.
  function term(s,    words, n, i, w, out) {
    n = split(s, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
      w = esc(words[i])
      if (words[i] ~ /^-/) w = "\\fB" w "\\fR"
      else gsub(/[A-Z][A-Z0-9_]*/, "\\fI&\\fR", w)
      out = out (i > 1 ? " " : "") w
    }
    return out
  }
  # The usage line, and those under it that go on with more forms of the command, each a
  # line of the synopsis.
  function synopsis(    i, line, name) {
    for (i = 1; i <= usage_lines; i++) {
      line = lines[i]
      if (i == 1) sub(/^usage: */, "", line)
      sub(/^ */, "", line)
      name = line
      sub(/ .*/, "", name)
      sub(/^[^ ]* */, "", line)
      if (i > 1) print ".br"
      print ".B " esc(name)
      if (line != "") print term(line)
    }
  }
  function summary(    i) {
    for (i = usage_lines + 1; i <= count && lines[i] != ""; i++) print esc(lines[i])
  }
  function options(    i, line, in_item, paragraph, rest) {
    for (i = usage_lines + 1; i <= count && lines[i] != ""; i++) {}
    print ".SH OPTIONS"
    paragraph = 1
    for (; i <= count; i++) {
      line = lines[i]
      if (line == "") {
        paragraph = 1
        in_item = 0
      } else if (line ~ /^  [^ ]/) {
        line = substr(line, 3)
        rest = ""
        if (match(line, /   */)) {
          rest = substr(line, RSTART + RLENGTH)
          line = substr(line, 1, RSTART - 1)
        }
        # A tag shorter than the indent would have its text run on after it on the same
        # line ("--loop with --replay, ..."): every text starts below its option.
        print ".TP"
        print term(line)
        print ".br"
        if (rest != "") print esc(rest)
        in_item = 1
        paragraph = 0
      } else if (in_item && line ~ /^   /) {
        sub(/^ */, "", line)
        print esc(line)
      } else if (line ~ /^Exit status:/ && !exit_section) {
        print ".SH \"EXIT STATUS\""
        sub(/^Exit status: */, "", line)
        exit_section = 1
        if (line != "") print esc(line)
        paragraph = 0
        in_item = 0
        continue
      } else {
        if (paragraph || in_item) print ".PP"
        paragraph = 0
        in_item = 0
        sub(/^ */, "", line)
        print esc(line)
      }
    }
  }
  BEGIN {
    while ((getline line < help) > 0) lines[++count] = line
    if (count > 0 && lines[1] !~ /^usage: /) {
      print "man_page.sh: the help does not start with \"usage: \"" > "/dev/stderr"
      exit 1
    }
    for (usage_lines = 1; usage_lines < count && lines[usage_lines + 1] ~ /^ +[^ ]/;) usage_lines++
  }
  /^@SYNOPSIS@$/ { synopsis(); next }
  /^@SUMMARY@$/ { summary(); next }
  /^@OPTIONS@$/ { options(); next }
  /^\.\\"/ { next }  # comments of the template, not of the page
  { gsub(/@VERSION@/, version); gsub(/@DATE@/, date); print }
' "$template" >"$output.roff"
# A page is whole or not there, so that a failed run is run again.
gzip -9nc "$output.roff" >"$output.new"
mv "$output.new" "$output"
