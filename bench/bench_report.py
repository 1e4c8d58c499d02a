#!/usr/bin/env python3
"""One table of the speed figures that matter to a user, each as a ratio to its peer measured in
the same run: the two sides alternate A B A B, the figure is the median of the pairwise ratios
with their range, beside the most memory either engine run took.

usage: bench/bench_report.py [--n PLANS] [--pairs K] [--data DIR] [--only NAME]
Makes the data set with gen_plans.py when missing, builds the Release benchmarks (build-bench),
and needs pgdbf for the export peer. Scratch files go in DIR (default /work/benchdata).
--only NAME runs one block of rows alone (the names are ALONE's).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")


def run_timed(argv, stdout=subprocess.DEVNULL, env=None):
    """Seconds, max RSS (MB) and, with stdout=PIPE, the output of one child run."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read() if stdout == subprocess.PIPE else b""
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.monotonic() - start
    if os.WEXITSTATUS(status) not in (0, 1):
        sys.exit(f"failed: {' '.join(argv)}")
    return seconds, usage.ru_maxrss / 1024.0, out


def db_bench_pair(base, names):
    """One run of db_bench over `names`: {name: (seconds, rss)}; engine and peer run back to back."""
    env = dict(os.environ, QB_BENCH_DATA=base, QB_BENCH_REPEAT="1")
    pattern = "^(" + "|".join(names) + ")/"
    out = subprocess.run([os.path.join(BUILD, "bench", "db_bench"), "--benchmark_format=json",
                          f"--benchmark_filter={pattern}"], env=env, capture_output=True,
                         text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        runs[b["name"].split("/iterations")[0]] = (b["real_time"] / 1000.0, b.get("rss_mb", 0.0))
    return runs


def copy_to_fresh_names(files, scratch):
    """cp of `files` to fresh names in `scratch`, then sync; the copies' paths."""
    copies = []
    for f in files:
        dst = os.path.join(scratch, "COPY." + str(time.monotonic_ns()) + os.path.basename(f))
        subprocess.run(["cp", f, dst], check=True)
        copies.append(dst)
    os.sync()
    return copies


def durable_copy(files, scratch):
    """A durable copy of `files` to fresh names: the least a rebuild must do."""
    os.sync()
    start = time.monotonic()
    copies = copy_to_fresh_names(files, scratch)
    seconds = time.monotonic() - start
    for c in copies:
        os.remove(c)
    return seconds


def durable_replace(files, scratch):
    """durable_copy whose copies then replace earlier copies of the same files, as a rebuild
    replaces the plan files: freeing the replaced file's blocks is part of the time."""
    olds = []
    for f in files:
        old = os.path.join(scratch, "OLD." + os.path.basename(f))
        shutil.copyfile(f, old)
        olds.append(old)
    os.sync()
    start = time.monotonic()
    for copy, old in zip(copy_to_fresh_names(files, scratch), olds):
        os.rename(copy, old)
    os.sync()
    seconds = time.monotonic() - start
    for old in olds:
        os.remove(old)
    return seconds


def program_rows(base, data, pairs):
    """The program itself on a full copy of the plan files (an erase writes them): start-up to
    the main menu against its 20 ms target, and one Erase against a durable copy of the table
    file alone, A B A B. Rows as main() keeps them."""
    bench = os.path.join(BUILD, "bench", "program_start_bench")
    work = os.path.join(data, "program")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copyfile(os.path.realpath(base + ".dbf"), os.path.join(work, "PLANS.DAT"))
    shutil.copyfile(os.path.realpath(base + ".dbt"), os.path.join(work, "PLANS.DBT"))
    subprocess.run([bench, "prepare", os.path.join(BUILD, "share"), work], check=True)
    os.sync()  # the copies' own write-back is not the Erase's to wait for
    table = os.path.join(work, "PLANS.DAT")
    start_rs, start_rss, erase_rs, erase_rss = [], 0.0, [], 0.0
    for _ in range(max(pairs, 5)):
        _, rss, out = run_timed([bench, "startup", work], stdout=subprocess.PIPE)
        start_rs.append(float(out) / 0.020)
        start_rss = max(start_rss, rss)
    for _ in range(pairs):
        _, rss, out = run_timed([bench, "erase", work], stdout=subprocess.PIPE)
        erase_rss = max(erase_rss, rss)
        erase_rs.append(float(out) / durable_copy([table], data))
    shutil.rmtree(work, ignore_errors=True)
    return [("program start-up, to the main menu", "1x (20 ms)", start_rs, start_rss),
            ("Erase, one plan (the table packed)", "2x durable copy .dbf", erase_rs, erase_rss)]


def rebuild_rows(base, data, pairs):
    """The rebuilds as utilities_bench times them, beside a durable copy to fresh names (the
    target) and one that then replaces earlier copies, as a rebuild replaces the plan files."""
    env = dict(os.environ, QB_BENCH_DATA=base)
    rows, replace_rows = [], []  # the same runs beside a durable copy that replaces earlier copies
    for label, name in (("Crunch File", "crunch_file"), ("Build For Speed", "build_for_speed")):
        rs, rss_max, replace_rs = [], 0.0, []
        for _ in range(pairs):
            replace_s = durable_replace([base + ".dbf", base + ".dbt"], data)
            copy_s = durable_copy([base + ".dbf", base + ".dbt"], data)
            out = os.path.join(data, "utilities_bench.json")
            _, rss, _ = run_timed([os.path.join(BUILD, "bench", "utilities_bench"),
                                   f"--benchmark_filter=^{name}/", f"--benchmark_out={out}",
                                   "--benchmark_out_format=json"], env=env)
            with open(out) as f:
                b = json.load(f)["benchmarks"][0]
            rs.append(b["real_time"] / 1000.0 / copy_s)
            replace_rs.append(b["real_time"] / 1000.0 / replace_s)
            rss_max = max(rss_max, rss)
        rows.append((label, "2x durable copy", rs, rss_max))
        replace_rows.append((label + " / replacing copy", "(for comparison)", replace_rs, rss_max))
    return rows + replace_rows


def schedule_rows(files, base, data, pairs):
    """copy and bump on a scratch copy of both files (they write), put back between runs:
    copy of 10% of the plans (a START window) against a durable copy of the texts it adds,
    bump by a day of the plans from a late START (2.8%) against its 0.5 s target."""
    work = os.path.join(data, "schedule")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    table, memo, index = (os.path.join(work, n) for n in ("PLANS.DAT", "PLANS.DBT", "PLANS.NTX"))
    shutil.copyfile(os.path.realpath(base + ".dbf"), table)
    shutil.copyfile(os.path.realpath(base + ".dbt"), memo)
    run_timed([files, "--table", table, "repair"])  # builds the missing title index
    kept = {p: p + ".kept" for p in (table, index)}
    for p, k in kept.items():
        shutil.copyfile(p, k)
    memo_size = os.path.getsize(memo)
    with open(memo, "rb") as f:
        memo_head = f.read(512)

    def put_back():
        for p, k in kept.items():
            shutil.copyfile(k, p)
        with open(memo, "r+b") as f:
            f.truncate(memo_size)
            f.seek(0)
            f.write(memo_head)
        os.sync()

    copy = [files, "--table", table, "copy", "--from", "2000-01-01", "--to", "2004-01-31",
            "--start", "2031-09-01"]
    bump = [files, "--table", table, "bump", "--from", "2029-09-09", "--days", "1"]
    texts = os.path.join(work, "TEXTS")
    copy_ratios, copy_rss, bump_ratios, bump_rss = [], 0.0, [], 0.0
    for _ in range(pairs):
        put_back()
        a, rss, _ = run_timed(copy)
        copy_rss = max(copy_rss, rss)
        with open(memo, "rb") as f, open(texts, "wb") as out:  # the texts the copy added
            f.seek(memo_size)
            shutil.copyfileobj(f, out, 1 << 20)
        b = durable_copy([texts], work)
        os.remove(texts)
        copy_ratios.append(a / b)
        put_back()
        a, rss, _ = run_timed(bump)
        bump_rss = max(bump_rss, rss)
        bump_ratios.append(a / 0.5)
    shutil.rmtree(work, ignore_errors=True)
    return [("copy, 10% of plans / copy of its texts", "2x durable copy", copy_ratios, copy_rss),
            ("bump 1 day, 2.8% of plans / 0.5 s", "1x (0.5 s)", bump_ratios, bump_rss)]
def view_rows(files, table, memo, pairs, work, names=("week", "weeks", "ical")):
    """ical and week, each paired with cat of both plan files (A B A B); week --weeks 40 also
    against ten times the one week (it covers 40 weeks: 1.5x that is the target). `names`
    chooses among them (week and weeks go together)."""
    ics = os.path.join(work, "plans.ics")
    pdf = os.path.join(work, "week.pdf")
    week = [files, "--table", table, "week", "2026-11-04", "--output", pdf]
    commands = {"week": week, "weeks": week + ["--weeks", "40"],
                "ical": [files, "--table", table, "ical", "--output", ics]}
    commands = {name: argv for name, argv in commands.items() if name in names}
    timed = {name: [] for name in commands}  # (seconds, cat's seconds) per pair
    rss = {name: 0.0 for name in commands}
    for _ in range(pairs):
        for name, argv in commands.items():
            # A fresh name, as the rebuilds' durable copy: freeing the last run's 944 MB
            # calendar is the file system's work, timed by nobody's peer.
            for f in (ics, pdf):
                if os.path.exists(f):
                    os.remove(f)
            os.sync()  # no write-back left over from the run before
            seconds, mb, _ = run_timed(argv)
            os.sync()
            timed[name].append((seconds, run_timed(["cat", table, memo])[0]))
            rss[name] = max(rss[name], mb)
    for f in (ics, pdf):
        if os.path.exists(f):
            os.remove(f)
    to_cat = {name: [a / b for a, b in t] for name, t in timed.items()}
    rows = []
    if "ical" in commands:
        rows.append(("ical --output, all plans / cat of both files", "5x cat", to_cat["ical"],
                     rss["ical"]))
    if "week" in commands:
        one_week_ms = statistics.median(a for a, _ in timed["week"]) * 1000
        forty = [w40 / (w1 * 4) for (w1, _), (w40, _) in zip(timed["week"], timed["weeks"])]
        rows += [(f"week DATE / cat (median {one_week_ms:.0f} ms)", "50 ms", to_cat["week"],
                  rss["week"]),
                 ("week --weeks 40 / cat", "(for comparison)", to_cat["weeks"], rss["weeks"]),
                 ("week --weeks 40 / (week DATE x 40/10)", "1.5x", forty, rss["weeks"])]
    return rows


def week_alone(files, table, work, pairs):
    """The week rows alone (--only week)."""
    memo = os.path.join(work, "PLANS.DBT")
    return view_rows(files, table, memo, max(pairs, 3), work, ("week", "weeks"))


# --- search against a full-text index -------------------------------------------------------

SEARCH_WORD = "worksheet"  # in about 70% of the generated plans
RARE_WORD = "33"  # a number some titles end with: in about 0.6% of the generated plans


def fts5_table(base, files):
    """The plans' texts (as export gives them) in an sqlite3 FTS5 table beside the data set,
    built once: base + ".fts5.db"."""
    import csv
    import sqlite3
    db = base + ".fts5.db"
    if os.path.exists(db):
        return db
    csv.field_size_limit(1 << 24)
    work = db + ".part"
    if os.path.exists(work):
        os.remove(work)
    con = sqlite3.connect(work)
    con.execute("PRAGMA journal_mode=OFF")
    con.execute("PRAGMA synchronous=OFF")
    con.execute("CREATE VIRTUAL TABLE plans USING fts5(title, cls, method, goals, outcomes, "
                "materials, evaluation, start UNINDEXED, lesson UNINDEXED, "
                "tokenize='unicode61 remove_diacritics 2')")
    table = os.path.realpath(base + ".dbf")
    memo = os.path.realpath(base + ".dbt")
    scratch = os.path.join(os.path.dirname(db), "fts5-export")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copyfile(table, os.path.join(scratch, "PLANS.DAT"))
    os.symlink(memo, os.path.join(scratch, "PLANS.DBT"))
    subprocess.run([files, "--table", os.path.join(scratch, "PLANS.DAT"), "repair"],
                   check=True, stdout=subprocess.DEVNULL)
    p = subprocess.Popen([files, "--table", os.path.join(scratch, "PLANS.DAT"), "export"],
                         stdout=subprocess.PIPE)
    rows = csv.reader(open(p.stdout.fileno(), encoding="utf-8", newline=""))
    next(rows)
    batch = []
    for r in rows:
        batch.append((r[0], r[1], r[6], r[7], r[8], r[9], r[10], r[2], r[5]))
        if len(batch) == 10000:
            con.executemany("INSERT INTO plans VALUES (?,?,?,?,?,?,?,?,?)", batch)
            batch = []
    con.executemany("INSERT INTO plans VALUES (?,?,?,?,?,?,?,?,?)", batch)
    con.execute("INSERT INTO plans(plans) VALUES('optimize')")
    con.commit()
    con.close()
    p.wait()
    shutil.rmtree(scratch, ignore_errors=True)
    os.rename(work, db)
    return db


def search_rows(files, table, memo, base, pairs):
    """search's word index against sqlite3 FTS5 on the same texts and grep -c on the memo file:
    the cold build; the warm search of a common and of a rare word against FTS5 counting the
    same plans and FTS5 giving the same lines (lesson, date, class, title, an excerpt) in date
    order; a search after one record changed."""
    rows = []
    db = base + ".fts5.db"
    if not os.path.exists(db):
        # Built in a process of its own: a child's max RSS counts this process's peak, so the
        # rows read after must not follow a large one here.
        subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                        "import bench_report; bench_report.fts5_table(sys.argv[2], sys.argv[3])",
                        os.path.dirname(os.path.abspath(__file__)), base, files], check=True)
    index = os.path.splitext(table)[0] + ".QWX"
    sink = open(os.devnull, "wb")

    def search(word):
        return [files, "--table", table, "search", word]

    def fts_count(word):
        return ["sqlite3", db, f"SELECT count(*) FROM plans WHERE plans MATCH '{word}*'"]

    def fts_lines(word):
        return ["sqlite3", db,
                "SELECT lesson, start, cls, title, snippet(plans, -1, '[', ']', '...', 10) "
                f"FROM plans WHERE plans MATCH '{word}*' ORDER BY start, lesson"]

    def paired(a_argv, b_argv, before=None):
        rs, rss_max = [], 0.0
        for i in range(pairs):
            if before:
                before(i)
            a, rss, _ = run_timed(a_argv, stdout=sink)
            b, _, _ = run_timed(b_argv, stdout=sink)
            rs.append(a / b)
            rss_max = max(rss_max, rss)
        return rs, rss_max

    def lines_of(argv):
        listed = os.path.join(os.path.dirname(table), "search.out")
        with open(listed, "wb") as out:
            run_timed(argv, stdout=out)
        with open(listed, "rb") as f:  # counted in pieces: this process stays small (see above)
            found = sum(piece.count(b"\n") for piece in iter(lambda: f.read(1 << 20), b""))
        os.remove(listed)
        return found

    # grep stops at the first match when its output is /dev/null: a file it is.
    counted = os.path.join(os.path.dirname(table), "grep.out")
    grep = ["sh", "-c", f"grep -c -i {SEARCH_WORD} {memo} > {counted}"]
    for word in (SEARCH_WORD, RARE_WORD):
        found = lines_of(search(word))
        fts_found = int(run_timed(fts_count(word), stdout=subprocess.PIPE)[2])
        print(f"search {word}: {found:,} plans; FTS5: {fts_found:,}")
    cold, cold_rss = paired(search(SEARCH_WORD), grep, before=lambda i: os.remove(index))
    rows.append(("search, index built (cold)", "(grep -c)", cold, cold_rss))
    for word, what in ((SEARCH_WORD, "70%"), (RARE_WORD, "rare")):
        # The same question on both sides: how many plans (--count), and the plans' lines.
        rs, rss = paired(search(word)[:-1] + ["--count", word], fts_count(word))
        rows.append((f"search --count {what}, warm / FTS5 count", "1x FTS5 count", rs, rss))
        peers = [("FTS5 lines with snippet", fts_lines(word), "1x FTS5 lines"),
                 ("FTS5 count", fts_count(word), "(for comparison)")]
        if word == SEARCH_WORD:
            peers.append(("grep -c", grep, "(for comparison)"))
        for name, peer, target in peers:
            rs, rss = paired(search(word), peer)
            rows.append((f"search {what}, warm / {name}", target, rs, rss))
    recno = 1000

    def change(i):  # one title changed: its segment of the index is read again
        with open(table, "r+b") as f:
            f.seek(385 + 133 * (recno - 1) + 1)
            f.write(b"CHANGED %d" % i)
    changed, changed_rss = paired(search(SEARCH_WORD), fts_count(SEARCH_WORD), before=change)
    rows.append(("search after one plan changed / FTS5 count", "(for comparison)", changed,
                 changed_rss))

    def change_again(i):  # the same plan changed once more, for the count alone
        with open(table, "r+b") as f:
            f.seek(385 + 133 * (recno - 1) + 1)
            f.write(b"COUNTED %d" % i)
    counted_change, counted_rss = paired(search(SEARCH_WORD)[:-1] + ["--count", SEARCH_WORD],
                                         fts_count(SEARCH_WORD), before=change_again)
    rows.append(("search --count after one plan changed / FTS5", "(for comparison)",
                 counted_change, counted_rss))
    os.remove(counted)
    size = os.path.getsize(index) / os.path.getsize(memo)
    rows.append((f"search index size {size * 100:.1f}% of the memo file", "<= 15%", [], 0.0))
    return rows


