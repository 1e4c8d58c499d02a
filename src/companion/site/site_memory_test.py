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
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from memory_test_util import HEADER, measured_env, new_plan_table, peak, run  # noqa: E402

PLANS = 200000
CLASSES = 2000
LIMIT_MB = 56


def main():
    tool, share, scratch = sys.argv[1:4]
    limit_mb = float(sys.argv[4]) if len(sys.argv) > 4 else LIMIT_MB
    table = new_plan_table(tool, share, scratch)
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

    env = measured_env()
    site = os.path.join(scratch, "site")
    mb, err = peak([tool, *table, "site", "--output", site], scratch, env)
    failures = []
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
