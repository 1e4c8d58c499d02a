#!/usr/bin/env python3
"""The site writer holds what the class, week and index pages need in bounded memory.

  site_memory_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR [LIMIT_MB]

Imports 200,000 plans with long titles, 2,000 classes and twelve weeks each, then writes their
site and reads back the run's peak resident memory: it stays under LIMIT_MB (56 unless given),
where a writer that kept an entry per plan (its title, dates, page name and the weeks it
shows in) takes more. The site still holds a page per plan, and each class page its plans.
"""
import csv
import datetime
import os
import re
import shutil
import subprocess
import sys

PLANS = 200000
CLASSES = 2000
LIMIT_MB = 56
HEADER = ["TITLE", "CLASS", "START", "END", "DATES", "LESSON", "METHOD", "GOALS", "OUTCOMES",
          "MATERIALS", "EVALUATION"]


def run(*args, **kw):
    r = subprocess.run(args, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{args[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return r


def main():
    tool, share, scratch = sys.argv[1:4]
    limit_mb = float(sys.argv[4]) if len(sys.argv) > 4 else LIMIT_MB
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copy(os.path.join(share, "NEWUSER.DAT"), os.path.join(scratch, "PLANS.DAT"))
    shutil.copy(os.path.join(share, "NEWUSER.DBT"), os.path.join(scratch, "PLANS.DBT"))
    table = ["--table", os.path.join(scratch, "PLANS.DAT")]
    run(tool, *table, "repair", cwd=scratch)  # the template comes without an index
    # Written row by row: a child's peak memory counts the highest this process ever took.
    source = os.path.join(scratch, "plans.csv")
    first = datetime.date(2000, 1, 3)
    with open(source, "w", newline="", encoding="ascii") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        for i in range(PLANS):
            start = first + datetime.timedelta(days=(i * 7919) % 9000)
            end = start + datetime.timedelta(days=84)
            w.writerow([f"Plan {i:07d} with a long title", f"Class {i % CLASSES}",
                        start.isoformat(), end.isoformat(), "", str(i % 9000), "", "", "", "",
                        ""])
    run(tool, *table, "import", source, cwd=scratch)
    os.remove(source)

    # A sanitizer build holds freed memory back for a while; keep that small here.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""),
                                                 "quarantine_size_mb=4"]))
    site = os.path.join(scratch, "site")
    p = subprocess.Popen([tool, *table, "site", "--output", site], cwd=scratch, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"site failed: {err}")
    failures = []
    mb = usage.ru_maxrss / 1024.0
    if mb > limit_mb:
        failures.append(f"site took {mb:.0f} MB")
    if f"{PLANS} plans, {CLASSES} classes" not in err:
        failures.append(f"site said: {err}")
    pages = sum(len(files) for _, _, files in os.walk(os.path.join(site, "plan")))
    if pages != PLANS:
        failures.append(f"{pages} plan pages, not {PLANS}")
    classes = os.listdir(os.path.join(site, "class"))
    page = next((c for c in classes if c.startswith("class-7-")), None)
    if page is None:
        failures.append("no page for Class 7")
    else:
        with open(os.path.join(site, "class", page), encoding="utf-8") as f:
            rows = re.findall(r"Plan (\d+) with a long title", f.read())
        want = [str(i) for i in range(7, PLANS, CLASSES)]
        if sorted(int(r) for r in rows) != [int(i) for i in want]:
            failures.append(f"the page of Class 7 lists {len(rows)} plans, not {len(want)}")
    if failures:
        sys.exit("\n".join(failures))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
