#!/usr/bin/env bash
# The manual page palnor(1) as the build wrote it holds every command of `palnor --help` with a
# section of its own and every option each command's help names, so that the generator drops
# nothing of the help texts it is made from.
# Usage: check-manpage.sh PALNOR PAGE.1.gz
set -euo pipefail
palnor=$1
page=$(zcat "$2")
text=$(sed -e 's/\\-/-/g' -e 's/\\e/\\/g' <<<"$page")

missing=0
commands=$("$palnor" --help | sed -n '/^Commands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "no commands in palnor --help" >&2; exit 1; }
for command in $commands; do
    grep -qx ".SS palnor $command" <<<"$page" || { echo "no section for palnor $command" >&2; missing=$((missing + 1)); }
    for option in $("$palnor" "$command" --help | grep -oE -- '(^|[ [])--?[a-zA-Z][a-z-]*' | sed 's/^[ []//' | sort -u); do
        section=$(sed -n "/^\.SS palnor $command\$/,/^\.S[SH] /p" <<<"$text")
        grep -qF -- "$option" <<<"$section" || { echo "palnor $command: $option is not in its section" >&2; missing=$((missing + 1)); }
    done
done
grep -qF -- "--version" <<<"$text" || { echo "no --version" >&2; missing=$((missing + 1)); }
[ "$missing" -eq 0 ] && echo "palnor(1) holds every command and option of the help texts"