def gen_plans(data, n):
    """The path (without extension) of a generated table of n plans in `data`, made if missing."""
    base = os.path.join(data, f"plans{n}")
    if not os.path.exists(base + ".dbt"):
        gen = os.environ.get("QB_GEN_PLANS") or next(
            (g for g in (os.path.join(ROOT, "..", "shared", "bench", "gen_plans.py"),
                         os.path.join(ROOT, "..", "..", "shared", "bench", "gen_plans.py"))
             if os.path.exists(g)), None)
        if gen is None:
            sys.exit("gen_plans.py not found: set QB_GEN_PLANS")
        subprocess.run([sys.executable, gen, "--n", str(n), "--out", base, "--csv", "plain"],
                       check=True, stdout=subprocess.DEVNULL)
    return base


def site_rows(data, pairs, files):
    """The web site of 10,000 and 100,000 plans against export --format jsonl of the same plans,
    paired: a first write (into a new folder) and a run that replaces the last run's site."""
    rows = []
    for n in (10000, 100000):
        base = gen_plans(data, n)
        work = os.path.join(data, f"site{n}")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        table = os.path.join(work, "PLANS.DAT")
        shutil.copyfile(os.path.realpath(base + ".dbf"), table)
        os.link(os.path.realpath(base + ".dbt"), os.path.join(work, "PLANS.DBT"))  # read only
        run_timed([files, "--table", table, "repair"])  # builds the missing index
        export = [files, "--table", table, "export", "--format", "jsonl"]
        live = os.path.join(work, "live")
        run_timed([files, "--table", table, "site", "--output", live])
        first, again, rss = [], [], 0.0
        sink = open(os.devnull, "wb")
        for k in range(pairs):
            fresh = os.path.join(work, f"fresh{k}")
            a, a_rss, _ = run_timed([files, "--table", table, "site", "--output", fresh])
            b, _, _ = run_timed(export, stdout=sink)
            first.append(a / b)
            shutil.rmtree(fresh)
            a, b_rss, _ = run_timed([files, "--table", table, "site", "--output", live])
            b, _, _ = run_timed(export, stdout=sink)
            again.append(a / b)
            rss = max(rss, a_rss, b_rss)
        rows.append((f"site of {n:,}, first write / export jsonl", "< 3x export jsonl", first, rss))
        rows.append((f"site of {n:,}, replacing run / export jsonl", "< 3x export jsonl", again, rss))
        index = sum(os.path.getsize(os.path.join(live, "search", f))
                    for f in os.listdir(os.path.join(live, "search")))
        rows.append((f"site search index {index / n:.0f} KB per 1,000 plans", "(size)", [], 0.0))
        shutil.rmtree(work, ignore_errors=True)
    return rows



