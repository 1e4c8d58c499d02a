#!/usr/bin/env python3
"""publish of 1,000 plans to a local Radicale, against curl doing the least the same work needs.

  publish_bench.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR [RUNS]

Prints two ratios (medians of RUNS, 5 by default):
  unchanged  a publish when nothing changed / one PROPFIND of the collection by curl
  first      a first publish into an empty collection / curl PUTting the same 1,000 events,
             all URLs in one curl process (one connection, as publish uses)
"""
import io
import csv
import os
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
# The Radicale the publish test starts, used here the same way.
sys.path.insert(0, os.path.join(here, "..", "src", "companion", "publish"))
import publish_radicale_test as rt  # noqa: E402

PROPFIND = ('<?xml version="1.0" encoding="utf-8"?>\n<d:propfind xmlns:d="DAV:"><d:prop>'
            '<d:resourcetype/><d:getetag/></d:prop></d:propfind>\n')


def timed(args, **kw):
    t = time.perf_counter()
    subprocess.run(args, check=True, capture_output=True, **kw)
    return time.perf_counter() - t


def main():
    tool, share, scratch = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    server = rt.Radicale(scratch)
    try:
        rt.PLANS[:] = [[f"Plan {i}", f"Class {i % 7}", f"2027-{1 + i % 12:02d}-{1 + i % 28:02d}",
                        "", str(i), f"Goals of plan {i}"] for i in range(1000)]
        table = rt.Table(tool, share, os.path.join(scratch, "table"))
        netrc = os.path.join(table.home, ".netrc")
        env = dict(os.environ, HOME=table.home)
        publish = [tool, "--table", table.path, "publish"]

        # The events as publish sends them, one file each, for curl.
        events = os.path.join(scratch, "events")
        os.makedirs(events)
        cal = table.run("ical")[1]
        head, rest = cal.split("BEGIN:VEVENT", 1)
        names = []
        for body in ("BEGIN:VEVENT" + rest).split("BEGIN:VEVENT")[1:]:
            body = "BEGIN:VEVENT" + body.replace("END:VCALENDAR\n", "")
            uid = body.split("UID:", 1)[1].split("\n", 1)[0]
            names.append(uid + ".ics")
            with open(os.path.join(events, names[-1]), "w", newline="\r\n") as f:
                f.write(head + body + "END:VCALENDAR\n")

        first, curl_put, unchanged, propfind = [], [], [], []
        for run in range(runs):
            url = server.url(f"bench-{run}")
            first.append(timed(publish + [url, "--create"], env=env))
            curl_url = server.url(f"curl-{run}")
            timed(["curl", "-sf", "--netrc-file", netrc, "-X", "MKCALENDAR", curl_url])
            config = os.path.join(scratch, "put.conf")
            with open(config, "w") as f:
                for n in names:
                    f.write(f'upload-file = "{os.path.join(events, n)}"\n'
                            f'url = "{curl_url}{n.replace("@", "%40")}"\n')
            curl_put.append(timed(["curl", "-sf", "--netrc-file", netrc, "-H",
                                   "Content-Type: text/calendar", "-H", "If-None-Match: *",
                                   "-H", "Expect:",  # as publish: no wait for a 100 Continue
                                   "-o", "/dev/null", "-K", config]))
            unchanged.append(timed(publish + [url], env=env))
            # The same question publish asks: resource types and ETags.
            propfind.append(timed(["curl", "-sf", "--netrc-file", netrc, "-X", "PROPFIND", "-H",
                                   "Depth: 1", "-H", "Content-Type: application/xml",
                                   "--data", PROPFIND, "-o", "/dev/null", url]))
        m = statistics.median
        print(f"unchanged publish {m(unchanged) * 1000:.0f} ms / PROPFIND {m(propfind) * 1000:.0f}"
              f" ms = {m(unchanged) / m(propfind):.2f}")
        print(f"first publish {m(first) * 1000:.0f} ms / curl PUTs {m(curl_put) * 1000:.0f} ms"
              f" = {m(first) / m(curl_put):.2f}")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
