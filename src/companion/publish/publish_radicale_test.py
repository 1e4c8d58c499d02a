#!/usr/bin/env python3
"""publish against a real CalDAV server: Radicale on a free port of 127.0.0.1.

  publish_radicale_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR

Starts Radicale with a scratch storage folder and an htpasswd file, builds a plan table from
the shipped template, and publishes it: the first time, after a bump, an erase and a rename;
beside an event another client added; over an event edited on the server; as a dry run; with
a wrong password, a missing collection, credentials files others may read; and cut off after
N requests by a small proxy (the server's answer lost, or publish itself killed), then run
again. After each run the calendar is read back through python3-caldav and must hold exactly
ical's events. The password must appear in no output and no log. Exits 77 only when Radicale
is not installed.
"""
import http.client
import http.server
import io
import csv
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

USER = "teacher"
PASSWORD = "Pw-9f3kq-Zebra"  # looked for in every output and log at the end
OURS = "@quillbinder-files"
HEADER = ["TITLE", "CLASS", "START", "END", "LESSON", "GOALS"]
PLANS = [
    ["Fractions", "Grade 5", "2026-11-02", "2026-11-04", "12", "Halves, quarters"],
    ["Fractions", "Grade 5", "2026-11-16", "", "12", "Again, for the absent"],
    ["Atoms", "Science", "2026-11-03", "", "1", "Protons;\r\nneutrons"],
    ["Volcanoes", "Science", "2026-11-10", "2026-11-12", "2", ""],
    ["Maps", "Geography", "2026-11-05", "", "4", "Scale"],
    ["Caf\u00e9", "French", "2026-11-06", "", "3", "Commander"],
]

outputs = []  # every stdout and stderr of the runs, for the password check


def fail(message):
    sys.exit("FAIL: " + message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Radicale:
    """The server, on its own port and storage folder; stop() and start() keep the storage."""

    def __init__(self, scratch, tls=False):
        self.dir = os.path.join(scratch, "radicale-tls" if tls else "radicale")
        os.makedirs(self.dir)
        self.scheme = "https" if tls else "http"
        ssl = ""
        if tls:
            # A certificate of the server's own making, as a school's machine may have.
            self.cert = os.path.join(self.dir, "cert.pem")
            key = os.path.join(self.dir, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-keyout", key, "-out", self.cert, "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                           check=True, capture_output=True)
            ssl = f"ssl = True\ncertificate = {self.cert}\nkey = {key}\n"
        self.port = free_port()
        users = os.path.join(self.dir, "users")
        # htpasswd -i reads the password from the standard input, so no command line shows it.
        subprocess.run(["htpasswd", "-c", "-i", "-m", users, USER], input=PASSWORD.encode(),
                       check=True, capture_output=True)
        self.config = os.path.join(self.dir, "config")
        with open(self.config, "w") as f:
            f.write(f"[server]\nhosts = 127.0.0.1:{self.port}\n{ssl}"
                    f"[auth]\ntype = htpasswd\nhtpasswd_filename = {users}\n"
                    "htpasswd_encryption = md5\n"
                    f"[storage]\nfilesystem_folder = {self.dir}/collections\n"
                    "[rights]\ntype = owner_only\n[logging]\nlevel = info\n")
        self.log = os.path.join(self.dir, "log")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "radicale", "--config", self.config],
            stdout=open(self.log, "a"), stderr=subprocess.STDOUT)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        fail("radicale did not start: " + open(self.log).read())

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=20)
            self.process = None

    def url(self, collection):
        return f"{self.scheme}://127.0.0.1:{self.port}/{USER}/{collection}/"


