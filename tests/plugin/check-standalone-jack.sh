#!/usr/bin/env bash
# Starts the Standalone on the running JACK server (CI starts a dummy one) and checks that it
# registers as "Palnor Limiter" and that its input is live there: a click track connected to
# its input comes out of its output. On JACK nothing feeds back unless the user connects it, so
# the Standalone must not start muted. Needs $DISPLAY and a JACK server.
# Usage: check-standalone-jack.sh [STANDALONE] [PALNOR]
set -euo pipefail
cd "$(dirname "$0")/../.."

standalone=$(realpath "${1:-build/PalnorLimiter_artefacts/Release/Standalone/PalnorLimiter}")
palnor=$(realpath "${2:-build/cli/palnor}")
client="Palnor Limiter"
work=$(mktemp -d)
pids=()
stop() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop EXIT
fail() {
    echo "check-standalone-jack: $*" >&2
    [ -f "$work/standalone.log" ] && cat "$work/standalone.log" >&2
    exit 1
}

jack_lsp >/dev/null 2>&1 || fail "no JACK server"

# A user whose saved audio setup is the JACK server, and nothing else saved.
mkdir -p "$work/home/.config"
cat >"$work/home/.config/$client.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
SETTINGS

HOME="$work/home" "$standalone" >"$work/standalone.log" 2>&1 &
pids+=($!)

inputs=() outputs=()
for _ in $(seq 1 150); do
    mapfile -t inputs < <(jack_lsp 2>/dev/null | grep -F "$client:in" || true)
    mapfile -t outputs < <(jack_lsp 2>/dev/null | grep -F "$client:out" || true)
    [ ${#inputs[@]} -gt 0 ] && [ ${#outputs[@]} -gt 0 ] && break
    sleep 0.1
done
[ ${#inputs[@]} -gt 0 ] && [ ${#outputs[@]} -gt 0 ] || fail "no JACK client \"$client\" with inputs and outputs"
sleep 0.5 # the client registers its ports one by one
mapfile -t inputs < <(jack_lsp | grep -F "$client:in")
mapfile -t outputs < <(jack_lsp | grep -F "$client:out")
echo "JACK client \"$client\": ${inputs[*]} -> ${outputs[*]}"

jack_metro --bpm 300 --duration 50 --amplitude 0.5 --name palnor-check-clicks >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do jack_lsp 2>/dev/null | grep -q "^palnor-check-clicks:" && break; sleep 0.1; done
click_port=$(jack_lsp | grep "^palnor-check-clicks:" | head -n 1)
[ -n "$click_port" ] || fail "the click track did not start"
for port in "${inputs[@]}"; do jack_connect "$click_port" "$port"; done

jack_rec -f "$work/out.wav" -d 2 "${outputs[@]}" >/dev/null 2>&1 || fail "recording the output failed"
peak=$("$palnor" measure "$work/out.wav" | awk '/^sample_peak:/ { print $2 }')
echo "Output peak through JACK: $peak dBFS"
awk -v p="$peak" 'BEGIN { exit !(p > -60) }' || fail "the output is silent: the input is muted on JACK"
