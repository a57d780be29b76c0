#!/usr/bin/env bash
# Runs every benchmark program of a bench build.
set -euo pipefail
build=${1:-build/bench}
shopt -s nullglob
for b in "$build"/bin/bench_*; do
  echo "== ${b##*/}"
  "$b" --benchmark_counters_tabular=true
done
