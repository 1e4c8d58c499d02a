#!/usr/bin/env python3
"""The CSV that quillbinder-files exports, as a spreadsheet reads it: one row per plan.

  csv_spreadsheet_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR

Builds a plan table from the shipped template, imports plans with multi-line sections,
commas, quotes and accented letters, exports them, and reads the export twice: with
Python's csv module, and through LibreOffice (soffice --headless --convert-to), which
re-saves the sheet as CSV. Both must give the header and one row per plan with the
texts intact. The same plans exported as xlsx are opened by LibreOffice too, and the sheet's
own cells are checked: dates as date numbers, the lesson as a number, sections as text.
Without soffice only the Python readings are made.
"""
import csv
import io
import os
import shutil
import sys
import zipfile
import re

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from memory_test_util import HEADER, new_plan_table, run  # noqa: E402  the scratch plan table

PLANS = [
    ["Volcanoes, \"hot\" rocks", "7th Science", "2026-01-05", "2026-01-09", "5", "12",
     "Lecture\r\nthen a lab\r\n\r\nthird paragraph", "Know magma", "", "Soda, vinegar",
     "Quiz élève"],
    ["Atoms", "Chemistry", "", "", "", "3", "", "", "", "", ""],
    ["Maps", "Geography", "2025-09-01", "2025-09-02", "2", "1", "one line", "two\r\nlines",
     "", "", ""],
]
TEXT_COLUMNS = [0, 1, 6, 7, 8, 9, 10]


def same_texts(rows, where):
    if rows[0] != HEADER:
        sys.exit(f"{where}: header is {rows[0]}")
    body = rows[1:]
    if len(body) != len(PLANS):
        sys.exit(f"{where}: {len(body)} rows for {len(PLANS)} plans")
    # The export walks the title index.
    want = sorted(PLANS, key=lambda p: p[0].encode("cp437"))
    for got, plan in zip(body, want):
        for c in TEXT_COLUMNS:
            if got[c].replace("\r\n", "\n") != plan[c].replace("\r\n", "\n"):
                sys.exit(f"{where}: {HEADER[c]} is {got[c]!r}, not {plan[c]!r}")


def main():
    tool, share, scratch = sys.argv[1:4]
    table = new_plan_table(tool, share, scratch)
    data = io.StringIO(newline="")
    csv.writer(data, lineterminator="\r\n").writerows([HEADER] + PLANS)
    run(tool, *table, "import", "-", input=data.getvalue().encode("utf-8"), cwd=scratch)
    exported = os.path.join(scratch, "plans.csv")
    run(tool, *table, "export", "--output", exported, cwd=scratch)

    with open(exported, newline="", encoding="utf-8") as f:
        same_texts(list(csv.reader(f)), "python csv")

    sheet_file = os.path.join(scratch, "plans.xlsx")
    run(tool, *table, "export", "--format", "xlsx", "--output", sheet_file, cwd=scratch)
    with zipfile.ZipFile(sheet_file) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
    # Row 2 is the first plan in title order (Atoms, no dates); row 3 is Maps.
    cells = dict(re.findall(r'<c r="([A-Z]+3)"([^>]*)>', xml))
    if 't="s"' in cells.get("C3", 't="s"') or 't="s"' in cells.get("F3", 't="s"'):
        sys.exit(f"xlsx: START and LESSON of Maps are not number cells: {cells}")
    if 't="s"' not in cells.get("G3", ""):
        sys.exit(f"xlsx: METHOD of Maps is not a text cell: {cells}")

    soffice = shutil.which("soffice")
    if soffice is None:
        print("soffice not installed: read with python's csv module only")
        return 0
    out_dir = os.path.join(scratch, "sheet")
    profile = "file://" + os.path.join(scratch, "profile")
    # 44 comma, 34 quote, 76 UTF-8, 1 from the first line; all columns as text, so that the
    # comparison sees the cells as read rather than as re-formatted numbers and dates.
    infilter = "CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2/6/2/7/2/8/2/9/2/10/2/11/2"
    run(soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
        f"--infilter={infilter}", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
        "--outdir", out_dir, exported, cwd=scratch, timeout=240,
        env=dict(os.environ, HOME=scratch))
    resaved = os.path.join(out_dir, "plans.csv")
    if not os.path.exists(resaved):
        sys.exit("LibreOffice wrote no sheet")
    with open(resaved, newline="", encoding="utf-8") as f:
        same_texts(list(csv.reader(f)), "LibreOffice")
    xlsx_out = os.path.join(scratch, "xlsx")
    run(soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", xlsx_out,
        sheet_file, cwd=scratch, timeout=240, env=dict(os.environ, HOME=scratch))
    from_sheet = os.path.join(xlsx_out, "plans.csv")
    if not os.path.exists(from_sheet):
        sys.exit("LibreOffice could not open the xlsx export")
    with open(from_sheet, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    same_texts(rows, "LibreOffice, xlsx")
    maps = [r for r in rows if r[0] == "Maps"][0]
    if maps[2] != "2025-09-01" or maps[5] != "1":
        sys.exit(f"LibreOffice, xlsx: Maps shows START {maps[2]!r}, LESSON {maps[5]!r}")
    print("LibreOffice read one row per plan, from the CSV and from the xlsx")
    return 0


if __name__ == "__main__":
    sys.exit(main())
