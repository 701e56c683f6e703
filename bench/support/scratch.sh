# Sourced by the benchmark scripts that start programs of their own: a scratch folder in WORK,
# and PIDS, the programs to stop; both go when the script ends, however it ends.
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
