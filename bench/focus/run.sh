#!/usr/bin/env bash
# Focus aid cost per frame against the references of the same run; the goal is under 1 ms for
# a 1920 x 1080 frame (figure and peaking mask together).
#   bench/focus/run.sh [build-dir]        (default: $BUILD, else build/ in the source tree)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
cmake --build "$BUILD" --target bench_focus >/dev/null
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BUILD/bench/focus/bench_focus" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$OUT"
# name,iterations,real_time,cpu_time,time_unit,...  (aggregate rows end in _median)
median() { grep "^\"$1/$2/$3_median\"" "$OUT" | cut -d, -f4; }
status=0
for size in "640 480" "1280 720" "1920 1080"; do
    set -- $size
    ours=$(median BM_FocusMeasure "$1" "$2")
    peaking=$(median BM_FocusMeterWithPeaking "$1" "$2")
    read=$(median BM_ReferenceReadFrame "$1" "$2")
    full=$(median BM_ReferenceFullResolutionLaplacian "$1" "$2")
    awk -v s="$1x$2" -v o="$ours" -v p="$peaking" -v r="$read" -v f="$full" 'BEGIN {
        printf "%-10s figure %7.1f us  with peaking %7.1f us | read frame %7.1f us (x%.2f)  full-res Laplacian %8.1f us (x%.1f faster)\n",
               s, o, p, r, o / r, f, f / o }'
done
worst=$(median BM_FocusMeterWithPeaking 1920 1080)
if awk -v w="$worst" 'BEGIN { exit !(w >= 1000) }'; then
    echo "goal missed: ${worst} us per 1920x1080 frame (goal < 1000 us)"
    status=1
else
    echo "goal met: ${worst} us per 1920x1080 frame with peaking (goal < 1000 us)"
fi
exit $status
