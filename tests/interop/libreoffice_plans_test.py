#!/usr/bin/env python3
"""LibreOffice opens a copy of the plan table itself and shows every plan with its sections.

  libreoffice_plans_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR

Makes a plan table from the shipped template with quillbinder-files import (multi-line
sections, code page 437 letters, a plan with every section empty), copies the table and its
memo file to plans.dbf and plans.dbt, and has LibreOffice (soffice --headless, its dBASE reader
from libreoffice-base-drivers) open the table and save the sheet as CSV. Every plan must be
one row with its header fields and the five sections as they were written. Exit code 77
(skipped) when soffice is missing.
"""
import csv
import io
import os
import shutil
import subprocess
import sys

HEADER = ["TITLE", "CLASS", "START", "END", "DATES", "LESSON", "METHOD", "GOALS", "OUTCOMES",
          "MATERIALS", "EVALUATION"]
SECTIONS = range(6, 11)
PLANS = [
    ["Volcanoes", "7th Science", "2026-01-05", "2026-01-09", "5", "12",
     "Lecture\r\nthen a lab\r\n\r\nthird paragraph", "Know magma", "Can name three kinds",
     "Soda, vinegar", "Quiz élève ½"],
    ["Atoms", "Chemistry", "", "", "", "3", "", "", "", "", ""],
    ["Maps", "Geography", "2025-09-01", "2025-09-02", "2", "1", "one line", "two\r\nlines",
     "\"quoted\"", "atlas", "a map of the school"],
]


def run(*args, **kw):
    r = subprocess.run(args, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{args[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return r


def main():
    tool, share, scratch = sys.argv[1:4]
    soffice = shutil.which("soffice")
    if soffice is None:
        print("SKIPPED: soffice is not installed (libreoffice-calc-nogui)")
        return 77
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copy(os.path.join(share, "NEWUSER.DAT"), os.path.join(scratch, "PLANS.DAT"))
    shutil.copy(os.path.join(share, "NEWUSER.DBT"), os.path.join(scratch, "PLANS.DBT"))
    table = ["--table", os.path.join(scratch, "PLANS.DAT")]
    run(tool, *table, "repair", cwd=scratch)  # the template comes without an index
    data = io.StringIO(newline="")
    csv.writer(data, lineterminator="\r\n").writerows([HEADER] + PLANS)
    run(tool, *table, "import", "-", input=data.getvalue().encode("utf-8"), cwd=scratch)

    # LibreOffice knows a dBASE table by its name: a copy named .dbf, the memo file beside it.
    copy = os.path.join(scratch, "copy")
    os.makedirs(copy)
    shutil.copy(os.path.join(scratch, "PLANS.DAT"), os.path.join(copy, "plans.dbf"))
    shutil.copy(os.path.join(scratch, "PLANS.DBT"), os.path.join(copy, "plans.dbt"))
    out_dir = os.path.join(scratch, "sheet")
    profile = "file://" + os.path.join(scratch, "profile")
    # The texts are code page 437; the sheet is saved as UTF-8 CSV (44 comma, 34 quote, 76).
    run(soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
        "--infilter=dBase:IBMPC_437", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
        "--outdir", out_dir, os.path.join(copy, "plans.dbf"), cwd=scratch, timeout=240,
        env=dict(os.environ, HOME=scratch, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
    sheet = os.path.join(out_dir, "plans.csv")
    if not os.path.exists(sheet):
        sys.exit("LibreOffice wrote no sheet")
    with open(sheet, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))

    # The header cells carry each field's type and width: "TITLE,C,30".
    names = [cell.split(",")[0] for cell in rows[0]]
    if names != HEADER:
        sys.exit(f"the sheet's columns are {rows[0]}")
    body = rows[1:]
    if len(body) != len(PLANS):
        sys.exit(f"{len(body)} rows for {len(PLANS)} plans:\n{body}")
    for got, plan in zip(body, PLANS):  # in the order of the records
        for c in [0, 1, 5] + list(SECTIONS):
            if got[c].replace("\r\n", "\n") != plan[c].replace("\r\n", "\n"):
                sys.exit(f"{plan[0]}: {HEADER[c]} reads {got[c]!r}, not {plan[c]!r}")
        # Dates as the sheet formats them (MM/DD/YY in the default locale); blank stays blank.
        for c in (2, 3):
            want = plan[c] and f"{plan[c][5:7]}/{plan[c][8:10]}/{plan[c][2:4]}"
            if got[c] != want:
                sys.exit(f"{plan[0]}: {HEADER[c]} reads {got[c]!r}, not {want!r}")
    print(f"LibreOffice shows the {len(PLANS)} plans with their sections")
    return 0


if __name__ == "__main__":
    sys.exit(main())
