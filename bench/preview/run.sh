#!/usr/bin/env bash
# Per-frame CPU cost of the preview frame pipeline next to ffmpeg doing the same scale or
# filter work on the same frames, single-threaded, in one run.
#
#   bench/preview/run.sh [build-dir]        (default: $BUILD, else build/ in the source tree)
#   REPS=5 bench/preview/run.sh             (repetitions per measurement; the minimum is kept,
#                                            which is the least disturbed by other load)
#
# ffmpeg's figure is its user CPU time (-benchmark utime) divided by the frame count, minus the
# same figure for a plain pass (-vf null), so that reading and demuxing the raw input, which our
# side does not do, is not counted against ffmpeg. Every ffmpeg chain ends in format=bgra so
# both sides deliver BGRA pictures.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
REPS=${REPS:-3}
BENCH=$BUILD/bench/preview/bench_preview_pipeline_cpu

command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the reference run" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! cmake --build "$BUILD" --target bench_preview_pipeline_cpu >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi

# Frames per ffmpeg run (the four distinct frames are looped).
declare -A FRAMES=([640x480]=160 [1280x720]=80 [1920x1080]=40)

ffmpeg_filter() { # case width height
    local w=$2 h=$3
    case $1 in
        none) echo "null" ;;
        monochrome) echo "hue=s=0" ;;
        inversion) echo "negate" ;;
        # A per-pixel luminance-to-colour matrix: the same work as the false-colour map
        # (ffmpeg has no two-colour gradient filter; its matrix has no offset term).
        false_colour) echo "colorchannelmixer=rr=0.1488:rg=0.5006:rb=0.0505:gr=0.1913:gg=0.6437:gb=0.0650:br=0.1701:bg=0.5722:bb=0.0578" ;;
        hflip) echo "hflip" ;;
        vflip) echo "vflip" ;;
        zoom5) echo "scale=$((w * 3 / 2)):$((h * 3 / 2)):flags=lanczos,crop=$w:$h:0:$((h / 2))" ;;
        upscale_1280x960) echo "scale=1280:960:flags=lanczos" ;;
        upscale_1920x1080) echo "scale=1920:1440:flags=lanczos,crop=1920:1080:0:360" ;;
    esac
}

run_ffmpeg() { # case size -> ms per frame (minimum over REPS)
    local name=$1 size=$2 w=${2%x*} h=${2#*x}
    local n=${FRAMES[$size]} best=""
    local vf
    vf="$(ffmpeg_filter "$name" "$w" "$h"),format=bgra"
    for _ in $(seq "$REPS"); do
        local utime
        utime=$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
            -f rawvideo -pix_fmt bgra -s "$size" -stream_loop $((n / 4 - 1)) -i "$WORK/$size.raw" \
            -vf "$vf" -threads 1 -f null - 2>&1 | sed -n 's/.*bench: utime=\([0-9.]*\)s.*/\1/p')
        local ms
        ms=$(python3 -c "print($utime * 1000 / $n)")
        if [[ -z $best ]] || python3 -c "import sys; sys.exit(0 if $ms < $best else 1)"; then best=$ms; fi
    done
    echo "$best"
}

CASES=(none monochrome inversion false_colour hflip vflip zoom5)
: >"$WORK/ffmpeg.txt"
for size in 640x480 1280x720 1920x1080; do
    "$BENCH" --write-frames "$WORK/$size.raw" "${size%x*}" "${size#*x}" 4
    for name in "${CASES[@]}"; do
        echo "$name $size $(run_ffmpeg "$name" "$size")" >>"$WORK/ffmpeg.txt"
    done
done
for name in upscale_1280x960 upscale_1920x1080; do
    echo "$name 640x480 $(run_ffmpeg "$name" 640x480)" >>"$WORK/ffmpeg.txt"
done

QT_LOGGING_RULES="lumavue.*=false" "$BENCH" --benchmark_repetitions="$REPS" --benchmark_min_time=0.2 \
    --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json >/dev/null

python3 - "$WORK/ours.json" "$WORK/ffmpeg.txt" <<'PY'
import json, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
    name = b["run_name"] if "run_name" in b else b["name"]
    t = b["cpu_time"] * scale
    ours[name] = min(ours.get(name, t), t)
ref = {}
for line in open(sys.argv[2]):
    name, size, ms = line.split()
    ref[(name, size)] = float(ms)

sizes = ["640x480", "1280x720", "1920x1080"]
print("Per-frame CPU time in ms, single thread (minimum of repetitions). ffmpeg net = minus its -vf null pass.")
print(f"{'case':<22}{'size':<11}{'ours':>9}{'ffmpeg':>9}{'ffm net':>9}{'ratio':>8}   {'ours x vs 640x480':>18}")
cases = ["none", "monochrome", "inversion", "false_colour", "hflip", "vflip", "zoom5"]
rows = [(c, s) for c in cases for s in sizes] + [("upscale_1280x960", "640x480"), ("upscale_1920x1080", "640x480")]
for c, s in rows:
    o = ours[f"pipeline/{c}/{s}"]
    f = ref[(c, s)]
    net = f - ref[("none", s)]
    ratio = "" if c == "none" else (f"{o / net:.2f}" if net > 0.001 else "n/a")
    base = ours.get(f"pipeline/{c}/640x480")
    growth = f"{o / base:.1f}x" if base and c != "none" and not c.startswith("upscale") else ""
    print(f"{c:<22}{s:<11}{o:>9.3f}{f:>9.3f}{net:>9.3f}{ratio:>8}   {growth:>18}")
print(f"no-filter path (frame handed on as it is): {ours['pipeline/none/1920x1080'] * 1000:.3f} us per 1920x1080 frame")
for kind in ("normal", "single_colour"):
    print(f"zoom-signal scan, {kind} 640x480 frame: {ours[f'zoom_signal/{kind}/640x480'] * 1000:.3f} us")
PY
