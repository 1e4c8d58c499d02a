"""What the companion's memory tests share: a scratch plan table, commands run with their peak
resident memory read back, and the sanitizer kept from holding freed memory long.

A test in a folder beside this file finds it with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
"""
import os
import shutil
import subprocess
import sys

# The CSV header import takes: the plan table's fields in their order.
HEADER = ["TITLE", "CLASS", "START", "END", "DATES", "LESSON", "METHOD", "GOALS", "OUTCOMES",
          "MATERIALS", "EVALUATION"]


def run(*args, **kw):
    """Runs args; its result (exit 0 required)."""
    r = subprocess.run(args, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{args[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return r


def new_plan_table(tool, share, scratch):
    """An empty plan table with its index in a new `scratch` folder, from the program's
    template: the --table arguments that name it."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copy(os.path.join(share, "NEWUSER.DAT"), os.path.join(scratch, "PLANS.DAT"))
    shutil.copy(os.path.join(share, "NEWUSER.DBT"), os.path.join(scratch, "PLANS.DBT"))
    table = ["--table", os.path.join(scratch, "PLANS.DAT")]
    run(tool, *table, "repair", cwd=scratch)  # the template comes without an index
    return table


def measured_env():
    """The environment to measure in: a sanitizer build holds freed memory back for a while,
    which is kept small here, the part each thread holds of its own too (a megabyte a thread
    by default, which would count the threads a command runs rather than what it keeps)."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""),
                                                 "quarantine_size_mb=4",
                                                 "thread_local_quarantine_size_kb=64"]))
    return env


def peak(argv, cwd, env):
    """Runs argv (exit 0 required): its peak resident memory in MB and what it wrote to its
    standard error."""
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed: {err}")
    return usage.ru_maxrss / 1024.0, err
