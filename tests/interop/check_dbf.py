#!/usr/bin/python3
"""Tables and memo files written by the engine read correctly with python3-dbf, and tables
written by python3-dbf read correctly with the engine.

usage: check_dbf.py INTEROP_TOOL SCRATCH_DIR
Exits 77 (skipped) when the dbf module is not installed.
"""
import datetime
import os
import shutil
import subprocess
import sys

try:
    import dbf
except ImportError:
    print("SKIPPED: /usr/bin/python3 cannot import dbf (install python3-dbf)")
    sys.exit(77)

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def engine_to_dbf(tool, scratch):
    subprocess.run([tool, "write", scratch], check=True)
    # python3-dbf opens only names ending in .dbf, memo beside it.
    shutil.copy(os.path.join(scratch, "ENGINE.DBF"), os.path.join(scratch, "copy.dbf"))
    shutil.copy(os.path.join(scratch, "ENGINE.DBT"), os.path.join(scratch, "copy.dbt"))
    t = dbf.Table(os.path.join(scratch, "copy.dbf"))
    t.open(dbf.READ_ONLY)
    try:
        check("field names", [n.upper() for n in t.field_names],
              ["NAME", "COUNT", "PRICE", "DAY", "DONE", "NOTES", "MORE"])
        check("record count", len(t), 3)
        r = t[0]
        check("character", r.name.rstrip(), "First \u2502 box")
        check("numeric", r.count, 42)
        check("numeric with decimals", float(r.price), -12.5)
        check("date", r.day, datetime.date(2026, 1, 31))
        check("logical", r.done, True)
        check("memo with soft and hard breaks", r.notes, "soft\u00ec\nbreak and hard\r\nbreak")
        long_text = "".join(f"line {i} of a long memo\r\n" for i in range(300))
        check("long memo", r.more, long_text)
        check("first record live", dbf.is_deleted(r), False)
        b = t[1]
        check("blank character", b.name.rstrip(), "")
        check("blank date", b.day, None)
        check("unset logical", b.done in (None, False), True)
        check("empty memo", b.notes, "")
        d = t[2]
        check("deleted record", dbf.is_deleted(d), True)
        check("replaced memo", d.notes, "replaced memo")
        check("false logical", d.done, False)
    finally:
        t.close()


def dbf_to_engine(tool, scratch):
    path = os.path.join(scratch, "FROMPY.dbf")
    t = dbf.Table(path, "NAME C(15); COUNT N(5,0); PRICE N(7,2); DAY D; DONE L; NOTES M",
                  dbf_type="db3", codepage="cp437")
    t.open(dbf.READ_WRITE)
    t.append(("Written by py", 7, 3.25, datetime.date(1999, 12, 31), True,
              "memo\r\nfrom python " + "x" * 700))
    t.append(("Second", -3, -0.5, None, False, ""))
    t.append(("Gone", 0, 0, datetime.date(2026, 2, 1), None, "short"))
    dbf.delete(t[2])
    t.close()
    out = subprocess.run([tool, "read", path], check=True, capture_output=True, text=True).stdout
    want = "\n".join([
        "record 1", "NAME='Written by py  '", "COUNT=7.0000", "PRICE=3.2500", "DAY=19991231",
        "DONE=T", "NOTES='memo\\x0d\\x0afrom python " + "x" * 700 + "'",
        "record 2", "NAME='Second         '", "COUNT=-3.0000", "PRICE=-0.5000", "DAY=blank",
        "DONE=F", "NOTES=''",
        "record 3 deleted", "NAME='Gone           '", "COUNT=0.0000", "PRICE=0.0000",
        "DAY=20260201", "DONE=F", "NOTES='short'",
    ]) + "\n"
    check("engine reading a python3-dbf table", out, want)


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    engine_to_dbf(tool, scratch)
    dbf_to_engine(tool, scratch)
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("interop checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
