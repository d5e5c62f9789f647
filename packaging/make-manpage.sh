#!/bin/sh
# Writes the manual page palnor(1) from the help texts of the `palnor` it is given: the overview
# of `palnor --help` and each command's `palnor COMMAND --help`, so that the page holds exactly
# what the program says and cannot drift from it. Run by the build after `palnor` is linked.
#   make-manpage.sh PALNOR OUT
set -eu
palnor="$1"
out="$2"

overview="$("$palnor" --help)"
version="$("$palnor" --version | sed 's/^palnor //')"
summary="$(printf '%s\n' "$overview" | sed -n '1s/^palnor [^:]*: //p')"
commands="$(printf '%s\n' "$overview" | sed -n '/^Commands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')"

# A help text as roff: "Usage:" lines as a block kept as it is, a line under a heading that
# starts with an option as a tagged paragraph (the option, then its description, continuation
# lines joined), other indented lines as a block kept as it is, the rest as filled text.
to_roff() {
    awk -v words="${1:-0}" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function line(s) { if (s ~ /^[.'"'"']/) s = "\\&" s; print s }
    function close_block() { if (mode == "nf") print ".fi"; mode = "" }
    function tagged(text,    split_at) {
        split_at = match(text, /  +/)
        print ".TP"
        if (split_at > 0) {
            print ".B " esc(substr(text, 1, split_at - 1))
            line(esc(tidy(substr(text, split_at))))
        } else print ".B " esc(text)
    }
    function tidy(s) { sub(/^ +/, "", s); gsub(/   +/, "; ", s); return s }
    /^$/ { close_block(); blank = 1; next }
    {
        if (blank) { print ".PP"; blank = 0 }
        if ($0 ~ /^(Usage: |       palnor )/) {
            if (mode != "nf") { close_block(); print ".nf"; mode = "nf" }
            line(esc($0)); next
        }
        if ($0 ~ /^  -/) {
            close_block(); mode = "tp"
            text = substr($0, 3)
            tagged(text); next
        }
        if (words && $0 ~ /^  [a-z]/) { close_block(); mode = "tp"; tagged(substr($0, 3)); next }
        if (mode == "tp" && $0 ~ /^    /) { line(esc(tidy($0))); next }
        if ($0 ~ /^  /) {
            if (mode != "nf") { close_block(); print ".nf"; mode = "nf" }
            line(esc($0)); next
        }
        close_block()
        if ($0 ~ /^[A-Z][a-z]*( [a-z]+)?:$/) { print ".B " esc($0); print ".br"; next }
        line(esc($0))
    }
    END { close_block() }'
}

{
    echo '.\" Generated from the help texts of palnor; edit those (cli/), not this page.'
    echo ".TH PALNOR 1 \"\" \"palnor $version\" \"User Commands\""
    echo '.SH NAME'
    echo "palnor \\- $(printf '%s' "$summary" | sed 's/-/\\-/g')"
    echo '.SH SYNOPSIS'
    echo '.nf'
    printf '%s\n' "$overview" | sed -n '/^Usage:/,/^$/p' | sed -e '/^$/d' -e 's/^Usage: *//' -e 's/^ *//' -e 's/-/\\-/g'
    echo '.fi'
    echo '.SH DESCRIPTION'
    echo '.B palnor'
    echo 'runs the engine of the Palnor Limiter plug-in (the LV2 and VST3 plug-in and the'
    echo '.BR palnor\-limiter (1)'
    echo 'application) from the command line. Its commands:'
    printf '%s\n' "$overview" | sed -n '/^Commands:/,$p' | sed '1d' | to_roff 1
    echo '.TP'
    echo '.B \-\-version'
    echo 'prints the version.'
    echo '.SH COMMANDS'
    for command in $commands; do
        echo ".SS palnor $command"
        "$palnor" "$command" --help | to_roff
    done
    echo '.SH SEE ALSO'
    echo '.BR palnor\-limiter (1)'
} > "$out.tmp"
mv "$out.tmp" "$out"
