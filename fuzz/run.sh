#!/bin/sh
# Runs every fuzz harness for the given number of seconds with its seed corpus.
# usage: fuzz/run.sh BUILD_FUZZ_DIR SECONDS
set -eu
dir="$1"
seconds="${2:-60}"
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bin in "$dir"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  corpus="$here/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  mkdir -p "$here/artifacts"
  echo "== $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -artifact_prefix="$here/artifacts/$name-" -print_final_stats=1 "$work" || status=1
  rm -rf "$work"
done
exit $status
