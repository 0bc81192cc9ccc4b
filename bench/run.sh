#!/usr/bin/env bash
# Runs every benchmark program in build/bench (or the folder given), one after the other, with
# the arguments given after it; fails when any of them fails or ends with a non-zero code.
#   bench/run.sh [build/bench] [--benchmark_filter=...]
set -uo pipefail
dir=build/bench
if [ $# -gt 0 ] && [ -d "$1" ]; then dir=$1; shift; fi
shopt -s nullglob
programs=("$dir"/bench_*)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark programs in $dir (build first)" >&2
  exit 1
fi
failed=()
for p in "${programs[@]}"; do
  [ -x "$p" ] || continue
  echo "== $p"
  "$p" "$@"
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "!! $p ended with code $rc" >&2
    failed+=("$p ($rc)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
