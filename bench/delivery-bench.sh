#!/usr/bin/env bash
# What a delivery costs with `palnor process --target-lufs`: peak memory against the length of the
# input (it must stay flat: every render reads the file again), and CPU time per minute of audio
# against ffmpeg's two-pass loudnorm aiming at the same target, on the same files, the two runs of
# each file one after the other. Prints figures; not part of the test run.
#
#   bench/delivery-bench.sh [BUILD_DIR] [MINUTES...]     (defaults: build, 10 30 180)
#
# Needs ffmpeg (the peer and the tool that makes the long inputs) and GNU time. ffmpeg's loudnorm
# takes about ten times as long, so it runs only on inputs up to FFMPEG_UP_TO minutes (30). The inputs are
# the README's example programme, looped to each length, as 24-bit stereo WAV at 48 kHz: 180
# minutes take 3.1 GB of disk in a temporary folder, removed at the end.
set -euo pipefail

build="${1:-build}"
shift || true
lengths=("${@:-10 30 180}")
read -r -a lengths <<<"${lengths[*]}"
palnor="$(cd "$(dirname "$build/cli/palnor")" && pwd)/palnor"
[ -x "$palnor" ] || { echo "no $build/cli/palnor: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$palnor" example --seconds 60 one-minute.flac >/dev/null
target=-14
ceiling=-1
extra=()
if "$palnor" process --help | grep -q -- "--true-peak"; then
    extra=(--true-peak)
fi

# Seconds of CPU (user + system) and the largest resident set in MB of a command.
measure() {
    /usr/bin/time -f "%U %S %M" -o time.txt "$@" >/dev/null 2>stderr.txt
    awk '{ printf "%.2f %.1f\n", $1 + $2, $3 / 1024 }' time.txt
}

printf '%-8s %14s %14s %16s %16s %10s\n' minutes palnor_MB palnor_j2_MB palnor_s_per_min ffmpeg_s_per_min ratio
for minutes in "${lengths[@]}"; do
    ffmpeg -v error -y -stream_loop $((minutes - 1)) -i one-minute.flac -ar 48000 -c:a pcm_s24le long.wav
    ln -f long.wav long-copy.wav
    mkdir -p out && rm -f out/*

    read -r cpu mb < <(measure "$palnor" process --quiet --target-lufs "$target" --ceiling "$ceiling" "${extra[@]}" --overwrite -o out/one.wav long.wav)
    read -r _ mbParallel < <(measure "$palnor" process --quiet --target-lufs "$target" --ceiling "$ceiling" "${extra[@]}" --overwrite -j 2 --out-dir out long.wav long-copy.wav)
    # ffmpeg's loudnorm as its users run it for a file: a first pass that measures, a second that
    # applies the measured figures (linear mode) with the same target and true-peak limit.
    if [ "$minutes" -gt "${FFMPEG_UP_TO:-30}" ]; then
        awk -v m="$minutes" -v mb="$mb" -v mbp="$mbParallel" -v p="$cpu" \
            'BEGIN { printf "%-8s %14s %14s %16.3f %16s %10s\n", m, mb, mbp, p / m, "-", "-" }'
        rm -f long.wav long-copy.wav out/*
        continue
    fi
    read -r cpuFirst _ < <(measure ffmpeg -v info -y -i long.wav -af "loudnorm=I=$target:TP=$ceiling:LRA=20:print_format=json" -f null -)
    cp stderr.txt pass1.txt
    values=$(python3 - <<'EOF'
import json, re
text = open("pass1.txt").read()
figures = json.loads(text[text.rindex("{"):text.rindex("}") + 1])
print(":".join("%s=%s" % (k, figures[v]) for k, v in (("measured_I", "input_i"), ("measured_TP", "input_tp"), ("measured_LRA", "input_lra"), ("measured_thresh", "input_thresh"), ("offset", "target_offset"))))
EOF
)
    read -r cpuSecond _ < <(measure ffmpeg -v error -y -i long.wav -af "loudnorm=I=$target:TP=$ceiling:LRA=20:$values:linear=true" -ar 48000 -c:a pcm_s24le out/ffmpeg.wav)
    awk -v m="$minutes" -v mb="$mb" -v mbp="$mbParallel" -v p="$cpu" -v f1="$cpuFirst" -v f2="$cpuSecond" \
        'BEGIN { printf "%-8s %14s %14s %16.3f %16.3f %10.2f\n", m, mb, mbp, p / m, (f1 + f2) / m, (f1 + f2) / p }'
    rm -f long.wav long-copy.wav out/*
done
echo "ratio: ffmpeg's CPU time over palnor's for the same file and target (above 1: palnor is cheaper)"
