#!/usr/bin/env bash
# Overlay rebuild costs with their goals: the calibration-line rebuild under 0.2 ms, a grid
# reticle with 100 labelled figures on 1920 x 1080 under 8 ms, and the settings-change rebuild
# that redraws every label under 8 ms at 100 figures (shown from 10 to 400).
#   bench/measure/run.sh [build-dir]        (default: $BUILD, else build/ in the source tree)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
cmake --build "$BUILD" --target measure_decorations_rebuild >/dev/null
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BUILD/bench/measure/measure_decorations_rebuild" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$OUT"
# name,iterations,real_time,cpu_time,time_unit,...  (aggregate rows end in _median)
median() { grep "^\"$1_median\"" "$OUT" | cut -d, -f4; }
status=0
check() { # name, goal, unit
    local value
    value=$(median "$1")
    if awk -v v="$value" -v g="$2" 'BEGIN { exit !(v < g) }'; then
        echo "goal met:    $1 ${value} $3 (goal < $2 $3)"
    else
        echo "goal missed: $1 ${value} $3 (goal < $2 $3)"
        status=1
    fi
}
check CalibrationLineRebuild 200 us
check GridWithFigures/100 8 ms
for n in 10 100 200 400; do echo "SettingsChange/$n: $(median SettingsChange/$n) ms"; done
check SettingsChange/100 8 ms
exit $status
