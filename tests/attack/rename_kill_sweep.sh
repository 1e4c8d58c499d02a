#!/bin/sh
# The rename-kill sweep: every writer of the plan files killed at its K-th rename (strace
# -e inject=rename:signal=KILL:when=K, K = 1, 2, ... until a run gets through), then the next
# start's open, then `quillbinder-files check` must say sound and the plans must be those of
# before or those of after, none lost.
#
# usage: tests/attack/rename_kill_sweep.sh BUILD_DIR [PLANS [WRITER...]]   (default: 200 plans)
# Writers: build and crunch (Build For Speed and Crunch File, through plan_files_tool), and
# the companion's import, copy, bump and recover; all of them unless named. Prints one line per writer: the kill points tried and how
# many left the files unsound or a plan lost; exits 1 when any did, 77 when strace is missing.
set -u

# Each writer: its command, run in the plan directory. The script runs itself in this mode
# under strace, so that the kill lands in the writer and the sweep goes on.
writer() {
  case "$1" in
    build) "$tool" . build ;;
    crunch) "$tool" . crunch ;;
    import) "$files" import "$work/extra.csv" ;;
    copy) "$files" copy --class "Class 1" --start 2027-09-06 ;;
    bump) "$files" bump --from 2027-02-01 --days 3 ;;
    recover) "$files" recover 1 ;;
  esac
}
if [ "${1:-}" = "--writer" ]; then
  build=$3 work=$4
  files="$build/quillbinder-files"
  tool="$build/src/utilities/plan_files_tool"
  writer "$2"
  exit $?
fi

build=$(cd "${1:?usage: rename_kill_sweep.sh BUILD_DIR [PLANS]}" && pwd)
n=${2:-200}
[ $# -gt 2 ] && shift 2 || set -- build crunch import copy bump recover
writers=$*
files="$build/quillbinder-files"
tool="$build/src/utilities/plan_files_tool"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
command -v strace >/dev/null 2>&1 || { echo "strace is not installed"; exit 77; }
# Some sandboxes refuse ptrace; there the sweep cannot run at all.
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb_rename_sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT
seed="$work/seed"
mkdir -p "$seed"

# The seed: shipped files, the plan table with N plans in two classes over a term, one of
# them erased into the recycle table.
(cd "$seed" && "$files" init . >/dev/null) || exit 1
"$tool" "$seed" setup || exit 1
{
  echo "TITLE,CLASS,START,END,LESSON,METHOD,GOALS"
  i=1
  while [ "$i" -le "$n" ]; do
    day=$(( (i % 60) + 1 ))
    printf 'Plan %d,Class %d,%s,%s,%d,Method of plan %d,Goals of plan %d\n' "$i" $((i % 2)) \
      "$(date -u -d "2027-01-04 +$day days" +%F)" "$(date -u -d "2027-01-04 +$day days" +%F)" \
      $(( (i * 37) % n )) "$i" "$i"
    i=$((i + 1))
  done
} > "$work/plans.csv"
(cd "$seed" && "$files" import "$work/plans.csv" >/dev/null 2>&1) || exit 1
"$tool" "$seed" erase 3 || exit 1
(cd "$seed" && "$files" check >/dev/null) || { echo "the seed is not sound"; exit 1; }

# The plans as sorted CSV lines (the order of the file is a rebuild's to change).
plans() { (cd "$1" && "$files" export 2>/dev/null | sort); }
fresh() { rm -rf "$work/run"; cp -a "$seed" "$work/run"; }

printf 'TITLE,CLASS,METHOD\nAn extra plan,Class 9,Imported\nAnother extra,Class 9,Imported\n' \
  > "$work/extra.csv"

status=0
before=$(plans "$seed")
for w in $writers; do
  fresh
  (cd "$work/run" && sh "$self" --writer "$w" "$build" "$work" >/dev/null 2>&1) ||
    { echo "$w: fails without a kill"; status=1; continue; }
  after=$(plans "$work/run")
  k=1
  bad=0
  counts=0
  first=""
  while :; do
    fresh
    # A run that was not killed got past its last rename: the sweep of this writer ends.
    (cd "$work/run" && strace -f -qq -o /dev/null \
       -e inject=rename,renameat,renameat2:signal=KILL:when=$k \
       sh "$self" --writer "$w" "$build" "$work" >/dev/null 2>&1)
    rc=$?
    problem=""
    if ! "$tool" "$work/run" open >/dev/null 2>"$work/open.err"; then
      problem="the next start's open fails: $(head -1 "$work/open.err")"
    elif ! (cd "$work/run" && "$files" check >"$work/check.out" 2>&1) &&
         grep -v 'the plan count is [0-9]*, the table holds [0-9]* plan' "$work/check.out" |
           grep -q ':'; then
      problem="check: $(head -1 "$work/check.out")"
    else
      # The count in COLOUR.SET is raised after the plan files are swapped in: a kill between
      # leaves it behind, which check reports and repair mends; nothing else may be wrong.
      grep -q 'the plan count is' "$work/check.out" 2>/dev/null && counts=$((counts + 1))
      now=$(plans "$work/run")
      [ "$now" = "$before" ] || [ "$now" = "$after" ] || problem="plans neither of before nor of after"
    fi
    if [ -n "$problem" ]; then
      bad=$((bad + 1))
      [ -n "$first" ] || first="kill at rename $k: $problem"
    fi
    [ "$rc" -eq 137 ] || break
    k=$((k + 1))
  done
  echo "$w: killed at renames 1..$((k - 1)), then a whole run; $bad unsound${first:+ ($first)}; the plan count left behind for repair $counts times"
  [ "$bad" -eq 0 ] || status=1
done
exit "$status"