# --- a large school calendar -------------------------------------------------------------------

CALENDAR_EVENTS = 300000  # about 115 MB of iCalendar text


def calendar_rows(files, table, work, pairs):
    """week with a school calendar of 300,000 events (written by the calendar memory test's
    generator: timed lessons in a time zone, alarms, folded descriptions, named days off, some
    yearly) against the same week without one, A B A B: the difference is reading the
    calendar."""
    sys.path.insert(0, os.path.join(ROOT, "src", "companion", "year"))
    import calendar_memory_test
    ics = os.path.join(work, "planner.ics")
    calendar_memory_test.write_calendar(ics, CALENDAR_EVENTS)
    pdf = os.path.join(work, "calendar-week.pdf")
    week = [files, "--table", table, "week", "2026-11-04", "--output", pdf]
    ratios, rss = [], 0.0
    for _ in range(pairs):
        a, mb, _ = run_timed(week + ["--calendar", ics])
        b, _, _ = run_timed(week)
        ratios.append(a / b)
        rss = max(rss, mb)
    size_mb = os.path.getsize(ics) / 1e6
    for f in (ics, pdf):
        os.remove(f)
    return [(f"week --calendar ({size_mb:.0f} MB) / week", "(under 64 MB)", ratios, rss)]


# --- start-up -----------------------------------------------------------------------------

