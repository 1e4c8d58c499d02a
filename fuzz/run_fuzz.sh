#!/bin/sh
# Builds the fuzz targets (make fuzz) and runs each for a bounded time; exits non-zero on a
# finding. usage: fuzz/run_fuzz.sh [TOTAL_SECONDS]   (default 60, shared by the three targets)
set -eu
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
total=${1:-60}
per=$((total / 3))
[ "$per" -ge 1 ] || per=1
cd "$root"
make fuzz
bin="$root/build-fuzz/fuzz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in table memo index; do
  mkdir -p "$work/$target" "$work/artifacts-$target"
  cp "$root/fuzz/corpus/$target/"* "$work/$target/" 2>/dev/null || true
  echo "fuzz_$target: ${per}s"
  if ! "$bin/fuzz_$target" -max_total_time="$per" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
        -artifact_prefix="$work/artifacts-$target/" -print_final_stats=0 "$work/$target" \
        >"$work/$target.log" 2>&1; then
    echo "fuzz_$target found a fault:"
    tail -40 "$work/$target.log"
    mkdir -p "$root/build-fuzz/findings"
    cp "$work/artifacts-$target/"* "$root/build-fuzz/findings/" 2>/dev/null || true
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work/$target.log" | tail -1 || true
  fi
done
exit $status
