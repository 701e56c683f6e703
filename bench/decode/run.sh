#!/usr/bin/env bash
# MJPEG -> BGRA CPU time per frame: our FrameConverter against ffmpeg (one thread) and tjbench
# (libjpeg-turbo's own benchmark with the decoder settings FrameConverter uses: the floor), on
# the same synthetic specimen frames, in one run. Each figure is the best of several rounds, so
# other load on the machine inflates none of them.
# Goals: ours <= 0.9 x ffmpeg and <= 1.1 x tjbench.
#   BUILD=<build dir> ROUNDS=<n> bench/decode/run.sh     (defaults: <repo>/build, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build}
rounds=${ROUNDS:-3}
bench=$build/bench/decode/bench_decode
if ! cmake --build "$build" --target bench_decode >"${TMPDIR:-/tmp}/bench_decode_build.log" 2>&1; then
  cat "${TMPDIR:-/tmp}/bench_decode_build.log" >&2
  exit 1
fi
for tool in ffmpeg tjbench python3; do
  command -v "$tool" >/dev/null || { echo "decode: $tool not found (scripts/bootstrap installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$("$bench" --write-frames "$work")
sizes="640x480 1280x720 1920x1080"

# Microseconds of CPU per frame for BM_DecodeMjpegToBgra with the given w, h, frames.
ours_us() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
name = "BM_DecodeMjpegToBgra/w:%s/h:%s/frames:%s" % tuple(sys.argv[2:5])
for b in data["benchmarks"]:
    if b["name"] == name:
        print("%.1f" % b["cpu_time"])  # time unit is us
        break
else:
    sys.exit("no result for " + name)
PY
}

# ffmpeg's user+system CPU seconds for decoding the stream `loops` times.
ffmpeg_cpu() {
  ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 -stream_loop $(($2 - 1)) \
    -f mjpeg -i "$1" -f rawvideo -pix_fmt bgra -y /dev/null 2>&1 |
    sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

declare -A best_ours best_single best_cpu1 best_cpu2 loops_of best_ffmpeg best_tj
for round in $(seq "$rounds"); do
  "$bench" --benchmark_format=json --benchmark_min_time=1 >"$work/ours.json"
  for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    case $size in 640x480) loops=30 ;; 1280x720) loops=10 ;; *) loops=4 ;; esac
    best_ours[$size]=$(min "${best_ours[$size]:-}" "$(ours_us "$work/ours.json" "$w" "$h" "$frames")")
    best_single[$size]=$(min "${best_single[$size]:-}" "$(ours_us "$work/ours.json" "$w" "$h" 1)")

    # n and 2n passes over the stream; the difference of the best of each drops ffmpeg's
    # start-up cost.
    loops_of[$size]=$loops
    best_cpu1[$size]=$(min "${best_cpu1[$size]:-}" "$(ffmpeg_cpu "$work/specimen_$size.mjpeg" "$loops")")
    best_cpu2[$size]=$(min "${best_cpu2[$size]:-}" "$(ffmpeg_cpu "$work/specimen_$size.mjpeg" $((2 * loops)))")

    # tjbench -quiet prints a table whose last column is decompression Megapixels/s.
    mpix=$(tjbench "$work/specimen_$size.jpg" -bgrx -fastupsample -benchtime 1 -warmup 0.3 -nowrite -quiet 2>&1 |
      awk '$1 == "BGRX" { v = $NF } END { print v }')
    tj=$(awk -v w="$w" -v h="$h" -v m="$mpix" 'BEGIN { printf "%.1f", w * h / m }')
    best_tj[$size]=$(min "${best_tj[$size]:-}" "$tj")
  done
done

printf '%-10s %10s %10s %12s %12s %13s %13s\n' size "ours us" "ffmpeg us" "ours 1st us" "tjbench us" \
  "ours/ffmpeg" "ours/tjbench"
status=0
for size in $sizes; do
  best_ffmpeg[$size]=$(awk -v a="${best_cpu1[$size]}" -v b="${best_cpu2[$size]}" -v n=$((loops_of[$size] * frames)) \
    'BEGIN { printf "%.1f", (b - a) * 1e6 / n }')
  r_ff=$(awk -v a="${best_ours[$size]}" -v b="${best_ffmpeg[$size]}" 'BEGIN { printf "%.2f", a / b }')
  r_tj=$(awk -v a="${best_single[$size]}" -v b="${best_tj[$size]}" 'BEGIN { printf "%.2f", a / b }')
  printf '%-10s %10s %10s %12s %12s %13s %13s\n' "$size" "${best_ours[$size]}" "${best_ffmpeg[$size]}" \
    "${best_single[$size]}" "${best_tj[$size]}" "$r_ff" "$r_tj"
  if awk -v r="$r_ff" 'BEGIN { exit !(r > 0.9) }'; then echo "  $size: ours/ffmpeg $r_ff misses the 0.9 goal"; status=1; fi
  if awk -v r="$r_tj" 'BEGIN { exit !(r > 1.1) }'; then echo "  $size: ours/tjbench $r_tj misses the 1.1 goal"; status=1; fi
done
echo "(best of $rounds rounds; ours/ffmpeg over all $frames frames, ours/tjbench on the first frame, the file tjbench decodes)"
exit $status
