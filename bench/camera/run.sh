#!/usr/bin/env bash
# Camera control: controller creation (bus probe + 24 controls) on a fake 30-device sysfs tree,
# with the full probe of the same tree as the reference in the same run; and frames from a
# control change to the first frame that shows it on the virtual microscope.
# Goals: creation under 50 ms; the change visible within 2 frames.
#   BUILD=<build dir> bench/camera/run.sh     (default: <repo>/build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build}
if ! cmake --build "$build" --target bench_camera >"${TMPDIR:-/tmp}/bench_camera_build.log" 2>&1; then
  cat "${TMPDIR:-/tmp}/bench_camera_build.log" >&2
  exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/camera/bench_camera" --benchmark_format=json --benchmark_out="$out" >/dev/null
python3 - "$out" <<'PY'
import json, sys
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
create = b["BM_CreateController"]["real_time"]
whole = b["BM_DiscoveryProbingWholeBus"]["real_time"]
probe = b["BM_FullBusProbe"]["real_time"]
lat = b["BM_ControlToFrameLatency/iterations:20"]
print("controller creation: %.2f ms (full probe of the same 30 devices: %.2f ms, ratio %.2f); "
      "discovery decoding the whole bus: %.2f ms" % (create, probe, create / probe, whole))
print("control to frame: mean %.2f frames, worst %d frames" % (lat["frames_mean"], lat["frames_max"]))
ok = create < 50 and lat["frames_max"] <= 2
print("camera: goals met" if ok else "camera: goal missed")
sys.exit(0 if ok else 1)
PY
