#!/usr/bin/env bash
# Time-lapse photo timing over a 10-minute run (MINUTES=... to change); the goal is every photo
# within 100 ms of its due time.
#   bench/timelapse/run.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${BUILD:-$ROOT/build}}
cmake --build "$BUILD" --target bench_timelapse >/dev/null
exec "$BUILD/bench/timelapse/bench_timelapse" --minutes "${MINUTES:-10}"
