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
# programs draw through it). Both sources run at 30 frames per second. Lumavue's displayed
# frames are counted by Lumavue itself (its "frames drawn" debug line), so a preview that falls
# behind is charged per frame it really showed; mpv's are taken as the source's 30. Nothing is
# subtracted from Lumavue except what the virtual microscope spends making its frames, which is
# measured and reported separately.
# The goals: Lumavue at most 1.0x mpv per displayed frame at every size, and showing at least 25
# of the 30 frames per second (exit 1 when missed).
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

# shellcheck source=../support/scratch.sh
source "$ROOT/bench/support/scratch.sh"

if ! cmake --build "$BUILD" --target lumavue bench_live_frames >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
APP=$BUILD/src/app/lumavue
FRAMES=$BUILD/bench/live/bench_live_frames

XVFB=$(pgrep -f "Xvfb ${DISPLAY} " | head -1 || true)
HZ=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The app's own count of drawn frames: its last "frames drawn" log line, as "count seconds".
drawn() { # log -> "frames seconds"
    sed -n 's/.*Preview: \([0-9]*\) frames drawn in \([0-9.]*\) s.*/\1 \2/p' "$1" | tail -1
}

# CPU % of one process (and of the X server) over MEASURE seconds, after WARMUP seconds, and the
# frames per second it showed: counted from its log when it keeps one, else the source's 30.
measure() { # pid [log] -> "app% xvfb% shown-fps"
    local pid=$1 log=${2:-}
    sleep "$WARMUP"
    local a0 x0 t0 a1 x1 t1 d0="0 0" d1="30 1"
    a0=$(ticks "$pid"); x0=$([[ -n $XVFB ]] && ticks "$XVFB" || echo 0); t0=$(date +%s.%N)
    [[ -n $log ]] && d0=$(drawn "$log")
    sleep "$MEASURE"
    a1=$(ticks "$pid"); x1=$([[ -n $XVFB ]] && ticks "$XVFB" || echo 0); t1=$(date +%s.%N)
    [[ -n $log ]] && d1=$(drawn "$log")
    # shellcheck disable=SC2086 # the two drawn figures are two words each
    python3 -c "import sys; a0,a1,x0,x1,t0,t1,hz,n0,s0,n1,s1=map(float,sys.argv[1:]); d=t1-t0; fps=(n1-n0)/(s1-s0) if s1>s0 else 0; print(f'{(a1-a0)/hz/d*100:.1f} {(x1-x0)/hz/d*100:.1f} {fps:.1f}')" \
        "$a0" "$a1" "$x0" "$x1" "$t0" "$t1" "$HZ" ${d0:-0 0} ${d1:-0 0}
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

run_lumavue() { # width height -> "app% xvfb% shown-fps"
    cat >"$WORK/settings.ini" <<INI
[General]
videoType=$(printf '%d' 0x646d6231)
width=$1
height=$2
INI
    QT_LOGGING_RULES="*=false;lumavue.preview.debug=true" taskset -c "$CPUS" "$APP" --virtual-microscope \
        --settings "$WORK/settings.ini" >"$WORK/lumavue.log" 2>&1 &
    local pid=$!
    PIDS+=("$pid")
    xdotool search --sync --onlyvisible --pid "$pid" --name . >/dev/null
    for w in $(xdotool search --onlyvisible --pid "$pid" --name .); do xdotool windowsize "$w" 1920 1200; done
    measure "$pid" "$WORK/lumavue.log"
    stop "$pid"
}

run_mpv() { # width height -> "app% xvfb% 30"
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
    size, who, app, xvfb, fps, make_ms = line.split()
    rows.setdefault((size, who), []).append((float(app), float(xvfb), float(fps)))
    making[size] = float(make_ms)
def mmm(v):
    v = sorted(v)
    return v[0], statistics.median(v), v[-1]
print(f"CPU share of one core (%) on cores {sys.argv[2]}, window 1920x1200; the sources run at 30 frames")
print("per second; Lumavue's shown frames are its own count, mpv's are taken as 30. Per displayed frame")
print("= share / shown frames per second. min / median / max over the rounds.")
print(f"{'size':<11}{'Lumavue %':>14}{'(virtual mic.)':>16}{'shown fps':>11}{'mpv %':>14}{'ratio':>8}"
      f"{'X server: L / mpv':>20}{'ms/frame L / mpv':>20}")
missed = []
for size in ["640x480", "1280x720", "1920x1080"]:
    lv = rows[(size, "lumavue")]
    mp = rows[(size, "mpv")]
    l = mmm([a for a, _, _ in lv]); m = mmm([a for a, _, _ in mp])
    shown = statistics.median(f for _, _, f in lv)
    vm = making[size] * 30 / 10  # ms per frame x 30 fps / 1000 ms x 100 %
    per_l = (l[1] - vm) * 10 / shown if shown > 0 else float("inf")  # ms of CPU per shown frame
    per_m = m[1] * 10 / 30
    ratio = per_l / per_m if per_m > 0 else float("inf")
    xl = statistics.median(x for _, x, _ in lv); xm = statistics.median(x for _, x, _ in mp)
    print(f"{size:<11}{f'{l[0]:.0f}/{l[1]:.0f}/{l[2]:.0f}':>14}{f'{vm:.1f}':>16}{shown:>11.1f}"
          f"{f'{m[0]:.0f}/{m[1]:.0f}/{m[2]:.0f}':>14}{ratio:>8.2f}{f'{xl:.0f} / {xm:.0f}':>20}"
          f"{f'{per_l:.2f} / {per_m:.2f}':>20}")
    if shown < 25:
        missed.append(f"{size}: Lumavue showed only {shown:.1f} of 30 frames per second")
    if ratio > 1.0:
        missed.append(f"{size}: Lumavue (less the virtual microscope) {ratio:.2f} x mpv per displayed frame")
if missed:
    print("missed goals:")
    for m in missed:
        print("  " + m)
    sys.exit(1)
print("all live goals met")
PY
