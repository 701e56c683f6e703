#!/usr/bin/env bash
# Per-frame CPU cost of the preview frame pipeline next to ffmpeg doing the same scale or
# filter work on the same frames, single-threaded, in one run.
#
#   bench/preview/run.sh [build-dir]        (default: $BUILD, else build/ in the source tree)
#   REPS=5 bench/preview/run.sh             (repetitions per measurement; min / median / max
#                                            are reported, the ratios use the medians)
#   CPU=3 bench/preview/run.sh              (pin both sides to one core, default: core 1)
#
# Goals: each filter at most 1.0x its ffmpeg equivalent, and its cost per pixel at 1920x1080
# within 1.2x of that at 640x480; the script exits 1 when one is missed.
#
# The repetitions of all cases are interleaved in random order, so that the sizes compared in a
# per-pixel ratio run under the same load. A plain copy of a frame into another (memcpy, set up
# like the filters) is measured at each size as the memory ceiling: no pass that reads one frame
# and writes another can grow less per pixel than it, and the report shows it beside each miss.
#
# ffmpeg's figure is its user CPU time (-benchmark utime) divided by the frame count, minus the
# same figure for a plain pass (-vf null), so that reading and demuxing the raw input, which our
# side does not do, is not counted against ffmpeg. Every ffmpeg chain ends in format=bgra so
# both sides deliver BGRA pictures.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
REPS=${REPS:-3}
CPU=${CPU:-1}
BENCH=$BUILD/bench/preview/bench_preview_pipeline_cpu
PIN=(taskset -c "$CPU")
command -v taskset >/dev/null || PIN=()

command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the reference run" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! cmake --build "$BUILD" --target bench_preview_pipeline_cpu >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi

# Frames per ffmpeg run (the four distinct frames are looped).
declare -A FRAMES=([640x480]=160 [1280x720]=80 [1920x1080]=40)

# The fairest ffmpeg equivalent of each case: a per-pixel colour matrix for the two
# brightness maps (ffmpeg has no two-colour gradient or tint-ramp filter), negate for the
# inversion, and for the zoom and the upscales a crop of the part that stays visible before
# the Lanczos scale, so ffmpeg never scales pixels that are cut away (as ours does not).
ffmpeg_filter() { # case width height
    local w=$2 h=$3
    case $1 in
        none) echo "null" ;;
        monochrome) echo "colorchannelmixer=rr=0.2551:rg=0.8582:rb=0.0866:gr=0.1913:gg=0.6437:gb=0.0650:br=0.1276:bg=0.4291:bb=0.0433" ;;
        inversion) echo "negate" ;;
        false_colour) echo "colorchannelmixer=rr=0.1488:rg=0.5006:rb=0.0505:gr=0.1913:gg=0.6437:gb=0.0650:br=0.1701:bg=0.5722:bb=0.0578" ;;
        hflip) echo "hflip" ;;
        vflip) echo "vflip" ;;
        # 1.5x about the bottom-left corner: the bottom-left w/1.5 x h/1.5 camera pixels fill the picture.
        zoom5) echo "crop=$((w * 2 / 3)):$((h * 2 / 3)):0:$((h - h * 2 / 3)),scale=$w:$h:flags=lanczos" ;;
        upscale_1280x960) echo "scale=1280:960:flags=lanczos" ;;
        # x3 to 1920x1440 of which the bottom 1080 rows stay: the bottom 360 camera rows.
        upscale_1920x1080) echo "crop=640:360:0:120,scale=1920:1080:flags=lanczos" ;;
    esac
}

