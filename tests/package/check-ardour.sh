#!/usr/bin/env bash
# The installed package as a new Ardour 7 user meets it, headless: with a home folder of its own
# (so nothing of this machine's ~/.lv2 or ~/.vst3 counts), Ardour's VST3 scanner indexes
# /usr/lib/vst3 as the first start does, then ardour7-lua lists the plug-in in both formats, finds
# every factory preset by name and loads one. Needs the package installed and ardour (Debian's
# Ardour 7); not part of CI, which does not install Ardour.
set -euo pipefail
cd "$(dirname "$0")"

for tool in ardour7-lua /usr/bin/palnor; do
    command -v "$tool" >/dev/null || { echo "check-ardour: no $tool (install ardour and the package)" >&2; exit 1; }
done
home=$(mktemp -d /tmp/palnor-ardour-home.XXXXXX)
trap 'rm -rf "$home"' EXIT

HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
    ARDOUR_DLL_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q /usr/lib/vst3/PalnorLimiter.vst3
mapfile -t presets < <(/usr/bin/palnor presets --names)
output=$(HOME=$home timeout 300 ardour7-lua ardour-presets.lua "$home/session" "${presets[@]}" 2>&1 | grep -E '^(LISTED|MISSING|PRESET|VALUE)' || true)
echo "$output"

failures=0
for kind in LV2 VST3; do
    for preset in "${presets[@]}"; do
        grep -qF "PRESET|$kind|$preset|" <<<"$output" && ! grep -qF "PRESET|$kind|$preset|MISSING" <<<"$output" || { echo "check-ardour: $kind lacks '$preset'" >&2; failures=$((failures + 1)); }
    done
done
# Loud Master as each format shows it: LV2 in plain units, VST3 normalised.
for expected in "LV2|Envelope Threshold|-6.0000" "LV2|Ceiling|-0.3000" "LV2|Release|25.0000" \
                "VST3|Envelope Threshold|0.4286" "VST3|Ceiling|0.7000" "VST3|Release|0.0230"; do
    grep -qxF "VALUE|$expected" <<<"$output" || { echo "check-ardour: not shown: $expected" >&2; failures=$((failures + 1)); }
done
[ -z "$(find "$home" -name '*.lv2' -o -name '*.vst3')" ] || { echo "check-ardour: plug-in files in the home folder" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "check-ardour: both formats with every preset, Loud Master's values shown" || exit 1