STARTS = 50  # runs of a few milliseconds each, timed together for each side of a pair


def startup_rows(files, pairs):
    """The companion's start alone (--help, which maps no library a command may load later)
    against sqlite3 answering one query in memory, A B A B, each side STARTS runs in a row."""
    def starts(argv):
        return sum(run_timed(argv)[0] for _ in range(STARTS)), max(
            run_timed(argv)[1] for _ in range(3))
    ratios, rss = [], 0.0
    for _ in range(max(pairs, 3)):
        a, mb = starts([files, "--help"])
        b, _ = starts(["sqlite3", ":memory:", "select 1"])
        ratios.append(a / b)
        rss = max(rss, mb)
    return [("companion start (--help) / sqlite3 select 1", "(for comparison)", ratios, rss)]


def search_alone(files, table, work, pairs, base):
    """The search rows alone (--only search)."""
    return search_rows(files, table, os.path.join(work, "PLANS.DBT"), base, pairs)


# The blocks of rows --only runs alone: each takes the companion, a scratch copy of the table
# with its index (the memo file linked, read only), the scratch folder, the pairs and the data
# set's base name.
ALONE = {
    "calendar": lambda files, table, work, pairs, _base: calendar_rows(files, table, work, pairs),
    "week": lambda files, table, work, pairs, _base: week_alone(files, table, work, pairs),
    "ical": lambda files, table, work, pairs, _base: view_rows(
        files, table, os.path.join(work, "PLANS.DBT"), max(pairs, 3), work, ("ical",)),
    "search": search_alone,
    "startup": lambda files, table, work, pairs, _base: startup_rows(files, pairs),
    # These two make full copies of their own (they write); the program's with its rebuilds.
    "program": lambda files, table, work, pairs, base: (program_rows(base, work, pairs) +
                                                        rebuild_rows(base, work, pairs)),
    "schedule": lambda files, table, work, pairs, base: schedule_rows(files, base, work, pairs),
    # Tables of 10,000 and 100,000 plans, generated beside the large one.
    "site": lambda files, table, work, pairs, base: site_rows(os.path.dirname(base), pairs, files),
}


