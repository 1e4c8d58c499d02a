#!/bin/sh
# Table-engine benchmark: makes the plan data sets with gen_plans.py (100,000 and 1,000,000
# records, under /work/benchdata unless QB_BENCH_DIR says otherwise), builds with `make bench`,
# runs db_bench on each and prints, per operation, the engine's time, its peer's (sqlite3 or
# the physical limit), the ratio, the target and the peak memory.
# usage: bench/run_db_bench.sh [SIZES...]     (default: 100000 1000000)
set -eu
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
gen=${QB_GEN_PLANS:-"$root/../shared/bench/gen_plans.py"}  # QB_GEN_PLANS: the generator elsewhere
data=${QB_BENCH_DIR:-/work/benchdata}
sizes=${*:-100000 1000000}
mkdir -p "$data"
cd "$root"
make bench >/dev/null
for n in $sizes; do
  base="$data/plans$n"
  if [ ! -f "$base.dbf" ] || [ ! -f "$base.dbt" ] || [ ! -f "$base.csv" ]; then
    # The 1,000,000 set needs about 4.6 GB for the files and as much again for scratch copies.
    need_kb=$((n * 10))
    free_kb=$(df -Pk "$data" | awk 'NR==2 {print $4}')
    if [ "$free_kb" -lt "$need_kb" ]; then
      echo "not enough space in $data for $n records" >&2
      exit 1
    fi
    echo "generating $n plans in $base ..."
    /usr/bin/python3 "$gen" --n "$n" --out "$base" --csv plain
  fi
  echo
  echo "== $n records =="
  QB_BENCH_DATA="$base" "$root/build-bench/bench/db_bench" --benchmark_format=json \
      --benchmark_out="$data/db_bench_$n.json" --benchmark_out_format=json >/dev/null
  /usr/bin/python3 - "$data/db_bench_$n.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"].split("/iterations")[0]
    runs[name] = (b["real_time"] / 1000.0, b.get("rss_mb", 0.0))
rows = [
    ("scan title contains", "scan_title_contains/engine", "scan_title_contains/sqlite", 0.5),
    ("  (read table file)", "scan_title_contains/engine", "read_table_file/physical", None),
    ("index on TITLE", "index_TITLE/engine", "index_TITLE/sqlite", 0.5),
    ("index on START", "index_START/engine", "index_START/sqlite", 0.5),
    ("index on LESSON", "index_LESSON/engine", "index_LESSON/sqlite", 0.5),
    ("  (read table file)", "index_TITLE/engine", "read_table_file/physical", None),
    ("10,000 lesson seeks", "seek_lesson_10000/engine", "seek_lesson_10000/sqlite", 1.0),
    ("pack, 1% deleted", "pack_1pct/engine", "copy_table_file/physical", 2.0),
    ("  (sqlite DELETE+VACUUM)", "pack_1pct/engine", "pack_1pct/sqlite", None),
    ("copy sorted on LESSON", "copy_sorted_lesson/engine", "copy_table_and_memo_files/physical", 2.0),
    ("  (sqlite sorted copy, no memos)", "copy_sorted_lesson/engine", "copy_sorted_lesson/sqlite", None),
]
print(f"{'operation':34} {'engine s':>9} {'peer':>28} {'peer s':>8} {'ratio':>6} {'target':>7} {'RSS MB':>7}")
worst_rss = 0.0
failed = 0
for label, eng, peer, target in rows:
    if eng not in runs or peer not in runs:
        continue
    e, rss = runs[eng]
    p, _ = runs[peer]
    ratio = e / p if p > 0 else float("inf")
    worst_rss = max(worst_rss, rss)
    mark = ""
    if target is not None:
        mark = f"<= {target:g}" + ("" if ratio <= target else " MISS")
        failed += ratio > target
    print(f"{label:34} {e:9.3f} {peer.split('/')[0] + '/' + peer.split('/')[1]:>28} {p:8.3f} {ratio:6.2f} {mark:>7} {rss:7.1f}")
print(f"peak memory of any engine run: {worst_rss:.1f} MB (target under 64 MB)")
sys.exit(0)
PY
done
