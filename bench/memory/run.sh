#!/usr/bin/env bash
# Resident memory of the whole live app at 1920x1080 (MJPEG from the virtual microscope, window
# 1920x1200 on Xvfb), with a breakdown of where it goes, next to references in the same run:
#   - bare:   the app with no microscope (--no-virtual-microscope), i.e. Qt, the GL driver and
#             the window without any picture;
#   - mpv:    a video player showing the same MJPEG frames unscaled in a window of the same size;
#   - live:   the app showing the virtual microscope's 1920x1080 frames, ROUNDS times (the goal
#             is checked on the median; min / median / max are printed);
#   - record: the same while recording a movie (bench_record live), peak over the recording.
#
#   bench/memory/run.sh [build-dir]       (default: $BUILD, else build/ in the source tree)
#   SETTLE=10 SIZE=1920x1080 CPUS=2,3 RECORD_SECONDS=10 CASES="bare mpv live record" bench/memory/run.sh build
#   APP=/tmp/lumavue-old CASES=live bench/memory/run.sh build     (another app binary, same run)
#
# VmRSS and VmHWM come from /proc/PID/status SETTLE seconds after the window appears; the split
# into private and file-backed pages from /proc/PID/smaps_rollup, the largest mappings from
# /proc/PID/smaps. "anon" / "file" / "shmem" is the stable split; "private" / "shared" moves
# with whatever other processes map the same libraries at the time. Goals: live VmRSS under
# 200 MB, under 300 MB while recording (exit 1 when one is missed).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
SETTLE=${SETTLE:-10}
SIZE=${SIZE:-1920x1080}
CPUS=${CPUS:-2,3}
RECORD_SECONDS=${RECORD_SECONDS:-10}
GOAL_MB=${GOAL_MB:-200}
RECORD_GOAL_MB=${RECORD_GOAL_MB:-300}
CASES=${CASES:-bare mpv live record}
ROUNDS=${ROUNDS:-3}