run_ffmpeg() { # case size -> "min median max" ms per frame over REPS runs
    local name=$1 size=$2 w=${2%x*} h=${2#*x}
    local n=${FRAMES[$size]} all=()
    local vf
    vf="$(ffmpeg_filter "$name" "$w" "$h"),format=bgra"
    for _ in $(seq "$REPS"); do
        local utime
        utime=$("${PIN[@]}" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
            -f rawvideo -pix_fmt bgra -s "$size" -stream_loop $((n / 4 - 1)) -i "$WORK/$size.raw" \
            -vf "$vf" -threads 1 -f null - 2>&1 | sed -n 's/.*bench: utime=\([0-9.]*\)s.*/\1/p')
        all+=("$(python3 -c "print($utime * 1000 / $n)")")
    done
    python3 -c "import statistics, sys; v = sorted(map(float, sys.argv[1:])); print(v[0], statistics.median(v), v[-1])" "${all[@]}"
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

QT_LOGGING_RULES="lumavue.*=false" "${PIN[@]}" "$BENCH" --benchmark_repetitions="$REPS" --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json >/dev/null

python3 - "$WORK/ours.json" "$WORK/ffmpeg.txt" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
    name = b["run_name"] if "run_name" in b else b["name"]
    runs.setdefault(name, []).append(b["cpu_time"] * scale)
ours = {k: (min(v), statistics.median(v), max(v)) for k, v in runs.items()}
ref = {}
for line in open(sys.argv[2]):
    name, size, lo, med, hi = line.split()
    ref[(name, size)] = (float(lo), float(med), float(hi))

sizes = ["640x480", "1280x720", "1920x1080"]
pixels = {"640x480": 640 * 480, "1280x720": 1280 * 720, "1920x1080": 1920 * 1080}
print("Per-frame CPU time in ms, one thread pinned to one core; min / median / max of the repetitions.")
print("ffmpeg net = ffmpeg minus its -vf null pass (reading the raw input). Ratios use medians.")
print(f"{'case':<19}{'size':<11}{'ours min/med/max':>24}{'ffmpeg net med':>16}{'ratio':>7}{'per-pixel vs 640x480':>22}")
cases = ["none", "monochrome", "inversion", "false_colour", "hflip", "vflip", "zoom5"]
rows = [(c, s) for c in cases for s in sizes] + [("upscale_1280x960", "640x480"), ("upscale_1920x1080", "640x480")]
copy_growth = {s: (ours[f"reference/memcpy/{s}"][1] / pixels[s]) / (ours["reference/memcpy/640x480"][1] / pixels["640x480"])
               for s in sizes}
missed = []
for c, s in rows:
    lo, med, hi = ours[f"pipeline/{c}/{s}"]
    net = ref[(c, s)][1] - ref[("none", s)][1]
    ratio = ""
    if c != "none" and net > 0.001:
        ratio = f"{med / net:.2f}"
        if med / net > 1.0:
            missed.append(f"{c} {s}: {ratio} x ffmpeg")
    growth = ""
    base = ours.get(f"pipeline/{c}/640x480")
    if c not in ("none", "hflip", "vflip") and not c.startswith("upscale") and s != "640x480":
        per_pixel = (med / pixels[s]) / (base[1] / pixels["640x480"])
        growth = f"{per_pixel:.2f}"
        if s == "1920x1080" and per_pixel > 1.2:
            missed.append(f"{c}: cost per pixel at 1920x1080 is {growth} x that at 640x480"
                          f" (a plain copy of the same bytes: {copy_growth['1920x1080']:.2f} x)")
    print(f"{c:<19}{s:<11}{f'{lo:.3f}/{med:.3f}/{hi:.3f}':>24}{net:>16.3f}{ratio:>7}{growth:>22}")
for s in sizes:
    lo, med, hi = ours[f"reference/memcpy/{s}"]
    growth = f"{copy_growth[s]:.2f}" if s != "640x480" else ""
    print(f"{'memcpy (ceiling)':<19}{s:<11}{f'{lo:.3f}/{med:.3f}/{hi:.3f}':>24}{'':>16}{'':>7}{growth:>22}")
print(f"no-filter path (frame handed on as it is): {ours['pipeline/none/1920x1080'][1] * 1000:.3f} us per 1920x1080 frame")
print("flips: the frame is handed on as it is and mirrored in the camera pass's texture coordinates")
for kind in ("normal", "single_colour"):
    print(f"zoom-signal scan, {kind} 640x480 frame: {ours[f'zoom_signal/{kind}/640x480'][1] * 1000:.3f} us")
if missed:
    print("missed goals:")
    for m in missed:
        print("  " + m)
    sys.exit(1)
print("all filter goals met")
PY
