#!/usr/bin/env bash
# Runs every fuzz target over its committed seed corpus for a bounded time.
# New inputs go to a scratch folder, so the committed corpus stays as it is.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
shopt -s nullglob
targets=("$build"/bin/fuzz_*)
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz: no targets in $build/bin"; exit 1; }
for t in "${targets[@]}"; do
  name=${t##*/fuzz_}
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  dict=()
  [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
  echo "fuzz: $name for ${seconds}s over $(ls "$corpus" 2>/dev/null | wc -l) seeds"
  "$t" -max_total_time="$seconds" -print_final_stats=0 "${dict[@]}" "$scratch/$name" "$corpus" 2>"$scratch/$name.log" || {
    tail -n 60 "$scratch/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  grep -E '^(Done|#[0-9]+ *DONE)' "$scratch/$name.log" | tail -n 1 || true
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
