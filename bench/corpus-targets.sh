#!/usr/bin/env bash
# Loudness targets on real recordings from Debian packages: for each file and target, renders
# `palnor process --target-lufs T --ceiling -1` (with --true-peak where the build has it) and
# checks the output with ffmpeg's ebur128 filter (its per-frame figures, to the thousandth), an
# independent meter: the integrated loudness
# within 0.1 LU of the target, the true peak at or below the ceiling. Prints one line per render
# and a summary; not part of the test run.
#
#   bench/corpus-targets.sh [BUILD_DIR]
#
# The corpus: game soundtracks (frozen-bubble-data, extremetuxracer-data; Ogg Vorbis), drum loops
# and instrument samples (lmms-common; Ogg), telephone speech at 8 kHz (asterisk-core-sounds-en-wav)
# and game speech (pingus-data; WAV). Missing packages are installed.
set -euo pipefail

build="${1:-build}"
palnor="$(cd "$build/cli" && pwd)/palnor"
packages=(frozen-bubble-data extremetuxracer-data lmms-common asterisk-core-sounds-en-wav pingus-data ffmpeg)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

files=(
    /usr/share/games/frozen-bubble/snd/introzik.ogg
    /usr/share/games/frozen-bubble/snd/frozen-mainzik-1p.ogg
    /usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.ogg
    /usr/share/games/etr/music/start1-jt.ogg
    /usr/share/games/etr/music/calmrace-ks.ogg
    /usr/share/games/etr/music/freezingpoint.ogg
    /usr/share/games/etr/music/credits1-cp.ogg
    /usr/share/asterisk/sounds/en_US_f_Allison/demo-instruct.wav
    /usr/share/asterisk/sounds/en_US_f_Allison/demo-congrats.wav
    /usr/share/asterisk/sounds/en_US_f_Allison/priv-callee-options.wav
    /usr/share/games/pingus/data/sounds/letsgo.wav
    /usr/share/games/pingus/data/sounds/goodidea.wav
)
while IFS= read -r loop; do files+=("$loop"); done < <(find /usr/share/lmms/samples/beats -name '*.ogg' | sort | head -4)

extra=()
"$palnor" process --help | grep -q -- "--true-peak" && extra=(--true-peak)
ceiling=-1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

written=0 missed=0 refused=0 over=0
printf '%-28s %7s %9s %9s %9s  %s\n' file target palnor ffmpeg_I ffmpeg_TP verdict
for file in "${files[@]}"; do
    for target in -31 -23 -16 -14 -9 -5; do
        out="$work/out.wav"
        rm -f "$out"
        if ! "$palnor" process --quiet --target-lufs "$target" --ceiling "$ceiling" "${extra[@]}" --bits 32f -o "$out" "$file" >"$work/report.txt" 2>"$work/err.txt"; then
            refused=$((refused + 1))
            printf '%-28s %7s %9s %9s %9s  %s\n' "$(basename "$file")" "$target" - - - "refused: $(head -c 90 "$work/err.txt" | sed 's/.*: the target/the target/')"
            continue
        fi
        ours=$(awk -F': ' '/^integrated:/ { print $2 }' "$work/report.txt")
        ffmpeg -nostats -hide_banner -i "$out" -af "ebur128=metadata=1:peak=true,ametadata=print" -f null - 2>"$work/ffmpeg.txt" || true
        theirs=$(sed -n 's/.*lavfi\.r128\.I=\(.*\)/\1/p' "$work/ffmpeg.txt" | tail -1)
        peak=$(sed -n 's/.*lavfi\.r128\.true_peak=\(.*\)/\1/p' "$work/ffmpeg.txt" \
               | awk 'BEGIN { m = 0 } { if ($1 > m) m = $1 } END { printf "%.2f", (m > 0 ? 20 * log(m) / log(10) : -300) }')
        verdict=$(awk -v t="$target" -v i="$theirs" -v p="$peak" -v c="$ceiling" 'BEGIN {
            ok = (i - t <= 0.1 && t - i <= 0.1) ? "within 0.1 LU" : "MISSED";
            tp = (p <= c + 0.0001) ? "" : ", OVER the ceiling";
            print ok tp }')
        written=$((written + 1))
        [[ "$verdict" == MISSED* ]] && missed=$((missed + 1))
        [[ "$verdict" == *OVER* ]] && over=$((over + 1))
        printf '%-28s %7s %9s %9s %9s  %s\n' "$(basename "$file")" "$target" "$ours" "$theirs" "$peak" "$verdict"
    done
done
echo "written: $written, missed by more than 0.1 LU (ffmpeg): $missed, over the ceiling (ffmpeg): $over, refused as out of reach: $refused"
