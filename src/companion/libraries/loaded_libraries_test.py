#!/usr/bin/env python3
"""Each command maps the system libraries it needs and no others; a missing one is one line.

  loaded_libraries_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR SONAME=PACKAGE...

The SONAME=PACKAGE pairs are the libraries the build maps only on first use, as the build
declares them (cmake/loaded_libraries.cmake).

1. Every command of a table runs with the loader's LD_DEBUG=files report, which names every
   library mapped, linked or loaded later, and what needed it: the program itself maps exactly
   the libraries of the command's row (and these the libraries they need), a command of none
   maps none of them in any way.
2. For each library, a copy of the program whose name for it is changed to one no system has
   (the same length, so nothing else moves) runs every command of the table: each that needs
   the library fails with exit status 3 and one line naming the library and its package, and
   writes no output; the others work as before.
"""
import csv
import os
import re
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from memory_test_util import HEADER, new_plan_table, run  # noqa: E402

# A library mapped, and what mapped it: the program at start, or a library it loaded.
MAPPED = re.compile(r"file=(\S+) \[\d+\];\s+(?:needed|dynamically loaded) by (\S+)")

ICALENDAR = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
             "UID:1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20271103\r\n"
             "SUMMARY:Holiday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    tool, share, scratch = sys.argv[1:4]
    packages = dict(pair.split("=", 1) for pair in sys.argv[4:])  # soname -> package
    soname = {p: s for s, p in packages.items()}
    table = new_plan_table(tool, share, scratch)
    source = os.path.join(scratch, "plans.csv")
    with open(source, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        for i in range(3):
            w.writerow([f"Plan {i}", "Class 1", f"2026-11-0{2 + i}", "", "", str(i + 1),
                        "Compare fractions", "Goals", "", "", ""])
    run(tool, *table, "import", source, cwd=scratch)
    days = os.path.join(scratch, "days")
    with open(days + ".txt", "w") as f:
        f.write("2027-11-03\n")
    with open(days + ".ics", "w", newline="") as f:
        f.write(ICALENDAR)
    out = os.path.join(scratch, "out")
    # A server that is not there: publish maps its libraries, then fails to connect (exit 4).
    dead = f"http://127.0.0.1:{free_port()}/plans/"

    # name, arguments, exit status, the packages whose libraries it maps, what it writes.
    cases = [
        ("help", ["--help"], 0, [], None),
        ("search", ["search", "fractions"], 0, [], None),
        ("export csv", ["export", "--format", "csv", "--output", out + ".csv"], 0, [], ".csv"),
        ("check", ["check"], 0, [], None),
        ("copy", ["copy", "--start", "2027-11-02", "--calendar", days + ".txt", "--dry-run"], 0,
         [], None),
        ("copy by an iCalendar", ["copy", "--start", "2027-11-02", "--calendar", days + ".ics",
                                  "--dry-run"], 0, ["libical3"], None),
        ("export xlsx", ["export", "--format", "xlsx", "--output", out + ".xlsx"], 0,
         ["libxlsxwriter4"], ".xlsx"),
        ("backup", ["backup", "--output", out + ".tar.gz"], 0, ["libarchive13"], ".tar.gz"),
        ("ical", ["ical", "--output", out + ".ics"], 0, ["libical3"], ".ics"),
        ("week", ["week", "2026-11-02", "--output", out + ".pdf"], 0, ["libhpdf-2.3.0"], ".pdf"),
        ("publish", ["publish", dead], 4, ["libical3", "libxml2", "libcurl4"], None),
    ]
    failures = []
    unused = set(packages.values()) - {p for c in cases for p in c[3]}
    if unused:
        failures.append(f"no command of the table maps {sorted(unused)}")

    def written(suffix):
        """Whether the command left its output; removes it."""
        if not suffix or not os.path.exists(out + suffix):
            return False
        os.remove(out + suffix)
        return True

    env = dict(os.environ, LD_DEBUG="files")
    for name, args, status, needs, output in cases:
        r = subprocess.run([tool, *table, *args], cwd=scratch, env=env, capture_output=True)
        said = r.stderr.decode(errors="replace")
        if r.returncode != status:
            failures.append(f"{name}: exit {r.returncode}, not {status}:\n{said[-2000:]}")
            continue
        found = MAPPED.findall(said)
        anyhow = {os.path.basename(f) for f, _ in found} & set(packages)
        # Loaded by the program (or by the sanitizer's dlopen standing in for it), not as what
        # another of these libraries needs.
        loaded = {os.path.basename(f) for f, by in found if os.path.basename(by) not in packages}
        loaded &= set(packages)
        expected = {soname[p] for p in needs}
        if loaded != expected or (not needs and anyhow):
            failures.append(f"{name} maps {sorted(loaded)} (and through them {sorted(anyhow)}), "
                            f"not {sorted(expected)}")
        if output and not written(output):
            failures.append(f"{name} wrote no {out + output}")

    with open(tool, "rb") as f:
        program = f.read()
    for library, package in sorted(packages.items()):
        missing = "qbx" + library[3:]
        if program.count(library.encode() + b"\0") != 1:
            failures.append(f"the program does not name {library} exactly once")
            continue
        copy = os.path.join(scratch, "quillbinder-files-without-" + package)
        with open(copy, "wb") as f:
            f.write(program.replace(library.encode() + b"\0", missing.encode() + b"\0"))
        os.chmod(copy, 0o755)
        # Said as the command says its failures ("publish: " first for publish).
        expected = (f"needs the Debian package {package} ({missing} cannot be loaded: cannot open "
                    "shared object file: No such file or directory)\n")
        for name, args, status, needs, output in cases:
            r = subprocess.run([copy, *table, *args], cwd=scratch, capture_output=True)
            said = r.stderr.decode(errors="replace")
            left = written(output)
            if package not in needs:
                if r.returncode != status:
                    failures.append(f"{name} without {library}: exit {r.returncode}: {said}")
            elif (r.returncode != 3 or not said.startswith("quillbinder-files: ")
                    or not said.endswith(expected) or said.count("\n") != 1):
                failures.append(f"{name} without {library}: exit {r.returncode}, said "
                                f"{said!r}; expected exit 3 and one line ending {expected!r}")
            elif left:
                failures.append(f"{name} without {library} left {out + output}")
        os.remove(copy)

    if failures:
        sys.exit("\n".join(failures))
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"passed: {len(cases)} commands map what they need; without each of {len(packages)} "
          "libraries, the commands that need it say so in one line")


if __name__ == "__main__":
    main()
