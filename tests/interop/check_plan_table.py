#!/usr/bin/python3
"""Opens a plan table made by the program with python3-dbf and checks its eleven fields.

Usage: check_plan_table.py TABLE MEMO. Exit 0 when the structure is right, 1 when not, 77 when
python3-dbf is missing.
"""
import os
import shutil
import sys
import tempfile

try:
    import dbf
except ImportError:
    print("SKIPPED: python3-dbf is not installed")
    sys.exit(77)

EXPECTED = [("title", "C", 30), ("class", "C", 30), ("start", "D", 8), ("end", "D", 8),
            ("dates", "N", 2), ("lesson", "N", 4), ("method", "M", 10), ("goals", "M", 10),
            ("outcomes", "M", 10), ("materials", "M", 10), ("evaluation", "M", 10)]


def main():
    table, memo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="qb-plan-")
    try:
        shutil.copy(table, os.path.join(work, "plans.dbf"))
        shutil.copy(memo, os.path.join(work, "plans.dbt"))
        t = dbf.Table(os.path.join(work, "plans.dbf"))
        t.open()
        got = []
        for name in t.field_names:
            info = t.field_info(name)
            got.append((name, chr(info.field_type), info.length))
        if got != EXPECTED:
            print("fields %s, expected %s" % (got, EXPECTED))
            return 1
        print("%d records, fields as expected" % len(t))
        t.close()
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
