#!/usr/bin/python3
"""The web site that `quillbinder-files site` writes, opened in a real browser.

Headless Chromium through Selenium opens the pages from the file system, as a teacher's USB
stick or shared drive would hand them out: the index lists the classes, a week page shows each
plan on the school days its START..END covers, a plan page shows its five sections with their
paragraphs and letters, the search finds words with and without their accents, no link leads
nowhere, the console stays clean, a short plan prints on one page, stored markup runs nothing,
and axe-core finds no violation of WCAG A and AA. A second run after plans were erased and
renamed removes their pages and keeps what a person put in the folder.

Arguments: quillbinder-files, the build's share folder, a scratch folder. Exit 77 (skipped)
only when the browser, its driver or axe-core is not installed.
"""

import base64
import csv
import datetime
import html.parser
import os
import shutil
import subprocess
import sys
import urllib.parse

CLASSES = ["Français 9", "Science 7", "Histoire 10"]
MONDAY = datetime.date(2027, 1, 4)
LONG_LINE = ("Second line of the method, a sentence long enough to run past the width of the "
             "section editor so that it is stored wrapped with a soft break and read back whole.")
METHOD = "Voyelles accentuées: é è ê, Σ and ┌──┐ boxes.\n" + LONG_LINE
HEADER = ["TITLE", "CLASS", "START", "END", "DATES", "LESSON", "METHOD", "GOALS", "OUTCOMES",
          "MATERIALS", "EVALUATION"]
SCRIPT_TITLE = "<script>alert(1)</script>"


def fail(message):
    sys.exit("site browser test: " + message)


