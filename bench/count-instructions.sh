#!/usr/bin/env bash
# Instructions per stereo frame of every benchmark candidate, counted by callgrind: a view of
# the cost that a busy machine does not move. Usage: bench/count-instructions.sh [build dir]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$build/bench/palnor_bench" --instructions >/dev/null 2>&1
for file in "$out"/cg.*; do
    awk '/^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); label = $0 }
         /^(summary|totals):/ { total = $2 }
         END { if (label != "") printf "  %-48s %8.1f\n", label, total / 48000 }' "$file"
done | sort -t, -k1,1 -k2,2n -s
