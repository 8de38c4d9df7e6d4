#!/bin/sh
# Runs the fuzz harnesses, each for the given number of seconds, several at once.
# usage: fuzz/run.sh BUILD_FUZZ_DIR SECONDS [HARNESS ...]
# The corpus each harness grows is kept between runs outside the repository, in
# ${KXV_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kxvideo-fuzz}/<name>; the committed
# seeds in fuzz/corpus/<name> are read as well. Undefined behaviour halts a run like any other
# finding; findings land in fuzz/artifacts/. KXV_FUZZ_PARALLEL harnesses run side by side
# (default 3), each on one core; KXV_FUZZ_TIMEOUT is the hang limit per input (default 30 s).
set -eu
dir="$1"
seconds="${2:-60}"
shift 2 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
store="${KXV_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kxvideo-fuzz}"
parallel="${KXV_FUZZ_PARALLEL:-3}"
# Seconds one input may take before it counts as a hang; raise it on a loaded machine, where a
# stalled process would otherwise be reported as one.
timeout="${KXV_FUZZ_TIMEOUT:-30}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
mkdir -p "$here/artifacts" "$store"

# Largest input per harness: enough for its fields and a little picture data (picture bytes
# repeat the input, so longer inputs add nothing but time).
max_len() {
  case "$1" in
    fuzz_fill|fuzz_frame_number) echo 128 ;;
    fuzz_gen|fuzz_overlay) echo 256 ;;
    fuzz_vefxi) echo 512 ;;
    fuzz_convert|fuzz_scopes|fuzz_qc_sequence) echo 2048 ;;
    fuzz_hdcamsr|fuzz_media) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  bin="$1"
  name=$(basename "$bin")
  corpus="$store/${name#fuzz_}"
  mkdir -p "$corpus"
  seeds="$here/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "== $name for ${seconds}s (corpus $corpus)"
  rc=0
  # -close_fd_mask=3: the library's own log lines (a warning per refused input) would fill the
  # disk over a long run; libFuzzer's and the sanitizers' reports still reach the log.
  "$bin" -max_total_time="$seconds" -max_len="$(max_len "$name")" -rss_limit_mb=4096 -timeout="$timeout" -close_fd_mask=3 \
    -artifact_prefix="$here/artifacts/$name-" -print_final_stats=1 "$corpus" $seeds \
    >"$store/$name.log" 2>&1 || rc=$?
  tail -n 12 "$store/$name.log"
  return $rc
}

if [ $# -gt 0 ]; then
  bins=$(for n in "$@"; do echo "$dir/$n"; done)
else
  bins=$(ls "$dir"/fuzz_* 2>/dev/null)
fi
status=0
running=0
pids=""
for bin in $bins; do
  [ -x "$bin" ] || continue
  run_one "$bin" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    for p in $pids; do wait "$p" || status=1; done
    pids=""
    running=0
  fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