def run(*args, **kw):
    r = subprocess.run(args, capture_output=True, **kw)
    if r.returncode != 0:
        fail(f"{args} exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r


def plans(skip=(), renamed=None):
    """The plans of the test table: (title, class, start, end, lesson) and their texts."""
    rows = []
    for i in range(40):
        if i in skip:
            continue
        start = MONDAY + datetime.timedelta(days=(i % 12) + (i // 12) * 7)
        end = start + datetime.timedelta(days=i % 3)
        title = SCRIPT_TITLE if i == 3 else f"Plan {i} photosynthèse"
        if renamed and i in renamed:
            title = renamed[i]
        rows.append([title, CLASSES[i % 3], start.isoformat(), end.isoformat(), "", str(i + 1),
                     METHOD, "Goals: photosynthesis\nLunedì\nMartedì", "", "Materials: straße",
                     "Eval " + str(i)])
    return rows


def make_table(tool, share, folder, rows):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in ("COLOUR.SET", "HELP.PLS", "HELP.DBT"):
        shutil.copy(os.path.join(share, name), folder)
    set_british_dates(folder)
    shutil.copy(os.path.join(share, "NEWUSER.DAT"), os.path.join(folder, "PLANS.DAT"))
    shutil.copy(os.path.join(share, "NEWUSER.DBT"), os.path.join(folder, "PLANS.DBT"))
    table = ["--table", os.path.join(folder, "PLANS.DAT")]
    run(tool, *table, "repair", cwd=folder)
    with open(os.path.join(folder, "in.csv"), "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows([HEADER] + rows)
    run(tool, *table, "import", "in.csv", cwd=folder)
    return table


def set_british_dates(folder):
    """The teacher's date format dd/mm/yy (FORM "B"), set in the settings record's bytes."""
    path = os.path.join(folder, "COLOUR.SET")
    with open(path, "r+b") as f:
        head = f.read(32)
        header_length = int.from_bytes(head[8:10], "little")
        offset = 1  # the deletion flag
        while True:
            field = f.read(32)
            if field[0] == 0x0D:
                fail("COLOUR.SET has no FORM field")
            if field[:11].rstrip(b"\0") == b"FORM":
                f.seek(header_length + offset)
                f.write(b"B")
                return
            offset += field[16]


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value is not None:
                self.links.append(value)


def check_links(site):
    """Every link and script of every page leads to a file of the site, relatively."""
    pages = 0
    for top, _, names in os.walk(site):
        for name in names:
            if not name.endswith(".html"):
                continue
            page = os.path.join(top, name)
            parser = Links()
            with open(page, encoding="utf-8") as f:
                parser.feed(f.read())
            for link in parser.links:
                target = urllib.parse.urlsplit(link)
                if target.scheme or target.netloc or link.startswith("/"):
                    fail(f"{page}: link {link} is not relative")
                if target.path and not os.path.exists(
                        os.path.normpath(os.path.join(top, urllib.parse.unquote(target.path)))):
                    fail(f"{page}: link {link} leads nowhere")
            pages += 1
    return pages


def check_html5(site):
    import html5lib
    for top, _, names in os.walk(site):
        for name in names:
            if name.endswith(".html"):
                with open(os.path.join(top, name), "rb") as f:
                    try:
                        html5lib.HTMLParser(strict=True).parse(f)
                    except Exception as e:  # html5lib raises ParseError with the position
                        fail(f"{os.path.join(top, name)}: not valid HTML5: {e}")


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                "--window-size=1280,900"):
        options.add_argument(arg)
    options.binary_location = shutil.which("chromium")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def axe(driver, source, where):
    driver.execute_script(source)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: "
        "['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}}).then(done);")
    bad = [(v["id"], [n["target"] for n in v["nodes"]][:3]) for v in result["violations"]]
    if bad:
        fail(f"axe-core on {where}: {bad}")


def week_columns(driver):
    """Per weekday heading, the plan titles listed under it."""
    from selenium.webdriver.common.by import By
    heads = [th.text for th in driver.find_elements(By.CSS_SELECTOR, "table.week thead th")]
    cells = driver.find_elements(By.CSS_SELECTOR, "table.week tbody td")
    columns = {}
    for head, cell in zip(heads, cells):
        titles = set()
        for a in cell.find_elements(By.TAG_NAME, "a"):
            titles.add(a.text.split(": ", 1)[1])
        columns[head.split()[0]] = titles
    return columns


def expected_week(rows, monday):
    names = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"]
    want = {n: set() for n in names}
    for r in rows:
        start, end = datetime.date.fromisoformat(r[2]), datetime.date.fromisoformat(r[3])
        for d in range(5):
            day = monday + datetime.timedelta(days=d)
            if start <= day <= end:
                want[names[d]].add(r[0])
    return want


def plan_pages(site):
    top = os.path.join(site, "plan")
    return {os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top)
            for n in names if n.endswith(".html")}


def url(path):
    return "file://" + urllib.parse.quote(path)


def main():
    tool, share, scratch = sys.argv[1:4]
    for need in ("chromium", "chromedriver"):
        if shutil.which(need) is None:
            print(f"{need} is not installed")
            return 77
    axe_js = os.environ.get("QB_AXE_JS", os.path.expanduser(
        "~/.cache/quillbinder/npm/node_modules/axe-core/axe.min.js"))
    if not os.path.exists(axe_js):
        print(f"axe-core is not installed ({axe_js}): sh tools/need_npm.sh installs it")
        return 77
    with open(axe_js, encoding="utf-8") as f:
        axe_source = f.read()

    folder = os.path.join(scratch, "plans")
    rows = plans()
    table = make_table(tool, share, folder, rows)
    site = os.path.join(scratch, "web")
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    with open(os.path.join(site, "notes.txt"), "w") as f:
        f.write("a teacher's own file\n")
    run(tool, *table, "site", "--output", site, "--title", "Mme Tremblay", cwd=folder)

    check_html5(site)
    pages = check_links(site)
    driver = browser()
    try:
        from selenium.webdriver.common.by import By
        from selenium.common.exceptions import NoAlertPresentException

        driver.get(url(os.path.join(site, "index.html")))
        paint = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "new PerformanceObserver((list, observer) => {"
            "  const p = list.getEntries().find(e => e.name === 'first-contentful-paint');"
            "  if (p) { observer.disconnect(); done(p.startTime); }"
            "}).observe({type: 'paint', buffered: true});")
        listed = {a.text for a in driver.find_elements(By.CSS_SELECTOR, "ul.classes a")}
        if listed != set(CLASSES):
            fail(f"index lists {listed}, not {CLASSES}")
        axe(driver, axe_source, "the index")

        week = os.path.join(site, "week", MONDAY.isoformat() + ".html")
        driver.get(url(week))
        got, want = week_columns(driver), expected_week(rows, MONDAY)
        if got != want:
            fail(f"week of {MONDAY}: {got} instead of {want}")
        heads = driver.find_elements(By.CSS_SELECTOR, "table.week thead th")
        if "04/01/27" not in heads[0].text:
            fail(f"the week's dates are not in the teacher's dd/mm/yy: {heads[0].text}")
        axe(driver, axe_source, "a week page")

        driver.find_element(By.PARTIAL_LINK_TEXT, "Plan 0 photosynthèse").click()
        sections = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "main section h2")]
        if len(sections) != 5:
            fail(f"a plan page shows {len(sections)} sections")
        paragraphs = [p.text for p in driver.find_elements(By.CSS_SELECTOR, "main section p")]
        for text in ("Voyelles accentuées: é è ê, Σ and ┌──┐ boxes.", LONG_LINE, "Lunedì",
                     "Martedì", "Materials: straße"):
            if text not in paragraphs:
                fail(f"the plan page has no paragraph {text!r}: {paragraphs}")
        axe(driver, axe_source, "a plan page")
        pdf = base64.b64decode(driver.print_page())
        info = subprocess.run(["pdfinfo", "-"], input=pdf, capture_output=True, text=False)
        pages_printed = [l.split()[1] for l in info.stdout.decode().splitlines()
                         if l.startswith("Pages:")]
        if pages_printed != ["1"]:
            fail(f"a short plan prints as {pages_printed}")

        # Every plan's Method holds "accentuées" and its Goals "photosynthesis"; all but the
        # <script> plan have "photosynthèse" in their titles.
        for query, some, count in (("photosynthese", "Plan 0 photosynthèse", 39),
                                   ("ACCENTUÉES", "Plan 1 photosynthèse", 40),
                                   ("accentuees lunedi", SCRIPT_TITLE, 40),
                                   ("ynthè", "Plan 5 photosynthèse", 40),
                                   ("strasse", None, 0)):
            driver.get(url(os.path.join(site, "search.html")) + "?q=" + urllib.parse.quote(query))
            found = {a.text for a in driver.find_elements(By.CSS_SELECTOR, "#search-results a")}
            if (some is not None and some not in found) or len(found) != count:
                fail(f"search for {query!r} found {len(found)} plans: {sorted(found)[:5]}")
        driver.get(url(os.path.join(site, "search.html")))
        box = driver.find_element(By.ID, "search-words")
        box.send_keys("Eval 17")
        box.submit()
        found = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#search-results a")]
        if found != ["Plan 17 photosynthèse"]:
            fail(f"typed search for 'Eval 17' found {found}")
        axe(driver, axe_source, "the search page")

        driver.get(url(os.path.join(site, "index.html")))
        driver.find_element(By.LINK_TEXT, CLASSES[0]).click()
        hostile = [a for a in driver.find_elements(By.TAG_NAME, "a") if a.text == SCRIPT_TITLE]
        if len(hostile) != 1:
            fail(f"the class page lists the <script> plan {len(hostile)} times")
        hostile[0].click()
        try:
            driver.switch_to.alert
            fail("the stored <script> title ran")
        except NoAlertPresentException:
            pass
        if driver.find_element(By.TAG_NAME, "h1").text != SCRIPT_TITLE:
            fail("the stored <script> title is not shown as those characters")
        if driver.execute_script("return document.querySelectorAll('main script').length") != 0:
            fail("the stored title made a script element")

        errors = console_errors(driver)
        if errors:
            fail(f"the browser console shows errors: {errors}")
        print(f"{pages} pages, links sound; first paint of the index {paint:.0f} ms")
    finally:
        driver.quit()

    # A search index in more than one part (5,000 plans a part) is searched whole.
    many = [[f"Many {i} {'zebra' if i in (3, 5040) else 'plain'}", "Big", "2027-01-04", "", "",
             str(i % 9999 + 1), "", "", "", "", ""] for i in range(5050)]
    big = os.path.join(scratch, "big")
    table_big = make_table(tool, share, big, many)
    big_site = os.path.join(scratch, "bigweb")
    shutil.rmtree(big_site, ignore_errors=True)
    run(tool, *table_big, "site", "--output", big_site, cwd=big)
    parts = sorted(os.listdir(os.path.join(big_site, "search")))
    if parts != ["index-1.js", "index-2.js"]:
        fail(f"5,050 plans made the index parts {parts}")
    driver = browser()
    try:
        from selenium.webdriver.common.by import By
        driver.get(url(os.path.join(big_site, "search.html")) + "?q=zebra")
        found = sorted(a.text for a in driver.find_elements(By.CSS_SELECTOR, "#search-results a"))
        if found != ["Many 3 zebra", "Many 5040 zebra"]:
            fail(f"a search over two index parts found {found}")
        if console_errors(driver):
            fail(f"the browser console shows errors: {console_errors(driver)}")
    finally:
        driver.quit()
    print("a search index in two parts searched whole")

    # Plans erased (5) and renamed (6): their pages go, the renamed one's new page comes, and
    # what a person put in the folder stays.
    before = plan_pages(site)
    with open(os.path.join(site, "plan", "mine.txt"), "w") as f:
        f.write("kept\n")
    rows2 = plans(skip={5}, renamed={6: "Plan 6 renamed"})
    table = make_table(tool, share, folder, rows2)
    run(tool, *table, "site", "--output", site, cwd=folder)
    after = plan_pages(site)
    if len(before - after) != 2 or len(after - before) != 1:
        fail(f"second run: gone {sorted(before - after)}, new {sorted(after - before)}")
    for kept in ("notes.txt", os.path.join("plan", "mine.txt")):
        if not os.path.exists(os.path.join(site, kept)):
            fail(f"the second run removed {kept}, which it did not write")
    check_links(site)
    print("second run: the pages of the erased and the renamed plan replaced, own files kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
