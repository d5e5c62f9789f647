#!/usr/bin/env bash
# Starts the Standalone on the current X display and waits for its window to be shown. Fails if
# the program dies or no window appears in time. Saves a picture of the screen (XWD) if xwd is
# there. Usage: check-standalone-window.sh [STANDALONE] [PICTURE.xwd]
set -euo pipefail
cd "$(dirname "$0")/.."

standalone=${1:-build/PalnorLimiter_artefacts/Release/Standalone/PalnorLimiter}
picture=${2:-/tmp/palnor-standalone.xwd}
log=/tmp/palnor-standalone.log
title="Palnor Limiter"
limit_s=20

if [ -z "${DISPLAY:-}" ]; then
    echo "check-standalone-window: no DISPLAY" >&2
    exit 1
fi

"$standalone" >"$log" 2>&1 &
pid=$!
stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
trap stop EXIT

for _ in $(seq 1 $((limit_s * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "check-standalone-window: the Standalone exited before showing a window" >&2
        cat "$log" >&2
        exit 1
    fi
    # The window manager reparents the window, so look for it in the whole tree.
    id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) { print $1; exit }')
    if [ -n "$id" ] && info=$(xwininfo -id "$id" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info"; then
        width=$(awk '/^  Width:/ { print $2 }' <<<"$info")
        height=$(awk '/^  Height:/ { print $2 }' <<<"$info")
        echo "Standalone window \"$title\" shown, ${width}x${height}"
        if [ "$width" -lt 900 ] || [ "$height" -lt 520 ]; then
            echo "check-standalone-window: the window is smaller than the editor (900x520)" >&2
            exit 1
        fi
        if command -v xwd >/dev/null; then
            sleep 1 # let the first frames paint
            xwd -root -silent >"$picture" && echo "Screen saved to $picture"
        fi
        exit 0
    fi
    sleep 0.1
done

echo "check-standalone-window: no window \"$title\" within ${limit_s} s" >&2
cat "$log" >&2
exit 1
