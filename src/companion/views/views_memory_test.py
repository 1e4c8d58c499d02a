#!/usr/bin/env python3
"""ical and week hold what they write in bounded memory, however large the plans' texts.

  views_memory_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR [LIMIT_MB]

Imports 2,000 plans, all in one school week, with Goals and Method of 30,000 characters each
(120 MB of texts), then runs `ical --output` and `week` and reads back each run's peak
resident memory: it stays under LIMIT_MB (64 unless given), where a calendar made whole, or a
week that kept the texts of every plan in it, takes several times that. The calendar still
holds one event per plan, in record order, and the week page its plans.
"""
import csv
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from memory_test_util import HEADER, measured_env, new_plan_table, peak, run  # noqa: E402

PLANS = 2000
TEXT = 30000
LIMIT_MB = 64


def text(n, seed):
    words = ["students", "compare", "fractions", "measure", "angles", "discuss", "record",
             "results", "\u00e9l\u00e8ve", "worksheet"]
    out, i = [], seed
    while sum(len(w) + 1 for w in out) < n:
        out.append(words[i % len(words)])
        i = i * 7 + 3
        if len(out) % 12 == 0:
            out[-1] += "\r\n"
    return " ".join(out)[:n]


def main():
    tool, share, scratch = sys.argv[1:4]
    limit_mb = float(sys.argv[4]) if len(sys.argv) > 4 else LIMIT_MB
    table = new_plan_table(tool, share, scratch)
    # Written row by row: a child's peak memory counts the highest this process ever took.
    source = os.path.join(scratch, "plans.csv")
    goals, method = text(TEXT, 1), text(TEXT, 2)
    with open(source, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        for i in range(PLANS):
            day = 2 + i % 5  # Monday 2 to Friday 6 November 2026
            w.writerow([f"Plan {i}", f"Class {i % 7}", f"2026-11-{day:02d}", "", "", str(i),
                        method, goals, "", "", ""])
    run(tool, *table, "import", source, cwd=scratch)
    os.remove(source)

    env = measured_env()
    failures = []
    ics = os.path.join(scratch, "plans.ics")
    mb, _ = peak([tool, *table, "ical", "--output", ics], scratch, env)
    if mb > limit_mb:
        failures.append(f"ical took {mb:.0f} MB")
    with open(ics, "rb") as f:  # line by line, for the same reason as the rows above
        # The events are made in many stretches at once: they still come in record order.
        titles = [line.split(b" (")[0] for line in f if line.startswith(b"SUMMARY:")]
    if titles != [f"SUMMARY:Plan {i}".encode() for i in range(PLANS)]:
        failures.append(f"the calendar holds {len(titles)} events, not the {PLANS} plans in "
                        "their order")
    os.remove(ics)

    pdf = os.path.join(scratch, "week.pdf")
    mb, _ = peak([tool, *table, "week", "2026-11-04", "--output", pdf], scratch, env)
    if mb > limit_mb:
        failures.append(f"week took {mb:.0f} MB")
    if shutil.which("pdftotext"):
        page = run("pdftotext", "-layout", pdf, "-").stdout.decode()
        if "Class 0" not in page or "Goals: compare" not in page or "more plans" not in page:
            failures.append("the week page lacks its plans:\n" + page[:2000])
    if failures:
        sys.exit("\n".join(failures))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
