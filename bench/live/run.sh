#!/usr/bin/env bash
# The whole live app next to a video player on the same X server, in one run: CPU per displayed
# frame of Lumavue showing the virtual microscope, and of mpv showing the same MJPEG frames
# unscaled in a window of the same size, at 640x480, 1280x720 and 1920x1080.
#
#   bench/live/run.sh [build-dir]        (default: $BUILD, else build/ in the source tree)
#   ROUNDS=3 MEASURE=10 WARMUP=5 CPUS=2,3 bench/live/run.sh
#
# Both programs are pinned to the same cores (CPUS) and measured one after the other over
# MEASURE seconds after WARMUP seconds, ROUNDS times; min / median / max are reported. CPU is the
# process's user + system time from /proc; the X server's share is reported beside it (both
# programs draw through it). Both sources run at 30 frames per second, so CPU per displayed
# frame is the CPU share divided by 30. Nothing is subtracted from Lumavue except what the
# virtual microscope spends making its frames, which is measured and reported separately.
# The goal: Lumavue at most 1.0x mpv at every size (exit 1 when missed).
#
# Needs mpv and xdotool besides the build packages: scripts/bootstrap --bench installs them.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
ROUNDS=${ROUNDS:-3}
MEASURE=${MEASURE:-10}
WARMUP=${WARMUP:-5}
CPUS=${CPUS:-2,3}

if [[ -z ${LUMAVUE_LIVE_BENCH_DISPLAY:-} ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
    exec env LUMAVUE_LIVE_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash "$0" "$@"
fi
for tool in mpv xdotool ffmpeg taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is needed for this benchmark (apt-get install $tool)" >&2; exit 1; }
done

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

if ! cmake --build "$BUILD" --target lumavue bench_live_frames >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
APP=$BUILD/src/app/lumavue
FRAMES=$BUILD/bench/live/bench_live_frames

XVFB=$(pgrep -f "Xvfb ${DISPLAY} " | head -1 || true)
HZ=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# CPU % of one process (and of the X server) over MEASURE seconds, after WARMUP seconds.
measure() { # pid -> "app% xvfb%"
    local pid=$1
    sleep "$WARMUP"
    local a0 x0 t0 a1 x1 t1
    a0=$(ticks "$pid"); x0=$([[ -n $XVFB ]] && ticks "$XVFB" || echo 0); t0=$(date +%s.%N)
    sleep "$MEASURE"
    a1=$(ticks "$pid"); x1=$([[ -n $XVFB ]] && ticks "$XVFB" || echo 0); t1=$(date +%s.%N)
    python3 -c "import sys; a0,a1,x0,x1,t0,t1,hz=map(float,sys.argv[1:]); d=t1-t0; print(f'{(a1-a0)/hz/d*100:.1f} {(x1-x0)/hz/d*100:.1f}')" \
        "$a0" "$a1" "$x0" "$x1" "$t0" "$t1" "$HZ"
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

run_lumavue() { # width height -> "app% xvfb%"
    cat >"$WORK/settings.ini" <<INI
[General]
videoType=$(printf '%d' 0x646d6231)
width=$1
height=$2
INI
    QT_LOGGING_RULES="*=false" taskset -c "$CPUS" "$APP" --virtual-microscope --settings "$WORK/settings.ini" \
        >"$WORK/lumavue.log" 2>&1 &
    local pid=$!
    PIDS+=("$pid")
    xdotool search --sync --onlyvisible --pid "$pid" --name . >/dev/null
    for w in $(xdotool search --onlyvisible --pid "$pid" --name .); do xdotool windowsize "$w" 1920 1200; done
    measure "$pid"
    stop "$pid"
}

run_mpv() { # width height -> "app% xvfb%"
    taskset -c "$CPUS" mpv --no-config --really-quiet --no-audio --no-osc --osd-level=0 --hwdec=no \
        --vo=gpu --gpu-context=x11egl --geometry=1920x1200 --no-keepaspect-window --video-unscaled=yes --loop-file=inf \
        "$WORK/$1x$2.mkv" >"$WORK/mpv.log" 2>&1 &
    local pid=$!
    PIDS+=("$pid")
    measure "$pid"
    stop "$pid"
}

: >"$WORK/results.txt"
for size in 640x480 1280x720 1920x1080; do
    w=${size%x*} h=${size#*x}
    making=$("$FRAMES" "$WORK/$size.mjpeg" "$w" "$h" 300)
    ffmpeg -hide_banner -loglevel error -f mjpeg -framerate 30 -i "$WORK/$size.mjpeg" -c copy "$WORK/$size.mkv"
    for round in $(seq "$ROUNDS"); do
        echo "$size lumavue $(run_lumavue "$w" "$h") $making" >>"$WORK/results.txt"
        echo "$size mpv $(run_mpv "$w" "$h") $making" >>"$WORK/results.txt"
        echo "  $size round $round done" >&2
    done
done

python3 - "$WORK/results.txt" "$CPUS" <<'PY'
import statistics, sys
rows = {}
making = {}
for line in open(sys.argv[1]):
    size, who, app, xvfb, make_ms = line.split()
    rows.setdefault((size, who), []).append((float(app), float(xvfb)))
    making[size] = float(make_ms)
def mmm(v):
    v = sorted(v)
    return v[0], statistics.median(v), v[-1]
print(f"CPU share of one core (%) on cores {sys.argv[2]}, 30 frames per second shown by both, window 1920x1200;")
print("per displayed frame = share / 30. min / median / max over the rounds.")
print(f"{'size':<11}{'Lumavue %':>20}{'  (virtual mic.)':>17}{'mpv %':>20}{'ratio':>8}{'X server: Lumavue / mpv':>26}{'ms/frame L / mpv':>20}")
missed = []
for size in ["640x480", "1280x720", "1920x1080"]:
    lv = rows[(size, "lumavue")]
    mp = rows[(size, "mpv")]
    l = mmm([a for a, _ in lv]); m = mmm([a for a, _ in mp])
    vm = making[size] * 30 / 10  # ms per frame x 30 fps / 1000 ms x 100 %
    ratio = (l[1] - vm) / m[1] if m[1] > 0 else float("inf")
    xl = statistics.median(x for _, x in lv); xm = statistics.median(x for _, x in mp)
    print(f"{size:<11}{f'{l[0]:.0f}/{l[1]:.0f}/{l[2]:.0f}':>20}{f'{vm:.1f}':>17}{f'{m[0]:.0f}/{m[1]:.0f}/{m[2]:.0f}':>20}"
          f"{ratio:>8.2f}{f'{xl:.0f} / {xm:.0f}':>26}{f'{l[1] / 3:.2f} / {m[1] / 3:.2f}':>20}")
    if ratio > 1.0:
        missed.append(f"{size}: Lumavue (less the virtual microscope) {ratio:.2f} x mpv")
if missed:
    print("missed goals:")
    for m in missed:
        print("  " + m)
    sys.exit(1)
print("all live goals met")
PY