if [[ -z ${LUMAVUE_MEMORY_BENCH_DISPLAY:-} ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
    exec env LUMAVUE_MEMORY_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash "$0" "$@"
fi
for tool in xdotool taskset python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed for this benchmark (apt-get install $tool)" >&2; exit 1; }
done
HAVE_MPV=1
command -v mpv >/dev/null && command -v ffmpeg >/dev/null || HAVE_MPV=0

# shellcheck source=../support/scratch.sh
source "$ROOT/bench/support/scratch.sh"

if ! cmake --build "$BUILD" --target lumavue bench_live_frames bench_record >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
# APP= another build of the app, e.g. an older one for an A/B in the same run.
APP=${APP:-$BUILD/src/app/lumavue}
FRAMES=$BUILD/bench/live/bench_live_frames
RECORD=$BUILD/bench/record/bench_record
W=${SIZE%x*} H=${SIZE#*x}

# One line of figures in MB and the top mappings of a running process.
report() { # name pid
    python3 - "$1" "$2" <<'PY'
import re, sys
name, pid = sys.argv[1], sys.argv[2]
def kb(text, key):
    m = re.search(r'^' + key + r':\s+(\d+) kB', text, re.M)
    return int(m.group(1)) if m else 0
status = open(f'/proc/{pid}/status').read()
roll = open(f'/proc/{pid}/smaps_rollup').read()
rss, hwm = kb(status, 'VmRSS'), kb(status, 'VmHWM')
anon, file_, shmem = kb(status, 'RssAnon'), kb(status, 'RssFile'), kb(status, 'RssShmem')
private = kb(roll, 'Private_Clean') + kb(roll, 'Private_Dirty')
shared = kb(roll, 'Shared_Clean') + kb(roll, 'Shared_Dirty')
print(f'{name:8s} VmRSS {rss/1024:6.1f} MB  VmHWM {hwm/1024:6.1f}  anon {anon/1024:6.1f}  file {file_/1024:6.1f}'
      f'  shmem {shmem/1024:5.1f}  private {private/1024:6.1f}  shared {shared/1024:6.1f}  threads '
      + re.search(r'^Threads:\s+(\d+)', status, re.M).group(1))
# Largest mappings by resident size, anonymous ones grouped by kind.
maps, cur = {}, None
for line in open(f'/proc/{pid}/smaps'):
    head = re.match(r'^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$', line)
    if head:
        lo, hi, path = int(head.group(1), 16), int(head.group(2), 16), head.group(3).strip()
        size = (hi - lo) // 1024
        if not path:
            # Every buffer of 1 MiB or more has a mapping of its own (the allocator is set so);
            # the kernel merges neighbouring ones, so one line can hold several frames.
            path = f'[anon mapping of {size / 1024:.1f} MB]' if size >= 1024 else '[anon, small]'
        path = re.sub(r' \(deleted\)$', '', path)
        cur = path
        maps.setdefault(cur, [0, 0])
        maps[cur][1] += 1
        continue
    m = re.match(r'^Rss:\s+(\d+) kB', line)
    if m and cur is not None:
        maps[cur][0] += int(m.group(1))
top = sorted(maps.items(), key=lambda kv: -kv[1][0])[:int(__import__('os').environ.get('TOP', '12'))]
for path, (r, n) in top:
    print(f'           {r/1024:6.1f} MB  {n:3d} x {path}')
PY
}

# Waits for the process's first visible window, sizes it to the screen's 1920x1200 and settles.
settle() { # pid
    xdotool search --sync --onlyvisible --pid "$1" --name . >/dev/null
    for w in $(xdotool search --onlyvisible --pid "$1" --name .); do xdotool windowsize "$w" 1920 1200; done
    sleep "$SETTLE"
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

run_app() { # name, then app arguments
    local name=$1
    shift
    cat >"$WORK/settings.ini" <<INI
[General]
videoType=$(printf '%d' 0x646d6231)
width=$W
height=$H
INI
    QT_LOGGING_RULES="*=false" taskset -c "$CPUS" "$APP" "$@" --settings "$WORK/settings.ini" >"$WORK/$name.log" 2>&1 &
    local pid=$!
    PIDS+=("$pid")
    settle "$pid"
    report "$name" "$pid" | tee "$WORK/$name.txt"
    stop "$pid"
}

run_mpv() {
    if [[ $HAVE_MPV == 0 ]]; then
        echo "mpv      (mpv or ffmpeg missing: scripts/bootstrap --bench installs them)"
        return
    fi
    "$FRAMES" "$WORK/frames.mjpeg" "$W" "$H" 300 >/dev/null
    ffmpeg -hide_banner -loglevel error -f mjpeg -framerate 30 -i "$WORK/frames.mjpeg" -c copy "$WORK/frames.mkv"
    taskset -c "$CPUS" mpv --no-config --really-quiet --no-audio --no-osc --osd-level=0 --hwdec=no \
        --vo=gpu --gpu-context=x11egl --geometry=1920x1200 --no-keepaspect-window --video-unscaled=yes \
        --loop-file=inf "$WORK/frames.mkv" >"$WORK/mpv.log" 2>&1 &
    local pid=$!
    PIDS+=("$pid")
    settle "$pid"
    report mpv "$pid"
    stop "$pid"
}

echo "resident memory at $SIZE, window 1920x1200, $SETTLE s after start (MB = MiB)"
# Recording: the app with the live preview recording RECORD_SECONDS (bench_record live); the
# process is sampled every second between its "recording started" and "recording stopping"
# marks, and the sample with the largest VmRSS is reported.
run_record() {
    QT_LOGGING_RULES="*=false" taskset -c "$CPUS" "$RECORD" live "$W" "$H" "$RECORD_SECONDS" "$WORK/record.raw" \
        >"$WORK/record.txt" 2>"$WORK/record.log" &
    local pid=$! best=0 rss
    PIDS+=("$pid")
    while kill -0 "$pid" 2>/dev/null && ! grep -q 'recording started' "$WORK/record.log"; do sleep 0.5; done
    sleep 1
    while kill -0 "$pid" 2>/dev/null && ! grep -q 'recording stopping' "$WORK/record.log"; do
        report record "$pid" >"$WORK/sample.txt" 2>/dev/null || break
        rss=$(awk '/^record/ {print int($3)}' "$WORK/sample.txt")
        if (( rss > best )); then best=$rss; cp "$WORK/sample.txt" "$WORK/record-best.txt"; fi
        sleep 1
    done
    wait "$pid" || cat "$WORK/record.log" >&2
    [[ -s $WORK/record-best.txt ]] && cat "$WORK/record-best.txt"
    grep -E '^size|peak_rss_mb' "$WORK/record.txt" | sed 's/^/           /' || true
}

for case in $CASES; do
    case $case in
    bare) run_app bare --no-virtual-microscope ;;
    mpv) run_mpv ;;
    live)
        for round in $(seq "$ROUNDS"); do
            run_app live --virtual-microscope
            cat "$WORK/live.txt" >>"$WORK/live-rounds.txt"
        done
        ;;
    record) run_record ;;
    *) echo "unknown case $case" >&2; exit 1 ;;
    esac
done
[[ -s $WORK/live.txt ]] || exit 0

live_mb=$(awk '/^live/ {print $3}' "$WORK/live-rounds.txt" | sort -n | tr '\n' ' ')
record_mb=$(awk '/^record/ {print $3}' "$WORK/record-best.txt" 2>/dev/null || true)
python3 - "$live_mb" "$GOAL_MB" "${record_mb:-}" "$RECORD_GOAL_MB" <<'PY'
import statistics, sys
rounds = [float(v) for v in sys.argv[1].split()]
goal, record, record_goal = float(sys.argv[2]), sys.argv[3], float(sys.argv[4])
live = statistics.median(rounds)
ok = live < goal
print(f'live VmRSS min / median / max over {len(rounds)} rounds: {rounds[0]:.1f} / {live:.1f} / {rounds[-1]:.1f} MB')
print(f'goal: live VmRSS (median) {live:.1f} MB < {goal:.0f} MB: ' + ('met' if ok else 'MISSED'))
if record:
    met = float(record) < record_goal
    ok = ok and met
    print(f'goal: recording VmRSS {float(record):.1f} MB < {record_goal:.0f} MB: ' + ('met' if met else 'MISSED'))
sys.exit(0 if ok else 1)
PY
