#!/bin/sh
# Build For Speed and Crunch File on 100,000 plans as ratios to copying the plan files: makes
# the data set with gen_plans.py when it is missing (under /work/benchdata unless QB_BENCH_DIR
# says otherwise), builds the benchmark in build-util-bench and runs it.
# usage: bench/utilities_bench.sh [RECORDS]     (default: 100000)
set -eu
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
gen=${QB_GEN_PLANS:-"$root/../shared/bench/gen_plans.py"}  # QB_GEN_PLANS: the generator elsewhere
data=${QB_BENCH_DIR:-/work/benchdata}
n=${1:-100000}
base="$data/plans$n"
mkdir -p "$data"
if [ ! -f "$base.dbf" ] || [ ! -f "$base.dbt" ]; then
  echo "generating $n plans in $base ..."
  /usr/bin/python3 "$gen" --n "$n" --out "$base" --csv plain
fi
cmake -S "$root" -B "$root/build-util-bench" -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_BENCH=ON \
  -DQB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-util-bench" -j 8 --target utilities_bench >/dev/null
QB_BENCH_DATA="$base" "$root/build-util-bench/bench/utilities_bench"
