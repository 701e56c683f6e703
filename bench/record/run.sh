#!/usr/bin/env bash
# Movie recording and photo figures, pinned to two cores (taskset -c 0,1):
#  - 60 s recordings at 1280x720 and 1920x1080 from the virtual microscope with the live
#    preview running: dropped frames, resident set, the CPU the recording adds per frame;
#  - the movie recorder encoding the same camera frames next to ffmpeg with the same codec
#    settings (libx264 superfast, zerolatency, the same bit rate, key frame every 30, no
#    B-frames, fragmented MP4), CPU per frame;
#  - photos at 1920x1080: GUI thread blocked, time to the finished file.
#
#   bench/record/run.sh [build-dir]       RECORD_SECONDS=60 (recording length)   LOOPS=10
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
SECONDS_RECORDED=${RECORD_SECONDS:-60}
LOOPS=${LOOPS:-10}
BENCH=$BUILD/bench/record/bench_record
PIN="taskset -c 0,1"

command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the reference run" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
cmake --build "$BUILD" --target bench_record >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
status=0

bitrate() { awk -v p=$(( $1 * $2 )) 'BEGIN { f = p > 307200 ? 10.1 : 4.05; printf "%d", p * f }'; }

for size in 1280x720 1920x1080; do
    w=${size%x*}; h=${size#*x}
    echo "-- $size"
    $PIN xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$BENCH" live "$w" "$h" "$SECONDS_RECORDED" "$WORK/frames.raw" \
        2>"$WORK/live.log" | tee "$WORK/live.txt"
    encode_line=$(QT_QPA_PLATFORM=offscreen $PIN "$BENCH" encode "$w" "$h" "$WORK/frames.raw" "$LOOPS" 2>/dev/null | grep encode_cpu_ms_per_frame)
    echo "$encode_line"
    ours=$(echo "$encode_line" | awk '{print $2}')
    frames=$(( $(stat -c %s "$WORK/frames.raw") / (w * h * 4) * LOOPS ))
    rate=$(bitrate "$w" "$h")
    bench_line=$($PIN ffmpeg -hide_banner -nostdin -benchmark -f rawvideo -pix_fmt bgra -s "$size" -r 30 \
        -stream_loop $((LOOPS - 1)) -i "$WORK/frames.raw" -c:v libx264 -preset superfast -tune zerolatency \
        -b:v "$rate" -g 30 -bf 0 -x264-params keyint-min=1 -pix_fmt yuv420p \
        -movflags empty_moov+frag_keyframe+default_base_moof -frag_duration 500000 -y "$WORK/ref.mp4" 2>&1 | grep 'bench: utime')
    utime=$(echo "$bench_line" | sed -E 's/.*utime=([0-9.]+)s.*/\1/')
    stime=$(echo "$bench_line" | sed -E 's/.*stime=([0-9.]+)s.*/\1/')
    ref=$(awk -v u="$utime" -v s="$stime" -v n="$frames" 'BEGIN { printf "%.3f", (u + s) * 1000 / n }')
    ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')
    echo "ffmpeg_cpu_ms_per_frame $ref ($frames frames); ours / ffmpeg = $ratio (goal <= 1.0)"
    dropped=$(awk '/^dropped/ {print $2}' "$WORK/live.txt")
    written=$(awk '/^dropped/ {print $4}' "$WORK/live.txt")
    rss=$(awk '/^peak_rss_mb/ {print $2}' "$WORK/live.txt")
    if [ "$size" = 1280x720 ]; then
        [ "${dropped:-1}" -eq 0 ] || { echo "MISSED: frames dropped at 1280x720"; status=1; }
    else
        awk -v d="$dropped" -v w="$written" 'BEGIN { exit !(d <= 0.01 * (d + w)) }' || { echo "MISSED: more than 1 % dropped at 1920x1080"; status=1; }
        awk -v r="$rss" 'BEGIN { exit !(r < 300) }' || { echo "MISSED: resident set $rss MB (goal < 300)"; status=1; }
        blocked=$(awk '/^photo_jpg/ {print $4}' "$WORK/live.txt")
        awk -v b="$blocked" 'BEGIN { exit !(b < 20) }' || { echo "MISSED: a photo blocks the GUI thread $blocked ms (goal < 20)"; status=1; }
    fi
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }' || { echo "MISSED: recording CPU per frame above ffmpeg's"; status=1; }
done
exit $status
