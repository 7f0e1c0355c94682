#!/bin/sh
# Writes the Debian changelog of the package (changelog.gz, as Debian wants it, gzip -9n)
# from CHANGELOG.md: an entry for every released version ("## VERSION (YYYY-MM-DD)", or
# "(YYYY-MM-DD HH:MM UTC)" for a second release of a day, as Debian wants each entry later), its
# paragraphs and list items as the entry's items, wrapped to 78 columns; the items of a list
# that follows a paragraph ending in a colon go under it. A section that names no release
# ("## Unreleased") is left out.
#   debian_changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUTPUT.gz
set -eu
changelog=$1 package=$2 maintainer=$3 output=$4

LC_ALL=C awk -v package="$package" -v maintainer="$maintainer" '
  # Prints text as one item: its first line after lead, the rest indented as far.
  function item(lead, text,    indent, n, words, i, line) {
    indent = lead
    gsub(/./, " ", indent)
    n = split(text, words, " ")
    line = lead
    for (i = 1; i <= n; i++) {
      if (line != lead && line != indent && length(line) + 1 + length(words[i]) > 78) {
        print line
        line = indent
      }
      line = line ((line == lead || line == indent) ? "" : " ") words[i]
    }
    print line
  }
  # Ends the paragraph or list item being read.
  function flush() {
    if (text == "") return
    if (is_bullet && under_colon) {
      item("    - ", text)
    } else {
      item("  * ", text)
      under_colon = !is_bullet && text ~ /:$/
    }
    text = ""
  }
  function close_entry() {
    flush()
    if (date == "") return
    cmd = "date -u -R -d \"" date "\""
    cmd | getline stamp
    close(cmd)
    print ""
    print " -- " maintainer "  " stamp
    date = ""
  }
  /^## / {
    close_entry()
    in_release = match($0, /^## [0-9][^ ]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]( [0-9][0-9]:[0-9][0-9] UTC)?\)$/)
    if (in_release) {
      split($0, heading, /[ ()]+/)
      date = heading[3] (heading[4] == "" ? "" : " " heading[4] " UTC")
      if (entries++) print ""
      print package " (" heading[2] ") unstable; urgency=medium"
      print ""
      under_colon = 0
    }
    next
  }
  !in_release || /^# / { next }
  /^$/ { flush(); next }
  /^- / { flush(); is_bullet = 1; text = substr($0, 3); next }
  {
    if (text == "") is_bullet = 0
    sub(/^ +/, "")
    text = (text == "" ? "" : text " ") $0
  }
  END {
    close_entry()
    if (!entries) {
      print "debian_changelog.sh: no released version in the changelog" > "/dev/stderr"
      exit 1
    }
  }
' "$changelog" >"$output.txt"
gzip -9nc "$output.txt" >"$output"
rm -f "$output.txt"