def report_table(base, data, files, folder="report"):
    """A scratch copy of the table with a title index, the memo file linked (read only), in
    data/folder: the folder, the table and the memo file."""
    work = os.path.join(data, folder)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    table, memo = os.path.join(work, "PLANS.DAT"), os.path.join(work, "PLANS.DBT")
    shutil.copyfile(os.path.realpath(base + ".dbf"), table)
    os.link(os.path.realpath(base + ".dbt"), memo)  # read only below
    run_timed([files, "--table", table, "repair"])  # builds the missing index
    return work, table, memo


def print_rows(n, pairs, rows):
    print(f"{n:,} plans, {pairs} pairs per figure (A B A B; at least 5 for the engine's)")
    print(f"{'operation':44} {'median':>7} {'range':>15} {'target':>20} {'max RSS MB':>10}")
    for label, target, rs, rss in rows:
        if rs:
            med = f"{statistics.median(rs):.2f}x"
            rng = f"{min(rs):.2f}-{max(rs):.2f}"
        else:
            med, rng = "-", "-"
        print(f"{label:44} {med:>7} {rng:>15} {target:>20} {rss:10.1f}")
    print("memory target: every operation under 64 MB")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=1000000)
    ap.add_argument("--pairs", type=int, default=2)
    ap.add_argument("--data", default=os.environ.get("QB_BENCH_DIR", "/work/benchdata"))
    ap.add_argument("--only", choices=sorted(ALONE))
    args = ap.parse_args()
    os.makedirs(args.data, exist_ok=True)
    base = gen_plans(args.data, args.n)
    if not (args.only and os.path.exists(os.path.join(BUILD, "CMakeCache.txt"))):
        subprocess.run(["make", "-C", ROOT, "bench"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "quillbinder-files", "utilities_bench",
                    "program_start_bench", "program_files"],
                   check=True, stdout=subprocess.DEVNULL)
    files = os.path.join(BUILD, "quillbinder-files")
    if args.only:
        work, table, _ = report_table(base, args.data, files, "report-" + args.only)
        rows = ALONE[args.only](files, table, work, args.pairs, base)
        shutil.rmtree(work, ignore_errors=True)
        print_rows(args.n, args.pairs, rows)
        return

    rows = []  # (label, target, ratios, rss)
    engine_rss = {}

    # Engine operations against their peers, engine then peer in each run.
    db_rows = [
        ("title lookup, no match, index order", "lookup_title_nomatch/index_order",
         "lookup_title_nomatch/file_order", "2x file order"),
        ("selection by date, no match, index order", "select_date_nomatch/index_order",
         "select_date_nomatch/file_order", "2x file order"),
        ("title contains, file order", "scan_title_contains/engine", "read_table_file/physical",
         "2x reading the .dbf"),
        ("10,000 seeks by lesson", "seek_lesson_10000/engine", "seek_lesson_10000/sqlite",
         "0.3x sqlite3"),
    ]
    names = sorted({r[1].split("/")[0] for r in db_rows} | {"read_table_file"})
    ratios = {r[0]: [] for r in db_rows}
    for _ in range(max(args.pairs, 5)):  # a run takes seconds: more pairs steady the medians
        runs = db_bench_pair(base, names)
        for label, eng, peer, _t in db_rows:
            ratios[label].append(runs[eng][0] / runs[peer][0])
            engine_rss[label] = max(engine_rss.get(label, 0.0), runs[eng][1])
    for label, _e, _p, target in db_rows:
        rows.append((label, target, ratios[label], engine_rss[label]))

    # The companion on a scratch copy with a title index: export against pgdbf, check's memory
    # on a damaged index.
    work, table, memo = report_table(base, args.data, files)
    export_ratios, export_rss = [], 0.0
    sink = open(os.devnull, "wb")
    for _ in range(args.pairs):
        a, rss, _ = run_timed([files, "--table", table, "export"], stdout=sink)
        b, _, _ = run_timed(["pgdbf", "-m", memo, table], stdout=sink)
        export_ratios.append(a / b)
        export_rss = max(export_rss, rss)
    rows.append(("export (CSV)", "0.75x pgdbf", export_ratios, export_rss))
    rows.extend(view_rows(files, table, memo, max(args.pairs, 3), work))
    rows.extend(calendar_rows(files, table, work, args.pairs))
    with open(table, "r+b") as f:  # one title changed: the index no longer matches the table
        f.seek(385 + 133 * (args.n - 2) + 1)
        f.write(b"ZZZZ CHANGED")
    _, check_rss, _ = run_timed([files, "--table", table, "check"])
    rows.append(("check, damaged index", "memory only", [], check_rss))
    rows.extend(search_rows(files, table, memo, base, args.pairs))
    rows.extend(startup_rows(files, args.pairs))

    rows.extend(rebuild_rows(base, args.data, args.pairs))
    shutil.rmtree(work, ignore_errors=True)
    rows.extend(program_rows(base, args.data, args.pairs))
    rows.extend(schedule_rows(files, base, args.data, args.pairs))

    rows.extend(site_rows(args.data, args.pairs, files))
    print_rows(args.n, args.pairs, rows)


if __name__ == "__main__":
    main()
