#!/bin/sh
# Writes CHANGELOG.md as a Debian changelog, which a Debian package carries in its doc folder:
# one entry per "## VERSION - YYYY-MM-DD" section, its paragraphs and bullets as the entry's
# items, filled to the 80 columns Debian's changelogs keep to.
#   debian-changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" > changelog
set -eu
LC_ALL=C TZ=UTC awk -v package="$2" -v maintainer="$3" '
    function flush_item(    n, words, i, line) {
        if (item == "") return
        n = split(item, words, " ")
        line = "  *"
        for (i = 1; i <= n; i++) {
            if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
            line = line " " words[i]
        }
        print line
        item = ""
    }
    function close_entry(    cmd, stamp) {
        flush_item()
        if (version == "") return
        cmd = "date -R -u -d " date
        cmd | getline stamp
        close(cmd)
        printf "\n -- %s  %s\n", maintainer, stamp
        version = ""
    }
    /^## [0-9]/ {
        close_entry()
        if (entries++) print ""
        version = $2; date = $4
        printf "%s (%s) unstable; urgency=medium\n\n", package, version
        next
    }
    /^## / { close_entry(); next }
    version == "" { next }
    /^$/ { flush_item(); next }
    /^- / { flush_item(); item = substr($0, 3); next }
    { sub(/^ +/, ""); item = item == "" ? $0 : item " " $0 }
    END { close_entry() }
' "$1"