class CuttingProxy:
    """Relays requests to the server; the Nth one (counted from arm()) is cut off: "drop"
    forwards it and answers nothing, "kill" forwards it and kills the publish process, "503"
    answers it with 503 without forwarding it. From then on the server is gone: every later
    request goes unanswered (libcurl sends a request again on a fresh connection once)."""

    def __init__(self, upstream_port):
        proxy = self
        self.upstream_port = upstream_port
        self.arm(0, None)

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def relay(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                proxy.count += 1
                if proxy.dead:
                    self.close_connection = True
                    return
                cut = proxy.count == proxy.cut_at and proxy.mode
                proxy.dead = bool(cut)
                if cut == "503":
                    self.send_response(503)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                up = http.client.HTTPConnection("127.0.0.1", proxy.upstream_port, timeout=30)
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("connection", "host")}
                up.request(self.command, self.path, body=body, headers=headers)
                answer = up.getresponse()
                data = answer.read()
                up.close()
                if cut == "kill":
                    os.kill(proxy.victim, signal.SIGKILL)
                if cut:
                    self.close_connection = True
                    return
                self.send_response(answer.status)
                for k, v in answer.getheaders():
                    if k.lower() not in ("connection", "content-length", "transfer-encoding",
                                         "server", "date"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_PUT = do_DELETE = do_PROPFIND = do_MKCALENDAR = do_REPORT = relay

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def arm(self, cut_at, mode, victim=None):
        self.count, self.cut_at, self.mode, self.victim = 0, cut_at, mode, victim
        self.dead = False

    def url(self, collection):
        return f"http://127.0.0.1:{self.port}/{USER}/{collection}/"


class Table:
    def __init__(self, tool, share, scratch):
        self.tool, self.dir = tool, scratch
        os.makedirs(scratch)
        self.path = os.path.join(scratch, "PLANS.DAT")
        shutil.copy(os.path.join(share, "NEWUSER.DAT"), self.path)
        shutil.copy(os.path.join(share, "NEWUSER.DBT"), os.path.join(scratch, "PLANS.DBT"))
        self.home = os.path.join(scratch, "home")
        os.makedirs(self.home)
        self.netrc(PASSWORD)
        self.run("repair")
        data = io.StringIO(newline="")
        csv.writer(data, lineterminator="\r\n").writerows([HEADER] + PLANS)
        self.run("import", "-", input=data.getvalue())

    def netrc(self, password, mode=0o600):
        path = os.path.join(self.home, ".netrc")
        with open(path, "w") as f:
            f.write(f"machine 127.0.0.1 login {USER} password {password}\n")
        os.chmod(path, mode)

    def start(self, *args):
        env = dict(os.environ, HOME=self.home)
        return subprocess.Popen([self.tool, "--table", self.path, *args], cwd=self.dir, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def run(self, *args, input=None, expect=0):
        p = self.start(*args)
        out, err = p.communicate(input)
        outputs.extend([out, err])
        if expect is not None and p.returncode != expect:
            fail(f"{' '.join(args)}: exit {p.returncode}, not {expect}:\n{out}{err}")
        return p.returncode, out, err

    def publish(self, url, *args, expect=0, summary=None):
        code, out, err = self.run("publish", url, *args, expect=expect)
        if summary is not None and f": {summary}\n" not in err:
            fail(f"publish {' '.join(args)}: summary is not \"{summary}\":\n{err}")
        return out, err

    def field_offsets(self, data):
        """The byte offset in a record and width of every field of the table."""
        fields, at, offset = {}, 32, 1
        while data[at] != 0x0D:
            name = data[at:at + 11].split(b"\0")[0].decode()
            width = data[at + 16]
            fields[name] = (offset, width)
            offset += width
            at += 32
        return fields

    def edit_record(self, title, start, change):
        """Calls change(bytearray record, fields) on the live plan with TITLE and START."""
        data = bytearray(open(self.path, "rb").read())
        header = int.from_bytes(data[8:10], "little")
        size = int.from_bytes(data[10:12], "little")
        count = int.from_bytes(data[4:8], "little")
        fields = self.field_offsets(data)
        for i in range(count):
            at = header + i * size
            rec = data[at:at + size]
            t = rec[fields["TITLE"][0]:][:fields["TITLE"][1]].decode("cp437").rstrip()
            s = rec[fields["START"][0]:][:fields["START"][1]].decode()
            if rec[0:1] == b" " and t == title and s == start.replace("-", ""):
                change(rec, fields)
                data[at:at + size] = rec
                open(self.path, "wb").write(data)
                self.run("repair", expect=None)  # the index follows the records
                return
        fail(f"no plan {title} on {start}")

    def erase(self, title, start):
        self.edit_record(title, start, lambda rec, f: rec.__setitem__(slice(0, 1), b"*"))

    def rename(self, title, start, new):
        def change(rec, f):
            at, width = f["TITLE"]
            rec[at:at + width] = new.encode("cp437").ljust(width)
        self.edit_record(title, start, change)

    def record_files(self):
        return {n: open(os.path.join(self.dir, n), "rb").read()
                for n in os.listdir(self.dir) if ".published" in n}

    def restore_record_files(self, files):
        for n, data in files.items():
            open(os.path.join(self.dir, n), "wb").write(data)

    def ical_events(self, *args):
        return events_of([self.run("ical", *args)[1]])


def event_tuple(vevent):
    return (str(vevent["UID"]), vevent["DTSTART"].dt.isoformat(), vevent["DTEND"].dt.isoformat(),
            str(vevent["SUMMARY"]), str(vevent.get("DESCRIPTION", "")))


def events_of(texts):
    import icalendar
    found = []
    for text in texts:
        for e in icalendar.Calendar.from_ical(text).walk("VEVENT"):
            found.append(event_tuple(e))
    return found


class Reader:
    """The second client: python3-caldav, as a calendar program reads the collection."""

    def __init__(self, radicale):
        import caldav
        self.caldav = caldav
        self.client = caldav.DAVClient(radicale.url("x").rsplit("/", 3)[0] + "/",
                                       username=USER, password=PASSWORD)
        self.radicale = radicale

    def calendar(self, collection):
        return self.caldav.Calendar(client=self.client, url=self.radicale.url(collection))

    def resources(self, collection):
        """{resource name: (event tuple, etag)} of every event in the collection."""
        found = {}
        for obj in self.calendar(collection).events():
            name = urllib.parse.unquote(str(obj.url).rstrip("/").rsplit("/", 1)[1])
            tuples = events_of([obj.data])
            if len(tuples) != 1:
                fail(f"{name} holds {len(tuples)} events")
            found[name] = tuples[0]
        return found

    def etags(self, collection):
        conn = http.client.HTTPConnection("127.0.0.1", self.radicale.port)
        import base64
        auth = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        conn.request("PROPFIND", f"/{USER}/{collection}/", headers={
            "Depth": "1", "Authorization": "Basic " + auth})
        body = conn.getresponse().read().decode()
        return sorted(re.findall(r"<href>([^<]*)</href>.*?<getetag>([^<]*)</getetag>", body))

    def same_as_ical(self, collection, table, *ical_args, others=()):
        """The collection holds exactly ical's events, one resource each named UID.ics, and the
        events of other clients named in `others`."""
        found = self.resources(collection)
        ours = sorted(v for k, v in found.items() if OURS in k)
        for name, event in found.items():
            if OURS in name and name != event[0] + ".ics":
                fail(f"{name} holds the event {event[0]}")
        want = sorted(table.ical_events(*ical_args))
        if ours != want:
            fail(f"{collection} holds\n  {ours}\nnot ical's\n  {want}")
        theirs = sorted(k for k in found if OURS not in k)
        if theirs != sorted(others):
            fail(f"{collection}: other clients' events are {theirs}, not {sorted(others)}")


FOREIGN = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Someone//Else//EN\r\nBEGIN:VEVENT\r\n"
           "UID:parents-evening-2026\r\nDTSTAMP:20261001T120000Z\r\nDTSTART:20261112T180000Z\r\n"
           "DTEND:20261112T200000Z\r\nSUMMARY:Parents' evening\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def keeping_in_step(table, radicale, reader):
    url = radicale.url("plans")
    reader.client.principal().make_calendar(name="plans", cal_id="plans")
    table.publish(url, summary="6 added, 0 replaced, 0 deleted, 0 unchanged, 0 refused")
    reader.same_as_ical("plans", table)
    table.publish(url, summary="0 added, 0 replaced, 0 deleted, 6 unchanged, 0 refused")

    # Another client's event, named as that client likes; it stays through all that follows.
    reader.calendar("plans").save_event(FOREIGN)
    others = [n for n in reader.resources("plans") if OURS not in n]

    # A bump moves three plans (on or after 2026-11-06): only those are sent again.
    table.run("bump", "--from", "2026-11-06", "--days", "2")
    kept = table.record_files()
    table.publish(url, summary="0 added, 3 replaced, 0 deleted, 3 unchanged, 0 refused")
    reader.same_as_ical("plans", table, others=others)
    # A record that missed those replacements (lost with the disk's cache, say) sees new ETags
    # on the server; the events say what the plans say, so they are ours and nothing is sent.
    table.restore_record_files(kept)
    table.publish(url, summary="0 added, 0 replaced, 0 deleted, 6 unchanged, 0 refused")
    table.publish(url, summary="0 added, 0 replaced, 0 deleted, 6 unchanged, 0 refused")

    # An erased plan is deleted; a renamed one has a new UID: deleted and added.
    table.erase("Maps", "2026-11-05")
    table.rename("Atoms", "2026-11-03", "Atoms and ions")
    table.publish(url, summary="1 added, 0 replaced, 2 deleted, 4 unchanged, 0 refused")
    reader.same_as_ical("plans", table, others=others)

    # Narrowed to a class, the plans of the others leave the collection.
    table.publish(url, "--class", "grade 5",
                  summary="0 added, 0 replaced, 3 deleted, 2 unchanged, 0 refused")
    reader.same_as_ical("plans", table, "--class", "grade 5", others=others)
    table.publish(url, summary="3 added, 0 replaced, 0 deleted, 2 unchanged, 0 refused")

    # An event edited on the server is left alone and reported, until --force.
    edited = next(o for o in reader.calendar("plans").events() if "Volcanoes" in o.data)
    edited.data = edited.data.replace("SUMMARY:Volcanoes", "SUMMARY:Volcanoes (room 12)")
    edited.save()
    _, err = table.publish(url, expect=1,
                           summary="0 added, 0 replaced, 0 deleted, 4 unchanged, 1 refused")
    if "changed on the server since the last publish: Volcanoes (Science)" not in err:
        fail("the edited event is not reported:\n" + err)
    if not any("room 12" in e[3] for e in reader.resources("plans").values()):
        fail("the event edited on the server was replaced without --force")
    table.publish(url, summary="0 added, 0 replaced, 0 deleted, 4 unchanged, 1 refused",
                  expect=1)  # still refused the next time
    table.publish(url, "--force", summary="0 added, 1 replaced, 0 deleted, 4 unchanged, 0 refused")
    reader.same_as_ical("plans", table, others=others)

    # A dry run lists what would change and changes nothing: not the server, not the record.
    table.erase("Caf\u00e9", "2026-11-10")
    table.run("bump", "--from", "2026-11-01", "--days", "1")
    before = reader.etags("plans")
    records = table.record_files()
    out, _ = table.publish(url, "--dry-run", summary="dry run, nothing sent: 0 to add, "
                           "4 to replace, 1 to delete, 0 unchanged, 0 refused")
    if out.count("replace") != 4 or "delete   Caf\u00e9 (French) on 2026-11-10" not in out:
        fail("the dry run lists\n" + out)
    if reader.etags("plans") != before:
        fail("the dry run changed the server")
    for n, data in records.items():
        if open(os.path.join(table.dir, n), "rb").read() != data:
            fail("the dry run changed " + n)
    table.publish(url, summary="0 added, 4 replaced, 1 deleted, 0 unchanged, 0 refused")
    reader.same_as_ical("plans", table, others=others)


def failures(table, radicale):
    url = radicale.url("plans")
    table.netrc("not-the-password")
    _, err = table.publish(url, expect=4)
    if f"127.0.0.1:{radicale.port}" not in err or "HTTP 401" not in err:
        fail("a wrong password gives\n" + err)
    table.netrc(PASSWORD)

    missing = radicale.url("new-term")
    _, err = table.publish(missing, expect=4)
    if "HTTP 404" not in err or "--create" not in err:
        fail("a missing collection gives\n" + err)
    table.publish(missing, "--create", summary="4 added, 0 replaced, 0 deleted, 0 unchanged, "
                  "0 refused")

    # Credentials files that others may read are refused, with the reason, before any request.
    auth = os.path.join(table.dir, "auth")
    with open(auth, "w") as f:
        f.write(f"machine 127.0.0.1 login {USER} password {PASSWORD}\n")
    for mode, netrc_mode, args in [(0o644, 0o600, ["--auth-file", auth]),
                                   (0o640, 0o600, ["--auth-file", auth]),
                                   (0o600, 0o604, [])]:
        os.chmod(auth, mode)
        table.netrc(PASSWORD, netrc_mode)
        _, err = table.publish(url, *args, expect=1)
        if "make it private with chmod 600" not in err:
            fail(f"mode {oct(mode)}/{oct(netrc_mode)} gives\n{err}")
    table.netrc("not-the-password")  # the --auth-file is read, not ~/.netrc
    table.publish(url, "--auth-file", auth)
    table.netrc(PASSWORD)

    # Credentials in the URL are refused without being repeated.
    _, err = table.publish(url.replace("//", f"//{USER}:{PASSWORD}@"), expect=1)
    if "never on the command line" not in err:
        fail("credentials in the URL give\n" + err)

    # The certificate is checked; --ca-file names the authority that signed it.
    secure = Radicale(os.path.dirname(radicale.dir), tls=True)
    try:
        _, err = table.publish(secure.url("plans"), "--create", expect=4)
        if "certificate is not trusted" not in err or "--ca-file" not in err:
            fail("a certificate of the server's own making gives\n" + err)
        table.publish(secure.url("plans"), "--create", "--ca-file", secure.cert,
                      summary="4 added, 0 replaced, 0 deleted, 0 unchanged, 0 refused")
    finally:
        secure.stop()

    radicale.stop()
    _, err = table.publish(url, expect=4)
    if "cannot reach the server" not in err:
        fail("a stopped server gives\n" + err)
    radicale.start()


def cut_off(table, radicale, reader):
    """Publish cut off after N requests, then run again: the server holds exactly the plans."""
    proxy = CuttingProxy(radicale.port)
    cases = [(2, "drop"), (3, "kill"), (4, "503"), (5, "drop"), (2, "kill")]
    for i, (n, mode) in enumerate(cases):
        collection = f"cut-{i}"
        url = proxy.url(collection)
        table.publish(url, "--create")
        # Every plan moves, one is renamed: replaces, an add and a delete to be cut among.
        table.run("bump", "--from", "2026-11-01", "--days", "1")
        old = "Fractions" if i % 2 == 0 else "Fractions, again"
        table.rename(old, table.ical_start(old), "Fractions, again" if i % 2 == 0 else "Fractions")
        p = table.start("publish", url)
        proxy.arm(n, mode, p.pid)
        out, err = p.communicate()
        outputs.extend([out, err])
        want = -signal.SIGKILL if mode == "kill" else 4
        if p.returncode != want:
            fail(f"cut after {n} ({mode}): exit {p.returncode}:\n{err}")
        if mode != "kill" and (f"127.0.0.1:{proxy.port}" not in err or
                               (mode == "503" and "HTTP 503" not in err)):
            fail(f"cut after {n} ({mode}) gives\n{err}")
        proxy.arm(0, None)
        _, err = table.publish(url)
        if "0 refused" not in err:
            fail(f"after the cut ({n}, {mode}):\n{err}")
        reader.same_as_ical(collection, table)
        table.publish(url, summary=f"0 added, 0 replaced, 0 deleted, "
                      f"{len(table.ical_events())} unchanged, 0 refused")
    proxy.server.shutdown()


def ical_start(table, title):
    for uid, start, end, summary, desc in table.ical_events():
        if summary.startswith(title + " ("):
            return start
    fail("no plan " + title)


Table.ical_start = ical_start


def main():
    tool, share, scratch = sys.argv[1:4]
    try:
        import radicale  # noqa: F401
    except ImportError:
        if not os.path.exists("/usr/bin/radicale"):
            print("radicale is not installed")
            sys.exit(77)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    server = Radicale(scratch)
    try:
        table = Table(tool, share, os.path.join(scratch, "table"))
        reader = Reader(server)
        keeping_in_step(table, server, reader)
        failures(table, server)
        cut_off(table, server, reader)
    finally:
        server.stop()
    logs = [open(os.path.join(scratch, d, "log"), errors="replace").read()
            for d in ("radicale", "radicale-tls")]
    for root, _, names in os.walk(os.path.join(scratch, "table")):
        logs += [open(os.path.join(root, n), errors="replace").read()
                 for n in names if ".published" in n]
    for text in outputs + logs:
        if PASSWORD in text:
            fail("the password appears in:\n" + text)
    print("publish against radicale: all cases passed")


if __name__ == "__main__":
    main()
