#!/usr/bin/env python3
"""The page in headless Chromium, through its WebDriver: the example bank opened through the file
input, its tree, dump, findings, the bytes of its records, an edit and its download, every cut of
the example, banks that are no FFF file, the keyboard, the benchmark's wave file and a file of
256 MiB, opened from disk and from a static server, and no request to any other address. What the
page shows is held to what the program itself prints, run under node from the same build.

    page_test.py --page DIR --program velmidor.js --make-files make_bench_files.js --source ROOT
                 [--screenshot PNG]
"""
import argparse
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select
from selenium.webdriver.common.action_chains import ActionChains
from selenium.common.exceptions import StaleElementReferenceException

args = None
work = None
failures = []


def program(*argv, cwd=None):
    """The program under node: its status, standard output (bytes) and standard error (text)."""
    r = subprocess.run(["node", args.program, *argv], cwd=cwd or work, capture_output=True)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "replace")


class Page:
    def __init__(self, downloads):
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1400,1000",
                  f"--user-data-dir={tempfile.mkdtemp(prefix='profile-', dir=work)}"):
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                       options=options)
        self.downloads = downloads
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

    def quit(self):
        self.driver.quit()

    def load(self, url):
        self.driver.get(url)
        self.wait(lambda: self.state() not in ("loading", None), "the module starts")

    def wait(self, condition, what, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if condition():
                return
            time.sleep(0.02)
        raise AssertionError(f"timed out waiting until {what}")

    def state(self):
        return self.driver.execute_script("return document.body.dataset.state")

    def opened(self):
        return int(self.driver.execute_script("return document.body.dataset.opened || '0'"))

    def open(self, path, timeout=30):
        """Opens the bank at path; edits a test left not downloaded are let go."""
        before = self.opened()
        self.by_id("open").send_keys(path)
        if self.driver.execute_script("return document.getElementById('unsaved').open"):
            self.driver.find_element(By.CSS_SELECTOR, "#unsaved button[value='lose']").click()
        self.wait(lambda: self.opened() > before and self.state() == "ready", f"{os.path.basename(path)} is shown", timeout)

    def by_id(self, id_):
        return self.driver.find_element(By.ID, id_)

    def click_nth(self, selector, i, timeout=10):
        """Clicks the i-th element drawn that selector finds; a virtual list may draw its rows anew
        between the finding and the click (a tab just opened, a scroll), so the click is tried again
        on rows found again until it lands."""
        end = time.time() + timeout
        while True:
            try:
                self.driver.find_elements(By.CSS_SELECTOR, selector)[i].click()
                return
            except (StaleElementReferenceException, IndexError):
                if time.time() > end:
                    raise
                time.sleep(0.05)

    def text(self, id_):
        return self.driver.execute_script("return document.getElementById(arguments[0]).textContent", id_)

    def tree_rows(self):
        """The rows of the tree drawn: (level, label, selected, expanded)."""
        return self.driver.execute_script("""
            return [...document.querySelectorAll('#tree .rows .row')].map((r) => [Number(r.getAttribute('aria-level')),
                r.textContent.slice(1), r.getAttribute('aria-selected') === 'true', r.getAttribute('aria-expanded')]);""")

    def click_row(self, contains, toggle=False):
        texts = self.driver.execute_script("return [...document.querySelectorAll('#tree .rows .row')].map((r) => r.textContent)")
        for i, text in enumerate(texts):
            if contains in text:
                row = self.driver.find_elements(By.CSS_SELECTOR, "#tree .rows .row")[i]
                (row.find_element(By.CSS_SELECTOR, ".toggle") if toggle else row).click()
                return text[1:]
        raise AssertionError(f"no row of the tree holds {contains!r}: {texts}")

    def expand(self, contains):
        """Opens the first row that holds contains, where it is not open."""
        rows = self.driver.execute_script(
            "return [...document.querySelectorAll('#tree .rows .row')].map((r) => [r.textContent, r.getAttribute('aria-expanded')])")
        for text, expanded in rows:
            if contains in text:
                if expanded != "true":
                    self.click_row(contains, toggle=True)
                return
        raise AssertionError(f"no row of the tree holds {contains!r}: {[t for t, _ in rows]}")

    def bytes_marked(self, mark):
        """The bytes drawn in the hex view with the class mark: each of its runs, byte by byte."""
        return self.driver.execute_script("""return [...document.querySelectorAll('#hex .rows .' + arguments[0])].flatMap((s) =>
            Array.from({length: Number(s.dataset.n)}, (_, i) => Number(s.dataset.o) + i))""", mark)

    def selected_bytes(self):
        return self.bytes_marked("sel")

    def at_byte(self, b, click=True):
        """Clicks byte b of the hex view (or moves the pointer onto it), where its two digits stand."""
        run, dx, dy = self.driver.execute_script("""const b = arguments[0];
            const run = [...document.querySelectorAll('#hex .rows [data-o]')].find((s) => b >= Number(s.dataset.o) && b < Number(s.dataset.o) + Number(s.dataset.n));
            const range = document.createRange();
            const at = (b - Number(run.dataset.o)) * 3;
            range.setStart(run.firstChild, at);
            range.setEnd(run.firstChild, at + 2);
            const r = range.getBoundingClientRect(), s = run.getBoundingClientRect();
            return [run, Math.round(r.left + r.width / 2 - (s.left + s.width / 2)), Math.round(r.top + r.height / 2 - (s.top + s.height / 2))];""", b)
        chain = ActionChains(self.driver).move_to_element_with_offset(run, dx, dy)
        (chain.click() if click else chain).perform()

    def findings(self):
        """The findings drawn, without their numbers."""
        return self.driver.execute_script("return [...document.querySelectorAll('#findings .rows .row')].map((r) => r.childNodes[1].textContent)")

    def lines(self, id_):
        """Every line of a text view, read as a user reads them: the view walked by Page Down from its
        first row, each row drawn under the number of its line."""
        view = self.by_id(id_)
        view.send_keys(Keys.HOME)
        got = {}
        for _ in range(100000):
            first, rows, total = self.driver.execute_script("""const v = document.getElementById(arguments[0]);
                return [Number(v.dataset.first), [...v.querySelectorAll('.rows .row')].map((r) => r.textContent),
                        Math.round(v.querySelector('.space').offsetHeight / 18)];""", id_)
            for i, row in enumerate(rows):
                got[first + i] = row
            if first + len(rows) >= total:
                break
            view.send_keys(Keys.PAGE_DOWN)
        return [got[i] for i in range(len(got))]

    def requests(self):
        """The URLs the page asked for since the last call."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def download(self, button, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.by_id(button).click()
        self.wait(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), f"{name} is downloaded")
        time.sleep(0.1)
        with open(path, "rb") as f:
            return f.read()


def check(name):
    def wrap(test):
        @functools.wraps(test)
        def run(*a):
            if args.only and test.__name__ not in args.only.split(","):
                return
            started = time.time()
            try:
                # Each check begins on the findings' tab.
                a[0].by_id("tab-findings").click()
                test(*a)
                print(f"ok      {name} ({time.time() - started:.1f} s)")
            except Exception:
                failures.append(name)
                print(f"FAILED  {name}\n{traceback.format_exc()}")
                page = a[0]
                for entry in page.driver.get_log("browser"):
                    if entry["level"] == "SEVERE":
                        print(f"        the page: {entry['message']}")
        return run
    return wrap


def equal(got, expected, what):
    if got != expected:
        raise AssertionError(f"{what}:\n  got      {got!r}\n  expected {expected!r}")


def copy_into_work(path, name):
    target = os.path.join(work, name)
    shutil.copyfile(path, target)
    return target


# ---- The example ----

@check("the tree holds the example's five top-level chunks")
def tree_of_the_example(page, demo):
    page.open(demo)
    top = [label.split(" ")[0] for level, label, _, _ in page.tree_rows() if level == 2]
    equal(top, ["CPRT", "DATA", "ENVP", "PROG", "INFO"], "the top-level chunks")


@check("the dump view is the program's dump, examples/demo.txt but for the path in its second line")
def dump_of_the_example(page, demo):
    page.by_id("tab-dump").click()
    page.wait(lambda: page.text("dump").startswith("Velmidor"), "the dump is shown")
    with open(os.path.join(args.source, "examples", "demo.txt"), encoding="utf-8") as f:
        expected = f.read().split("\n")[:-1]
    shown = page.lines("dump")
    equal(shown[1], "Dump of file 'demo.fff' reported size = 582", "the second line")
    equal(shown[:1] + shown[2:], expected[:1] + expected[2:], "the dump but for its second line")
    _, out, _ = program("demo.fff")
    equal(page.download("download-dump", "demo.fff.txt"), out, "the dump downloaded")
    page.by_id("tab-json").click()
    _, document, _ = program("--json", "demo.fff")
    equal(page.download("download-json", "demo.fff.json"), document, "the document downloaded")
    page.by_id("tab-findings").click()


@check("the findings are --check's five warnings, and each leads to its byte")
def findings_of_the_example(page, demo):
    _, out, _ = program("--check", "demo.fff")
    lines = out.decode().splitlines()
    equal(page.findings(), lines, "the findings")
    equal(len([l for l in lines if ": warning: " in l]), 5, "the warnings")
    for i, line in enumerate(lines):
        offset = int(line.split(":")[1])
        page.click_nth("#findings .rows .row", i)
        equal(page.selected_bytes(), [offset], f"the byte marked for {line!r}")
        info = page.text("byte-info")
        if not info.startswith(f"byte {offset} "):
            raise AssertionError(f"the byte told for {line!r}: {info!r}")
        selected = [label for _, label, sel, _ in page.tree_rows() if sel]
        equal(len(selected), 1, f"the rows of the tree selected for {line!r}")
        if f"at {offset}" not in selected[0] and f"at {offset - 8}" not in selected[0]:
            # The byte stands inside the node selected: its offset is the node's or behind it.
            at = int(selected[0].rsplit("at ", 1)[1].split(",")[0].split(" ")[0])
            if at > offset:
                raise AssertionError(f"the node selected for {line!r} begins behind it: {selected[0]!r}")


def open_wave_239(page):
    page.expand("PROG")
    page.expand("PTCH")
    page.expand("LAYR 00")
    return page.click_row("· at 239")


@check("selecting the wave at 239 marks its 45 bytes there")
def wave_at_239(page, demo):
    page.open(demo)
    row = open_wave_239(page)
    if "WAVE 00" not in row:
        raise AssertionError(f"the row at 239: {row!r}")
    equal(page.selected_bytes(), list(range(239, 239 + 45)), "the bytes marked")
    page.at_byte(271, click=False)
    equal(page.text("byte-info"), "byte 271 (0000010F) = 44: iw_wave record, sample_ratio = 44100 (0000AC44)", "the byte pointed at")


def edited_document(document, record_offset, key, value):
    """The document with the value of key in the record object at record_offset replaced as text."""
    text = document.decode()
    at = text.index('{"offset":%d,' % record_offset)
    key_at = text.index(f'"{key}":', at) + len(key) + 3
    end = key_at
    while text[end] not in ",}":
        end += 1
    return (text[:key_at] + value + text[end:]).encode()


def edit_field(page, row, value):
    """Types value into the field of the row that holds row, through the keyboard."""
    page.click_row(row)
    page.by_id("tree").send_keys(Keys.ENTER)
    editor = page.by_id("editor")
    editor.send_keys(Keys.CONTROL, "a")
    editor.send_keys(value, Keys.ENTER)


@check("an edit of a wave's sample rate downloads the bytes --build writes for the same edit; a value out of range is refused as --build refuses it")
def edit_of_the_example(page, demo):
    page.open(demo)
    open_wave_239(page)
    page.expand("WAVE 00")
    page.expand("iw_wave record")
    edit_field(page, "sample_ratio = ", "22050")
    page.wait(lambda: "written as 22050" in page.text("message"), "the edit is written")
    if not any("sample_ratio = 22050 " in label for _, label, _, _ in page.tree_rows()):
        raise AssertionError(f"the tree after the edit: {page.tree_rows()}")
    _, document, _ = program("--json", "demo.fff")
    with open(os.path.join(work, "edited.json"), "wb") as f:
        f.write(edited_document(document, 247, "sample_ratio", "22050"))
    status, _, err = program("--build", "edited.json", "edited.fff")
    equal((status, err), (0, ""), "--build of the edited document")
    with open(os.path.join(work, "edited.fff"), "rb") as f:
        expected = f.read()
    equal(page.download("download-bank", "edited-demo.fff"), expected, "the edited bank downloaded")

    # pan of the first layer, 300: more than a char holds.
    page.expand("iw_layer record")
    edit_field(page, "pan = ", "300")
    page.wait(lambda: page.by_id("message").get_attribute("class") == "error", "the edit is refused")
    # The layer's record is at 195; the document is the one of the bank as the page holds it now.
    with open(os.path.join(work, "demo.fff.json"), "wb") as f:
        f.write(edited_document(page_document(page), 195, "pan", "300"))
    status, _, err = program("--build", "demo.fff.json", "refused.fff")
    equal(status, 1, "--build of the document with pan 300")
    equal(page.text("message"), err.strip(), "the refusal")


@check("a text edited is written with its chunk's size and the reported size computed, as --build computes them")
def text_edit(page, demo):
    page.open(demo)
    page.expand("CPRT")
    edit_field(page, "text \"", "(c) us")
    page.wait(lambda: "written as (c) us" in page.text("message"), "the edit is written")
    _, document, _ = program("--json", "demo.fff")
    told = json.loads(document)
    del told["reported_size"]
    del told["chunks"][0]["size"]
    told["chunks"][0]["text"] = "(c) us\0"
    with open(os.path.join(work, "text.json"), "w", encoding="utf-8") as f:
        json.dump(told, f)
    status, _, err = program("--build", "text.json", "text.fff")
    equal((status, err), (0, ""), "--build of the document with the text edited")
    with open(os.path.join(work, "text.fff"), "rb") as f:
        expected = f.read()
    equal(page.download("download-bank", "edited-demo.fff"), expected, "the bank with the text edited")
    if not any(label.startswith("CPRT · at 8, size 7") for _, label, _, _ in page.tree_rows()):
        raise AssertionError(f"the CPRT chunk after the edit: {page.tree_rows()[:3]}")


def page_document(page):
    """The document of the bank the page holds now, as --json tells it under its name."""
    bank = os.path.join(work, "page-bank", "demo.fff")
    os.makedirs(os.path.dirname(bank), exist_ok=True)
    with open(bank, "wb") as f:
        f.write(page.download("download-bank", "edited-demo.fff"))
    _, document, _ = program("--json", "demo.fff", cwd=os.path.dirname(bank))
    return document


@check("the repair of a damaged bank is written with its lines")
def repair_of_a_cut(page, demo):
    with open(demo, "rb") as f:
        whole = f.read()
    cut = os.path.join(work, "cut.fff")
    with open(cut, "wb") as f:
        f.write(whole[:300])
    page.open(cut)
    page.by_id("tab-repair").click()
    page.by_id("repair").click()
    status, _, err = program("--repair", "cut.fff", "repaired.fff")
    equal(status, 0, "--repair of the cut")
    page.wait(lambda: page.text("repair-lines") != "", "the repair's lines")
    equal(page.text("repair-lines"), err, "the repair's lines")
    with open(os.path.join(work, "repaired.fff"), "rb") as f:
        expected = f.read()
    equal(page.download("download-repair", "repaired-cut.fff"), expected, "the repaired bank downloaded")
    page.by_id("tab-findings").click()


@check("every cut of the example shows the program's findings")
def every_cut(page, demo):
    with open(demo, "rb") as f:
        whole = f.read()
    kept = {}
    with open(os.path.join(args.source, "examples", "demo-cuts.check"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            kept.setdefault(line.split(":")[0], []).append(line)
    folder = os.path.join(work, "cuts")
    os.makedirs(folder, exist_ok=True)
    differ = []
    for length in range(len(whole)):
        name = f"cut-{length:03d}.fff"
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(whole[:length])
        page.open(path)
        if page.findings() != kept[name]:
            differ.append((name, page.findings(), kept[name]))
    equal(differ[:3], [], f"the cuts whose findings differ ({len(differ)} of {len(whole)})")


@check("a bank that is no FFF file, and an empty one, get the program's own message")
def not_fff(page, _):
    for name, data in (("not.fff", b"ABCDEFGHIJKL"), ("empty.fff", b"")):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        page.open(path)
        _, out, _ = program("--check", name)
        equal(page.text("message"), out.decode().splitlines()[0], f"the message for {name}")
        equal(page.by_id("message").get_attribute("class"), "error", f"the message for {name} is an error")


@check("a bank dropped on the page is opened")
def dropped(page, _):
    # The bytes of a file of one empty PROG chunk, dropped as the browser hands a dropped file over.
    data = b"FFFF\x10\x00\x00\x00PROG\x08\x00\x00\x00" + bytes(8)
    with open(os.path.join(work, "dropped.fff"), "wb") as f:
        f.write(data)
    before = page.opened()
    page.driver.execute_script("""
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(arguments[0])], 'dropped.fff'));
        document.body.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: transfer}));
        document.body.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: transfer}));""", list(data))
    page.wait(lambda: page.opened() > before and page.state() == "ready", "the dropped bank is shown")
    _, out, _ = program("--check", "dropped.fff")
    equal(page.findings(), out.decode().splitlines(), "the findings of the dropped bank")
    equal(page.text("file-name"), "dropped.fff, 24 bytes", "the bank named")


@check("the tree is walked by the keyboard")
def keyboard(page, demo):
    page.open(demo)
    tree = page.by_id("tree")
    tree.click()
    tree.send_keys(Keys.HOME)
    selected = lambda: [(level, label) for level, label, sel, _ in page.tree_rows() if sel][0]
    equal(selected()[0], 1, "Home selects the file")
    tree.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    equal(selected()[1].split(" ")[0], "ENVP", "three rows down")
    tree.send_keys(Keys.ARROW_RIGHT)
    equal([e for _, l, _, e in page.tree_rows() if l.startswith("ENVP")], ["true"], "ArrowRight opens it")
    tree.send_keys(Keys.ARROW_RIGHT)
    equal(selected()[0], 3, "ArrowRight again goes into it")
    tree.send_keys(Keys.ARROW_LEFT)
    equal(selected()[1].split(" ")[0], "ENVP", "ArrowLeft goes back to it")
    tree.send_keys(Keys.ARROW_LEFT)
    equal([e for _, l, _, e in page.tree_rows() if l.startswith("ENVP")], ["false"], "ArrowLeft again closes it")
    tree.send_keys(Keys.END)
    equal(selected()[1].split(" ")[0], "INFO", "End selects the last row")
    equal(page.driver.execute_script("return document.activeElement.id"), "tree", "the tree keeps the focus")
    equal(tree.get_attribute("aria-activedescendant"), page.driver.execute_script(
        "return document.querySelector('#tree .rows [aria-selected=\"true\"]').id"), "the active row is told")


# ---- Size ----

def held_memory(page):
    """The renderer's memory as renderer_memory reads it, before and after the browser has been
    asked to collect its garbage (the rows of every view drawn and dropped as they scroll): what
    the page holds is the second."""
    before = renderer_memory(page)
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    time.sleep(0.3)
    return before, renderer_memory(page)


def renderer_memory(page):
    """The resident memory of the page's renderer, in bytes: the largest of the browser's children
    that is a renderer."""
    root = page.driver.service.process.pid
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(pid))
        except OSError:
            pass
    largest = 0
    todo = [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        largest = max(largest, int(line.split()[1]) * 1024)
        except OSError:
            pass
    return largest


def bench_files():
    files = os.path.join(work, "bench")
    if not os.path.exists(os.path.join(files, "waves.fff")):
        os.makedirs(files, exist_ok=True)
        subprocess.run(["node", args.make_files, files], check=True)
    return files


def frames(page, id_, how, count=120):
    """The times between the frames of count frames of scrolling the view id_, in each of which a
    wheel notch (how "wheel") or Page Down (how "page") is dispatched to it; the 95th percentile."""
    times = page.driver.execute_async_script("""
        const [id, how, count, done] = arguments;
        const view = document.getElementById(id);
        const times = [];
        let last = 0;
        const frame = (now) => {
            if (last) times.push(now - last);
            last = now;
            if (times.length === count) return done(times);
            view.dispatchEvent(how === 'wheel' ? new WheelEvent('wheel', {deltaY: 100, bubbles: true, cancelable: true})
                                               : new KeyboardEvent('keydown', {key: 'PageDown', bubbles: true, cancelable: true}));
            requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);""", id_, how, count)
    return sorted(times)[int(len(times) * 0.95) - 1]


def scrolls_at_frame_rate(page, views, what):
    worst = []
    for id_ in views:
        page.by_id(id_).click() if id_ in ("tree", "hex") else None
        for how in ("wheel", "page"):
            p95 = frames(page, id_, how)
            worst.append((p95, id_, how))
    print(f"        {what}: 95th percentile of the frames while scrolling, " +
          ", ".join(f"{id_} by {how} {p95:.1f} ms" for p95, id_, how in worst))
    slow = [w for w in worst if w[0] > 20]
    equal(slow, [], f"the views of {what} whose frames take more than 20 ms at the 95th percentile")


def first_hex_row(page):
    return int(page.driver.execute_script("return document.querySelector('#hex .rows .row .off').textContent"), 16)


@check("the 9.2 MB wave bank's tree and bytes shown in at most 150 ms, and a 256 MiB bank's in at most 1 s with a "
       "progress line, within twice its size and 64 MiB; the wheel and Page Down move the bytes by rows; every view "
       "scrolls at 20 ms a frame or less at the 95th percentile")
def large_banks(page, empty):
    files = bench_files()
    page.open(os.path.join(files, "waves.fff"), timeout=60)
    shown = int(page.driver.execute_script("return document.body.dataset.shownIn"))
    print(f"        waves.fff: tree and bytes shown in {shown} ms, findings in "
          f"{page.driver.execute_script('return document.body.dataset.readyIn')} ms")
    if shown > 150:
        raise AssertionError(f"waves.fff shown in {shown} ms")
    # A long tree: the patch and three of its layers open, the last of them far down.
    page.expand("PROG")
    page.expand("PTCH")
    layers = [label for level, label, _, _ in page.tree_rows() if level == 4 and label.startswith("LAYR")]
    if len(layers) < 3 or not layers[0].startswith("LAYR 00"):
        raise AssertionError(f"the layers of the wave file: {layers[:3]}")
    for layer in ("LAYR 02", "LAYR 01", "LAYR 00"):
        page.expand(layer)
    page.by_id("tab-dump").click()
    page.wait(lambda: page.text("dump").startswith("Velmidor"), "the dump is shown")
    scrolls_at_frame_rate(page, ("tree", "hex", "dump"), "waves.fff")

    # Watched while it opens: the progress line tells what is being done.
    page.driver.execute_script("""
        window.progressSeen = [];
        new MutationObserver(() => { const p = document.getElementById('progress');
            if (!p.hidden) window.progressSeen.push(document.getElementById('progress-text').textContent); })
          .observe(document.getElementById('progress'), {subtree: true, childList: true, characterData: true, attributes: true});""")
    big = os.path.join(files, "unknown-256m.fff")
    page.open(big, timeout=60)
    shown = int(page.driver.execute_script("return document.body.dataset.shownIn"))
    seen = page.driver.execute_script("return window.progressSeen")
    print(f"        unknown-256m.fff: tree and bytes shown in {shown} ms; the progress line told {sorted(set(s.split('…')[0] for s in seen))}")
    if shown > 1000:
        raise AssertionError(f"unknown-256m.fff shown in {shown} ms")
    if not any(s.startswith("Reading unknown-256m.fff") for s in seen) or not any(s.startswith("Walking") for s in seen):
        raise AssertionError(f"the progress line while the bank opened: {seen[:5]}")
    size = os.path.getsize(big)
    page.by_id("tab-dump").click()
    page.wait(lambda: page.text("dump").startswith("Velmidor"), "the dump is shown")
    page.by_id("tab-json").click()
    page.by_id("tab-findings").click()
    before, memory = (m - empty for m in held_memory(page))
    print(f"        the renderer holds {memory / 2**20:.0f} MiB more than the empty page with the 256 MiB bank open "
          f"(at most {(2 * size + 64 * 2**20) / 2**20:.0f}), {before / 2**20:.0f} MiB before its garbage was collected")
    if not memory <= 2 * size + 64 * 2**20:
        raise AssertionError(f"the renderer holds {memory} bytes more than the empty page")

    # A wheel notch moves the bytes by rows, Page Down the caret by a view of rows less one.
    hex_ = page.by_id("hex")
    hex_.click()
    page.driver.execute_script("Velmidor.hexView.list.moveTo(1000000)")
    before = first_hex_row(page)
    page.driver.execute_script("document.getElementById('hex').dispatchEvent(new WheelEvent('wheel', {deltaY: 3, deltaMode: 1, bubbles: true, cancelable: true}))")
    equal(first_hex_row(page) - before, 3 * 16, "the bytes a wheel notch of three lines moves the view by")
    in_view = page.driver.execute_script("return Math.floor(document.getElementById('hex').clientHeight / 18)")
    caret = lambda: page.driver.execute_script("return Number(document.body.dataset.selection.split(',')[0])")
    page.driver.execute_script("Velmidor.hexView.moveCaret(Velmidor.hexView.list.first * 16, false)")
    at = caret()
    hex_.send_keys(Keys.PAGE_DOWN)
    equal(caret() - at, (in_view - 1) * 16, "the bytes Page Down moves the caret by")
    if not first_hex_row(page) <= caret() < first_hex_row(page) + in_view * 16:
        raise AssertionError(f"the caret at {caret()} is out of view ({first_hex_row(page)})")
    # Only the rows in view are drawn, wherever it is scrolled to; its last row shows the last
    # bytes of the file, and the middle of the scroll bar the middle of the file.
    rows = lambda: page.driver.execute_script("return [...document.querySelectorAll('#hex .rows .row')].map((r) => r.firstChild.textContent)")
    page.driver.execute_script("const h = document.getElementById('hex'); h.scrollTop = h.scrollHeight;")
    time.sleep(0.2)
    last = rows()
    if f"{(size - 1) // 16 * 16:08X}" not in last or len(last) > 100:
        raise AssertionError(f"the last rows drawn: {last}")
    page.driver.execute_script("const h = document.getElementById('hex'); h.scrollTop = (h.scrollHeight - h.clientHeight) / 2;")
    time.sleep(0.2)
    middle = [int(r, 16) for r in rows()]
    if not middle or abs(middle[0] - size // 2) > size // 100:
        raise AssertionError(f"the rows drawn half way: {middle[:3]}")
    scrolls_at_frame_rate(page, ("hex",), "unknown-256m.fff")


def view_rows(page, id_, near=None):
    """The rows an item list draws: [(number of the item, its text)], once none waits to be made
    (and, given near, once the first drawn is within a fiftieth of the list of item near: a scroll
    just asked for draws its rows at the next frame). Rows are read and judged in one script, so
    that a list drawn anew between a look and a read is never read half made."""
    rows = []
    def made():
        nonlocal rows
        rows = page.driver.execute_script(f"""return [...document.querySelectorAll('#{id_} .rows .row')].map((r) =>
            [Number(r.dataset.i), r.classList.contains('pending') ? '…' : r.childNodes[1].textContent])""")
        if not rows or any(text == '…' for _, text in rows):
            return False
        return near is None or abs(rows[0][0] - near[0]) <= near[1]
    page.wait(made, f"the rows of {id_} are made")
    return rows


@check("the stray-byte bank's 204,000 findings are --check's, each leading to its byte, its tree and bytes brought to it, "
       "with the renderer within twice the bank and 64 MiB with every view open")
def stray_findings(page, empty):
    files = bench_files()
    path = os.path.join(files, "waves-stray.fff")
    page.open(path, timeout=60)
    _, out, _ = program("--check", "waves-stray.fff", cwd=files)
    lines = out.decode().splitlines()
    equal(len(lines), 204000, "the program's findings")
    equal(page.text("tab-findings"), "Findings (204,000)", "the tab")
    findings = page.by_id("findings")
    for keys, at in ((Keys.HOME, 0), (Keys.END, len(lines) - 1)):
        findings.send_keys(keys)
        rows = view_rows(page, "findings", near=(at, len(lines) // 50))
        equal([text for _, text in rows], [lines[i] for i, _ in rows], f"the findings drawn after {'End' if at else 'Home'}")
        if at not in [i for i, _ in rows]:
            raise AssertionError(f"finding {at} is not drawn: {[i for i, _ in rows][:3]}")
    # The last finding's number, six digits, whole.
    equal(page.driver.execute_script("return document.querySelector('#findings .current .number').textContent.trim()"), "204000", "the number of the last")
    # Dragged half way down by the scroll bar: the rows there, once the view rests.
    page.driver.execute_script("const f = document.getElementById('findings'); f.scrollTop = (f.scrollHeight - f.clientHeight) / 2;")
    rows = view_rows(page, "findings", near=(len(lines) // 2, len(lines) // 50))
    equal([text for _, text in rows], [lines[i] for i, _ in rows], "the findings drawn half way")
    if abs(rows[0][0] - len(lines) // 2) > len(lines) // 50:
        raise AssertionError(f"the findings half way begin at {rows[0][0]}")
    # A finding leads to its byte, its tree row and its bytes brought into view.
    i = rows[3][0]
    page.driver.find_element(By.CSS_SELECTOR, f"#findings-{i}").click()
    offset = int(lines[i].split(":")[1])
    equal(page.selected_bytes(), [offset], f"the byte marked for finding {i}")
    in_view(page, "tree", "#tree .rows [aria-selected='true']")
    in_view(page, "hex", f"#hex .rows [data-o='{offset}']")
    # A row of the tree selected: its finding marked and in view.
    marked = lambda: page.driver.execute_script("return [...document.querySelectorAll('#findings .marked')].map((r) => Number(r.dataset.i))")
    page.by_id("tree").send_keys(Keys.ARROW_LEFT)
    wave = [label for _, label, sel, _ in page.tree_rows() if sel][0]
    if not wave.startswith("WAVE"):
        raise AssertionError(f"the row that holds the finding's byte: {wave!r}")
    equal(marked(), [i], "the finding of the wave, marked")
    page.by_id("tree").send_keys(Keys.ARROW_UP)
    equal(marked(), [i - 1], "the finding of the wave above, marked")

    # Every view open: the dump and the document scrolled half way, a search's results.
    for view in ("dump", "json"):
        page.by_id(f"tab-{view}").click()
        page.wait(lambda: page.driver.execute_script(f"return document.querySelectorAll('#{view} .rows .row').length > 5"), f"the {view} is shown")
        page.driver.execute_script(f"const v = document.getElementById('{view}'); v.scrollTop = (v.scrollHeight - v.clientHeight) / 2;")
        page.wait(lambda: not page.driver.execute_script(f"return document.querySelector('#{view} .rows').textContent.includes('…')"), f"the {view} is made half way")
    scrolls_at_frame_rate(page, ("dump", "json"), "waves-stray.fff")
    page.by_id("tab-findings").click()
    scrolls_at_frame_rate(page, ("findings",), "waves-stray.fff")
    search(page, "field", "high_note = 7")
    size = os.path.getsize(path)
    before, memory = (m - empty for m in held_memory(page))
    print(f"        the renderer holds {memory / 2**20:.0f} MiB more than the empty page with the stray-byte bank's every view open "
          f"(at most {(2 * size + 64 * 2**20) / 2**20:.0f}), {before / 2**20:.0f} MiB before its garbage was collected")
    if not memory <= 2 * size + 64 * 2**20:
        raise AssertionError(f"the renderer holds {memory} bytes more than the empty page")
    page.by_id("tab-findings").click()


def in_view(page, view, selector):
    """The element selector stands inside the box of the scrolled view."""
    inside = page.driver.execute_script("""const v = document.getElementById(arguments[0]).getBoundingClientRect();
        const e = document.querySelector(arguments[1]);
        if (!e) return 'not drawn';
        const r = e.getBoundingClientRect();
        return r.top >= v.top - 1 && r.bottom <= v.bottom + 1 ? 'in view' : `at ${r.top}, the view ${v.top} to ${v.bottom}`;""", view, selector)
    equal(inside, "in view", f"{selector} in the {view}")


# ---- Go to and search ----

def search(page, kind, typed):
    Select(page.by_id("search-kind")).select_by_value(kind)
    box = page.by_id("search")
    box.clear()
    box.send_keys(typed, Keys.ENTER)
    page.wait(lambda: page.text("tab-results") != "Results", "the results are shown")


def result_rows(page):
    """The results drawn: [(number of the result, its text)]."""
    return view_rows(page, "results")


@check("search: a field's value across the records, as the program's document holds it; bytes and text where they stand; "
       "next and previous; go to an offset in decimal and hexadecimal")
def search_the_example(page, demo):
    page.open(demo)
    _, document, _ = program("--json", "demo.fff")

    def holding(node, key, value, found):
        if isinstance(node, dict):
            if node.get(key) == value:
                found.append(node["offset"])
            for v in node.values():
                holding(v, key, value, found)
        elif isinstance(node, list):
            for v in node:
                holding(v, key, value, found)
        return found

    told = json.loads(document)
    for typed, key, value in (("sample_ratio = 44100", "sample_ratio", 44100), ("nwaves=2", "nwaves", 2),
                              ("hirange = 0x7F", "hirange", 127), ("high_note = 127", "high_note", 127)):
        search(page, "field", typed)
        expected = sorted(holding(told, key, value, []))
        rows = result_rows(page)
        records = [(i, int(r.split(" record at ")[1].split(":")[0]) if " record at " in r else r) for i, r in rows]
        equal(records, [(i, expected[i]) for i, _ in rows], f"the records of the results for {typed!r}")
        equal(page.text("tab-results"), f"Results ({len(expected)})", f"the tab for {typed!r}")
    with open(demo, "rb") as f:
        whole = f.read()
    for kind, typed, needle in (("hex", "57 41 56 45", b"WAVE"), ("text", "LAYR", b"LAYR"), ("hex", "0x00000000", bytes(4))):
        search(page, kind, typed)
        at = [(i, int(r.split(" ")[1])) for i, r in result_rows(page)]
        expected = [i for i in range(len(whole)) if whole.startswith(needle, i)]
        equal(at, [(i, expected[i]) for i, _ in at], f"the offsets found for {typed!r}")
        equal(page.text("tab-results"), f"Results ({len(expected)})", f"the count for {typed!r}")
    # Next and previous step through the results, each selecting its bytes, from the first behind the caret.
    page.by_id("goto").clear()
    page.by_id("goto").send_keys("0", Keys.ENTER)
    search(page, "hex", "57 41 56 45")
    offsets = [i for i in range(len(whole)) if whole.startswith(b"WAVE", i)]
    equal(page.text("search-count"), f"1 of {len(offsets)}", "the first result")
    equal(page.selected_bytes(), list(range(offsets[0], offsets[0] + 4)), "the bytes of the first result")
    page.by_id("search-next").click()
    equal((page.text("search-count"), page.selected_bytes()), (f"2 of {len(offsets)}", list(range(offsets[1], offsets[1] + 4))), "the next")
    page.by_id("search-prev").click()
    page.by_id("search-prev").click()
    equal(page.text("search-count"), f"{len(offsets)} of {len(offsets)}", "the previous of the first: the last")
    search(page, "field", "sample_rate = 1")
    equal((page.text("message"), page.by_id("message").get_attribute("class")), ("No record has a field sample_rate", "error"), "an unknown field")
    for typed, offset in (("271", 271), ("0x10F", 271), ("10Fh", 271), ("1f0", 496)):
        box = page.by_id("goto")
        box.clear()
        box.send_keys(typed, Keys.ENTER)
        equal(page.selected_bytes(), [offset], f"the byte of go to {typed!r}")
        if not page.text("byte-info").startswith(f"byte {offset} "):
            raise AssertionError(f"the byte told for go to {typed!r}: {page.text('byte-info')!r}")
    box.clear()
    box.send_keys("590", Keys.ENTER)
    equal(page.text("message"), "Offset 590 (0000024E) is behind the end of demo.fff, which holds 590 bytes", "go to behind the end")
    page.by_id("tab-findings").click()


@check("search across the 204,000 waves of the wave bank, as the program's document holds them")
def search_the_wave_bank(page, _):
    files = bench_files()
    page.open(os.path.join(files, "waves.fff"), timeout=60)
    _, document, _ = program("--json", "waves.fff", cwd=files)
    waves = [w["wave"] for c in json.loads(document)["chunks"] for p in c.get("patches", []) for l in p["layers"] for w in l["waves"]]
    for typed, key, value in (("sample_ratio = 0xAC45", "sample_ratio", 0xAC45), ("high_note = 7", "high_note", 7)):
        search(page, "field", typed)
        expected = [w["offset"] for w in waves if w[key] == value]
        equal(page.text("tab-results"), f"Results ({len(expected):,})", f"the count for {typed!r}")
        for keys in (Keys.HOME, Keys.END):
            page.by_id("results").send_keys(keys)
            got = [(i, int(r.split(" record at ")[1].split(":")[0])) for i, r in result_rows(page)]
            equal(got, [(i, expected[i]) for i, _ in got], f"the results for {typed!r} drawn after {'End' if keys == Keys.END else 'Home'}")
    # The last result, far down a tree of thousands of rows: its row and its bytes in view.
    in_view(page, "tree", "#tree .rows [aria-selected='true']")
    equal([label.split(" = ")[0] for _, label, sel, _ in page.tree_rows() if sel], ["high_note"], "the row of the last result")
    if not page.driver.execute_script("return document.getElementById('tree').scrollTop") > 0:
        raise AssertionError("the tree is not scrolled to the last result")
    in_view(page, "hex", "#hex .rows .caret")
    page.by_id("tab-findings").click()


@check("the wave bank compared with a copy of one value set, whose waves lie beyond what --diff holds of a list: --diff's "
       "line, leading to the bytes in both")
def compare_wave_banks(page, _):
    files = bench_files()
    path = "chunks[0].patches[0].layers[400].waves[100].wave.sample_ratio"
    status, _, err = program("--set", "waves.fff", "waves-set.fff", f"{path}=48000", cwd=files)
    equal((status, err), (0, ""), "--set of the wave bank")
    page.open(os.path.join(files, "waves.fff"), timeout=60)
    compared = int(page.driver.execute_script("return document.body.dataset.compared || '0'"))
    started = time.time()
    page.by_id("compare-open").send_keys(os.path.join(files, "waves-set.fff"))
    page.wait(lambda: int(page.driver.execute_script("return document.body.dataset.compared || '0'")) > compared, "the banks are compared")
    print(f"        waves.fff against waves-set.fff: compared in {time.time() - started:.2f} s, reading waves-set.fff included")
    _, out, _ = program("--diff", "waves.fff", "waves-set.fff", cwd=files)
    lines = out.decode().splitlines()
    equal(difference_rows(page), lines, "the differences")
    at = int(lines[0].split(", at ")[1].split(" ")[0])
    page.click_nth("#differences .rows .row", 0)
    equal((page.driver.execute_script("return document.body.dataset.selection"), page.driver.execute_script("return document.body.dataset.otherSelection")),
          (f"{at},{at + 4}", f"{at},{at + 4}"), "the bytes of the difference in both banks")
    equal([label.split(" = ")[0] for _, label, sel, _ in page.tree_rows() if sel], ["sample_ratio"], "the row of the difference")
    page.by_id("compare-close").click()
    page.by_id("tab-findings").click()


# ---- Edits ----

def changed_bytes(page):
    return page.bytes_marked("chg")


def unsaved(page):
    """Whether leaving the page now is asked about, as beforeunload tells it."""
    return page.driver.execute_script("const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented")


@check("edits undone back to the bytes opened and done again, the bytes they changed marked; a count written only as "
       "given when asked; a warning before edits not downloaded are lost")
def undo_and_redo(page, demo):
    page.open(demo)
    with open(demo, "rb") as f:
        original = f.read()
    _, document, _ = program("--json", "demo.fff")
    open_wave_239(page)
    page.expand("WAVE 00")
    page.expand("iw_wave record")
    edit_field(page, "sample_ratio = ", "22050")
    page.wait(lambda: "written as 22050" in page.text("message"), "the edit is written")
    # 44100 (44 AC 00 00) made 22050 (22 56 00 00): the two bytes that differ, at 271.
    page.by_id("goto").send_keys("271", Keys.ENTER)
    equal(changed_bytes(page), [271, 272], "the bytes marked changed")
    page.expand("CPRT")
    edit_field(page, "text \"", "(c) us")
    page.wait(lambda: "written as (c) us" in page.text("message"), "the text is written")
    if not unsaved(page):
        raise AssertionError("leaving the page with edits not downloaded is not asked about")
    # Both edits, as --build writes the document with both.
    told = json.loads(edited_document(document, 247, "sample_ratio", "22050"))
    del told["reported_size"]
    del told["chunks"][0]["size"]
    told["chunks"][0]["text"] = "(c) us\0"
    with open(os.path.join(work, "both.json"), "w", encoding="utf-8") as f:
        json.dump(told, f)
    equal(program("--build", "both.json", "both.fff")[0], 0, "--build of both edits")
    with open(os.path.join(work, "both.fff"), "rb") as f:
        both = f.read()
    page.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "z")
    page.wait(lambda: page.text("message").startswith("demo.fff: undone: text"), "the text edit is undone")
    page.by_id("undo").click()
    page.wait(lambda: page.text("message").startswith("demo.fff: undone: sample_ratio"), "the first edit is undone")
    # Back to the bytes opened: the document the page downloads is the program's of the file.
    page.by_id("tab-json").click()
    equal(page.download("download-json", "demo.fff.json"), document, "the document once every edit is undone")
    page.by_id("tab-findings").click()
    equal((page.by_id("undo").is_enabled(), page.by_id("download-bank").is_enabled(), unsaved(page)), (False, False, False),
          "undo, the download and the warning with every edit undone")
    page.by_id("goto").clear()
    page.by_id("goto").send_keys("271", Keys.ENTER)
    equal(changed_bytes(page), [], "the bytes marked changed with every edit undone")
    page.by_id("redo").click()
    page.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "y")
    page.wait(lambda: page.text("message").startswith("demo.fff: done again: text"), "both edits are done again")
    equal(page.by_id("redo").is_enabled(), False, "redo with every edit done")

    # Another bank opened with the edits not downloaded: asked first; kept, then lost.
    other = os.path.join(work, "other.fff")
    with open(other, "wb") as f:
        f.write(original[:300])
    page.by_id("open").send_keys(other)
    page.wait(lambda: page.driver.execute_script("return document.getElementById('unsaved').open"), "the warning is shown")
    equal(page.text("unsaved-text"), "The edits of demo.fff are not downloaded. Open other.fff, and lose them?", "the warning")
    page.driver.find_element(By.CSS_SELECTOR, "#unsaved button[value='keep']").click()
    equal(page.text("file-name"), f"demo.fff, {len(both):,} bytes", "the bank kept")
    equal(page.download("download-bank", "edited-demo.fff"), both, "the bank with both edits")
    equal(unsaved(page), False, "the warning once the bank is downloaded")

    # A count: refused unless asked for as given, then written so, as --build writes it.
    page.expand("LAYR 00")
    page.expand("iw_layer record")
    edit_field(page, "nwaves = ", "1")
    page.wait(lambda: page.by_id("message").get_attribute("class") == "error", "the count is refused")
    if 'Tick "as given"' not in page.text("message"):
        raise AssertionError(f"the refusal of a count: {page.text('message')!r}")
    page.by_id("as-given").click()
    page.by_id("editor").send_keys(Keys.ENTER)
    page.wait(lambda: "written as 1" in page.text("message"), "the count is written as given")
    bank = os.path.join(work, "count", "demo.fff")
    os.makedirs(os.path.dirname(bank), exist_ok=True)
    with open(bank, "wb") as f:
        f.write(both)
    _, doc, _ = program("--json", "demo.fff", cwd=os.path.dirname(bank))
    layer = json.loads(doc)["chunks"][3]["patches"][0]["layers"][0]["layer"]["offset"]
    with open(os.path.join(work, "count.json"), "wb") as f:
        f.write(edited_document(doc, layer, "nwaves", "1"))
    status, _, err = program("--build", "count.json", "count.fff")
    equal(status, 0, "--build of the count as given")
    if err.strip().replace("count.json", "demo.fff.json") not in page.text("message"):
        raise AssertionError(f"the builder's line {err.strip()!r} is not told: {page.text('message')!r}")
    with open(os.path.join(work, "count.fff"), "rb") as f:
        equal(page.download("download-bank", "edited-demo.fff"), f.read(), "the bank with the count as given")


def blank(element):
    """A new element like element: every number 0, every list empty, without what a record has
    only where the walk passed over bytes or the file ended inside it."""
    if isinstance(element, dict):
        return {k: blank(v) for k, v in element.items() if k not in ("skip", "present")}
    if isinstance(element, list):
        return []
    return 0 if isinstance(element, int) else element


def fitted(document, name):
    """The bank --build --fit writes from document (a dict)."""
    with open(os.path.join(work, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(document, f)
    status, _, err = program("--build", "--fit", name + ".json", name + ".fff")
    equal((status, err), (0, ""), f"--build --fit of {name}.json")
    with open(os.path.join(work, name + ".fff"), "rb") as f:
        return f.read()


def selected_row(page):
    rows = [label for _, label, sel, _ in page.tree_rows() if sel]
    return rows[0] if rows else None


@check("records taken out, copied and put in from the tree: each download the bank --build --fit writes from the document "
       "so edited, the bytes changed marked, the record selected after it; undone back to the bytes opened")
def structural_edits(page, demo):
    page.open(demo)
    _, document, _ = program("--json", "demo.fff")
    doc = lambda: json.loads(document)
    prog = lambda d: d["chunks"][3]
    layers = lambda d: prog(d)["patches"][0]["layers"]

    def removed(path):
        def edit(d):
            *head, last = path(d)
            del head[-1][last]
        return edit

    def duplicate_wave(d):
        waves = layers(d)[0]["waves"]
        waves.insert(1, json.loads(json.dumps(waves[0])))

    def added(listed, sample):
        def edit(d):
            listed(d).append(blank(sample(d)))
        return edit

    # (the rows opened, the row selected, the key or button, the edit of the document, the row selected after)
    cases = [
        (("PROG", "at 159,"), "at 329,", "remove-record", removed(lambda d: (layers(d), 1)), "LAYR 00"),
        (("ENVP",), "iw_envp_record 1 record", Keys.DELETE, removed(lambda d: (d["chunks"][2]["envelopes"], 1)), "iw_envp_record 0 record"),
        (("PROG", "at 159,", "LAYR 00"), "at 239,", (Keys.CONTROL, "d"), duplicate_wave, "WAVE 01"),
        (("PROG", "at 159,", "LAYR 00"), "at 284,", "add-record", added(lambda d: layers(d)[0]["waves"], lambda d: layers(d)[0]["waves"][0]), "WAVE 02"),
        (("PROG",), "at 159,", Keys.INSERT, added(layers, lambda d: layers(d)[0]), "LAYR 02"),
        (("PROG",), "at 143,", "add-record", added(lambda d: prog(d)["patches"], lambda d: prog(d)["patches"][0]), "PTCH  0000:0000"),
        ((), "FFFF file", "add-record", added(lambda d: d["chunks"], prog), "PROG  0000:0000"),
        (("ENVP",), "at 71,", "add-record", added(lambda d: d["chunks"][2]["envelopes"], lambda d: d["chunks"][2]["envelopes"][0]), "iw_envp_record 2 record"),
    ]
    for opened, row, how, edit, after in cases:
        for contains in opened:
            page.expand(contains)
        page.click_row(row)
        if how in ("remove-record", "duplicate-record", "add-record"):
            page.by_id(how).click()
        else:
            page.by_id("tree").send_keys(*(how if isinstance(how, tuple) else (how,)))
        page.wait(lambda: "every size and count fitted" in page.text("message"), f"the edit of {row!r} is written")
        d = doc()
        edit(d)
        expected = fitted(d, "structure")
        equal(page.download("download-bank", "edited-demo.fff"), expected, f"the bank after {how!r} on {row!r}")
        if not (selected_row(page) or "").startswith(after):
            raise AssertionError(f"the row selected after {how!r} on {row!r}: {selected_row(page)!r}, not {after!r}")
        if how == (Keys.CONTROL, "d"):
            # The copy stands behind the wave it copies, and only it and the sizes and counts around
            # it are marked.
            with open(demo, "rb") as f:
                original = f.read()
            sizes = {i for i in range(284) if original[i] != expected[i]}
            page.by_id("goto").clear()
            page.by_id("goto").send_keys("300", Keys.ENTER)
            marked = set(changed_bytes(page))
            if not set(range(284, 329)) <= marked or (marked & set(range(284))) - sizes:
                raise AssertionError(f"the bytes marked changed after the copy of the wave: {sorted(marked)}")
        page.by_id("undo").click()
        page.wait(lambda: page.text("message").startswith("demo.fff: undone"), f"the edit of {row!r} is undone")
    page.by_id("tab-json").click()
    equal(page.download("download-json", "demo.fff.json"), document, "the document once every edit is undone")
    page.by_id("tab-findings").click()

    # A bank whose reported size lies: fitted too, and said so.
    with open(demo, "rb") as f:
        stale = bytearray(f.read())
    stale[4] += 10
    with open(os.path.join(work, "stale.fff"), "wb") as f:
        f.write(stale)
    page.open(os.path.join(work, "stale.fff"))
    page.click_row("CPRT")
    page.by_id("remove-record").click()
    page.wait(lambda: "every size and count fitted" in page.text("message"), "the CPRT chunk is taken out")
    if "a size or count elsewhere that was not what its chunk or list holds is fitted as well" not in page.text("message"):
        raise AssertionError(f"the fit of a stale size is not told: {page.text('message')!r}")
    _, stale_document, _ = program("--json", "stale.fff")
    d = json.loads(stale_document)
    del d["chunks"][0]
    equal(page.download("download-bank", "edited-stale.fff"), fitted(d, "stale-edited"), "the stale bank with its CPRT chunk taken out")


def difference_rows(page):
    return [text for _, text in view_rows(page, "differences")]


@check("a second bank compared: the list is --diff's, each line leading to its bytes in both banks; the two change "
       "places, each with its own state")
def compare_banks(page, demo):
    _, document, _ = program("--json", "demo.fff")
    d = json.loads(document)
    d["chunks"][3]["patches"][0]["layers"][0]["waves"][0]["wave"]["sample_ratio"] = 48000
    del d["chunks"][3]["patches"][0]["layers"][1]
    info = d["chunks"][4]
    info["skip"]["bytes"] = ["FF" + info["skip"]["bytes"][0][2:]]
    fitted(d, "other")
    page.open(demo)
    page.at_byte(100)
    before = page.driver.execute_script("return document.body.dataset.selection")
    compared = lambda: int(page.driver.execute_script("return document.body.dataset.compared || '0'"))
    count = compared()
    page.by_id("compare-open").send_keys(os.path.join(work, "other.fff"))
    page.wait(lambda: compared() > count, "the banks are compared")
    _, out, _ = program("--diff", "demo.fff", "other.fff")
    lines = out.decode().splitlines()
    equal(difference_rows(page), lines, "the differences")
    equal(len(lines), 3, "the differences of a value, a layer taken out and the bytes of an unknown chunk")
    _, out, _ = program("--diff", "--json", "demo.fff", "other.fff")
    for i, line in enumerate(out.decode().splitlines()):
        told = json.loads(line)
        page.click_nth("#differences .rows .row", i)
        sel = [int(x) for x in page.driver.execute_script("return document.body.dataset.selection").split(",")]
        other = page.driver.execute_script("return document.body.dataset.otherSelection")
        if told["diff"] == "value":
            equal((sel, other), ([told["a"]["offset"], told["a"]["offset"] + 4], f"{told['b']['offset']},{told['b']['offset'] + 4}"), f"the bytes of {lines[i]!r}")
        elif told["diff"] == "only":
            layer = json.loads(document)["chunks"][3]["patches"][0]["layers"][1]
            equal((sel, other), ([layer["offset"], layer["offset"] + 8 + layer["size"]], ""), f"the bytes of {lines[i]!r}")
        else:
            equal((sel, other), ([told["a"]["offset"], told["a"]["offset"] + told["a"]["length"]],
                                 f"{told['b']['offset']},{told['b']['offset'] + told['b']['length']}"), f"the bytes of {lines[i]!r}")
        marked = page.driver.execute_script("return [...document.querySelectorAll('#other-hex .sel')].map((s) => s.textContent).join(' ')")
        if other and not marked:
            raise AssertionError(f"the bytes of the other bank are not marked for {lines[i]!r}")
    # The other bank shown, the lines of --diff the other way round; edited there, compared anew;
    # then back, as it was.
    page.by_id("compare-swap").click()
    page.wait(lambda: page.text("file-name").startswith("other.fff"), "the other bank is shown")
    _, out, _ = program("--diff", "other.fff", "demo.fff")
    equal(difference_rows(page), out.decode().splitlines(), "the differences the other way round")
    page.click_row("CPRT")
    page.by_id("tree").send_keys(Keys.DELETE)
    page.wait(lambda: "taken out" in page.text("message"), "the CPRT chunk of the other bank is taken out")
    del d["chunks"][0]
    fitted(d, "other-edited")
    _, out, _ = program("--diff", "other-edited.fff", "demo.fff")
    equal(difference_rows(page), out.decode().splitlines(), "the differences once the other bank is edited")
    page.by_id("compare-swap").click()
    page.wait(lambda: page.text("file-name").startswith("demo.fff"), "the first bank is shown again")
    equal(page.driver.execute_script("return document.body.dataset.selection"), f"{sel[0]},{sel[1]}", "the selection of the first bank kept")
    if before == f"{sel[0]},{sel[1]}":
        raise AssertionError("the selection did not move with the differences")
    # The comparison closed with the other bank's edits not downloaded: asked first; kept, then lost.
    for answer, tab in (("keep", f"Compare ({len(out.decode().splitlines())})"), ("lose", "Compare")):
        page.by_id("compare-close").click()
        page.wait(lambda: page.driver.execute_script("return document.getElementById('unsaved').open"), "the warning is shown")
        equal(page.text("unsaved-text"), "The edits of other.fff are not downloaded. Close the comparison, and lose them?", "the warning")
        page.driver.find_element(By.CSS_SELECTOR, f"#unsaved button[value='{answer}']").click()
        page.wait(lambda: page.text("tab-compare") == tab, f"the tab reads {tab!r} once the warning is answered {answer!r}")


@check("the inspector reads the bytes at the caret; the keys move and extend it; a selection is told and copied as hex or text")
def inspector(page, demo):
    page.open(demo)
    with open(demo, "rb") as f:
        whole = f.read()
    page.at_byte(271)
    read = lambda: page.driver.execute_script("return Object.fromEntries([...document.querySelectorAll('#inspector dd')].map((d) => [d.dataset.type, d.textContent]))")
    u32 = int.from_bytes(whole[271:275], "little")
    expected = {"u8": f"{whole[271]} ({whole[271]:02X})", "i8": str(struct.unpack("<b", whole[271:272])[0]),
                "u16": f"{int.from_bytes(whole[271:273], 'little')} ({int.from_bytes(whole[271:273], 'little'):04X})",
                "i16": str(struct.unpack("<h", whole[271:273])[0]), "u32": f"{u32} ({u32:08X})",
                "i32": str(struct.unpack("<i", whole[271:275])[0])}
    got = read()
    equal({k: got[k] for k in expected}, expected, "the inspector at 271")
    f32 = float(got["f32"])
    if abs(f32 - struct.unpack("<f", whole[271:275])[0]) > 1e-30:
        raise AssertionError(f"f32 at 271: {got['f32']}")
    hex_ = page.by_id("hex")
    hex_.send_keys(Keys.SHIFT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    equal(page.selected_bytes(), [271, 272, 273, 274], "shift and three arrows select four bytes")
    equal(page.text("selection-info"), "4 bytes at 271 (0000010F) to 274 (00000112), caret at 274", "the selection told")
    page.driver.execute_script("""window.copied = [];
        document.addEventListener('copy', (e) => window.copied.push(e.clipboardData.getData('text/plain')));""")
    page.by_id("copy-hex").click()
    page.by_id("copy-text").click()
    hex_.send_keys(Keys.CONTROL, "c")
    printable = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in whole[271:275])
    equal(page.driver.execute_script("return window.copied"), [" ".join(f"{b:02X}" for b in whole[271:275]), printable,
                                                               " ".join(f"{b:02X}" for b in whole[271:275])], "what is copied")
    for keys, caret in (((Keys.ARROW_DOWN,), 274 + 16), ((Keys.HOME,), 272 + 16), ((Keys.ARROW_LEFT,), 271 + 16),
                        ((Keys.CONTROL, Keys.END), len(whole) - 1), ((Keys.CONTROL, Keys.HOME), 0), ((Keys.PAGE_DOWN,), None)):
        hex_.send_keys(*keys)
        at = (page.bytes_marked("caret") or [None])[0]
        if caret is not None:
            equal(at, caret, f"the caret after {keys}")
        elif not at > 0:
            raise AssertionError(f"the caret after Page Down: {at}")
    equal(len(page.selected_bytes()), 1, "a move without Shift selects the caret's byte alone")


# ---- Reads well ----

CONTRAST = """
const parse = (c) => { const p = c.match(/[\\d.]+/g).map(Number); return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]; };
const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat([1]);
const luminance = (c) => { const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
                           return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
const background = (e) => {
  const layers = [];
  for (let x = e; x; x = x.parentElement) { const b = parse(getComputedStyle(x).backgroundColor); if (b[3] > 0) layers.push(b); if (b[3] >= 1) break; }
  let c = [255, 255, 255, 1];
  for (let i = layers.length - 1; i >= 0; --i) c = over(layers[i], c);
  return c;
};
const pairs = {};
const add = (e, color, what) => {
  const bg = background(e);
  const fg = over(parse(color), bg);
  const [a, b] = [luminance(fg), luminance(bg)];
  const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  const key = fg.slice(0, 3).join(',') + ' on ' + bg.slice(0, 3).join(',');
  if (!pairs[key]) pairs[key] = [Math.round(ratio * 100) / 100, what];
};
for (const e of document.querySelectorAll('body *')) {
  if (!e.getClientRects().length || getComputedStyle(e).visibility === 'hidden') continue;
  const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  const what = (e.id ? '#' + e.id : e.tagName.toLowerCase()) + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ').join('.') : '');
  if (own || ((e.tagName === 'INPUT' && e.type !== 'file' && e.type !== 'checkbox') && e.value) || e.tagName === 'SELECT') add(e, getComputedStyle(e).color, what);
  if (e.tagName === 'INPUT' && e.placeholder && !e.value) add(e, getComputedStyle(e, '::placeholder').color, what + '::placeholder');
}
return pairs;
"""


@check("every text stands at 4.5:1 or more against what is behind it, in the light theme and the dark one")
def contrast(page, demo):
    # A bank with bytes behind its reported size, an edit, a selection, results and findings in view, a refusal.
    with open(demo, "rb") as f:
        whole = f.read()
    path = os.path.join(work, "behind.fff")
    with open(path, "wb") as f:
        f.write(whole + b"\0\0\0\0")
    failing = []
    for scheme in ("light", "dark"):
        page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        page.open(path)
        open_wave_239(page)
        page.expand("WAVE 00")
        page.expand("iw_wave record")
        edit_field(page, "sample_ratio = ", "22050")
        page.wait(lambda: "written as 22050" in page.text("message"), "the edit is written")
        page.by_id("tab-findings").click()
        page.click_nth("#findings .rows .row", 1)
        page.by_id("goto").send_keys("268", Keys.ENTER)
        page.by_id("hex").send_keys(Keys.SHIFT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        pairs = {}
        for tab in ("findings", "results", "dump", "json", "repair", "compare"):
            if tab == "results":
                search(page, "text", "WAVE")
            page.by_id(f"tab-{tab}").click()
            if tab == "repair":
                page.by_id("repair").click()
            if tab == "compare":
                compared = int(page.driver.execute_script("return document.body.dataset.compared || '0'"))
                page.by_id("compare-open").send_keys(demo)
                page.wait(lambda: int(page.driver.execute_script("return document.body.dataset.compared || '0'")) > compared, "the banks are compared")
                page.click_nth("#differences .rows .row", 0)
            pairs.update(page.driver.execute_script(CONTRAST))
        edit_field(page, "sample_ratio = ", "99999999999")
        page.wait(lambda: page.by_id("message").get_attribute("class") == "error", "the refusal")
        pairs.update(page.driver.execute_script(CONTRAST))
        page.by_id("help-button").click()
        pairs.update(page.driver.execute_script(CONTRAST))
        page.driver.find_element(By.CSS_SELECTOR, "#help button[value='close']").click()
        low = sorted((ratio, what, key) for key, (ratio, what) in pairs.items() if ratio < 4.5)
        print(f"        {scheme}: {len(pairs)} pairs of text and background, the lowest {min(r for r, _ in pairs.values()):.2f}:1")
        failing += [(scheme, *l) for l in low]
        page.download("download-bank", "edited-behind.fff")
    page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    equal(failing, [], "the texts below 4.5:1")


@check("every control shows its focus; the arrow keys move between the tabs; the help opens and closes; the legend names the colours")
def focus_and_tabs(page, demo):
    page.open(demo)
    # Tab from the page's title on.
    page.driver.find_element(By.TAG_NAME, "h1").click()
    seen = []
    for _ in range(40):
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        focused = page.driver.execute_script("""const e = document.activeElement;
            const shown = e.id === 'open' || e.id === 'compare-open' ? document.getElementById(e.id === 'open' ? 'open-label' : 'compare-label') : e;
            const s = getComputedStyle(shown);
            return [e.id || e.tagName, s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2];""")
        if focused[0] == "BODY" or (seen and focused[0] == seen[0][0]):
            break
        seen.append(focused)
    hidden = [id_ for id_, visible in seen if not visible]
    equal(hidden, [], "the controls whose focus is not shown")
    order = [id_ for id_, _ in seen]
    for id_ in ("open", "compare-open", "goto", "search-kind", "search", "help-button", "tree", "split-panes", "hex",
                "split-views", "tab-findings", "findings"):
        if id_ not in order:
            raise AssertionError(f"{id_} is not reached by Tab: {order}")
    tab = page.by_id("tab-findings")
    tab.click()
    for key, expected in ((Keys.ARROW_RIGHT, "tab-results"), (Keys.END, "tab-compare"), (Keys.ARROW_RIGHT, "tab-findings"),
                          (Keys.ARROW_LEFT, "tab-compare"), (Keys.HOME, "tab-findings")):
        ActionChains(page.driver).send_keys(key).perform()
        equal((page.driver.execute_script("return document.activeElement.id"),
               page.driver.execute_script("return document.querySelector('[role=tab][aria-selected=true]').id")), (expected, expected), f"the tab after {key!r}")
    page.by_id("help-button").click()
    if "Go to" not in page.text("help") or not page.driver.execute_script("return document.getElementById('help').open"):
        raise AssertionError("the help is not shown")
    ActionChains(page.driver).send_keys(Keys.ESCAPE).perform()
    equal(page.driver.execute_script("return document.getElementById('help').open"), False, "the help closed by Escape")
    legend = page.driver.execute_script("""return [...document.querySelectorAll('#legend li')].map((l) =>
        [l.textContent.replace(/^00/, ''), getComputedStyle(l.querySelector('.swatch')).backgroundColor])""")
    marked = page.driver.execute_script("""const seen = new Set([...document.querySelectorAll('#hex .rows .b[data-o]')].map((b) => getComputedStyle(b).backgroundColor));
        return [...seen];""")
    missing = [c for c in marked if c not in [bg for _, bg in legend] and c != page.driver.execute_script("return getComputedStyle(document.getElementById('hex')).backgroundColor")]
    equal(missing, [], f"the colours of the bytes the legend does not name ({legend})")


LAYOUT = """
const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const hex = document.getElementById('hex');
const row = hex.querySelector('.rows .row');
const gap = (a, b) => b.getBoundingClientRect().left - a.getBoundingClientRect().right;
const cells = [...row.querySelectorAll('.b[data-o]')];
const mid = row.querySelector('.b.mid');
const space = (() => { const t = document.createElement('span'); t.textContent = ' '; row.querySelector('.cells').append(t); const w = t.getBoundingClientRect().width; t.remove(); return w; })();
const clipped = [...document.querySelectorAll('header *')].filter((e) => e.getClientRects().length && e.getBoundingClientRect().right > innerWidth + 0.5).map((e) => e.id || e.tagName);
return {width: innerWidth, height: innerHeight, pageWidth: document.documentElement.scrollWidth, pageHeight: document.documentElement.scrollHeight,
        tree: box('tree'), hex: box('hex'), views: box('views'), panel: box('findings'), hexScroll: [hex.scrollWidth, hex.clientWidth],
        perRow: cells.reduce((n, c) => n + Number(c.dataset.n), 0), offsetGap: gap(row.querySelector('.off'), cells[0]),
        middleGap: mid ? gap(mid.previousElementSibling, mid) - space : null,
        textGap: gap(cells[cells.length - 1], row.querySelector('.txt')), clipped};
"""


@check("the layout at 390, 800 and 1400 px: the panes fill the window, stacked below 900 px, the bytes without sideways scrolling, spaced as designed; the borders move")
def layout(page, demo):
    page.open(demo)
    try:
        for width, height in ((390, 844), (800, 600), (1400, 900)):
            page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            time.sleep(0.3)
            at = page.driver.execute_script(LAYOUT)
            what = f"at {width}x{height}"
            equal((at["pageWidth"] <= width, at["pageHeight"] <= height), (True, True), f"the page within the window {what} ({at})")
            equal(round(at["views"][3]), height, f"the views reach the bottom of the window {what}")
            if width < 900:
                if not at["tree"][3] <= at["hex"][1]:
                    raise AssertionError(f"the tree above the bytes {what}: {at}")
            elif not (at["tree"][2] <= at["hex"][0] and abs(at["tree"][1] - at["hex"][1]) < 40):
                raise AssertionError(f"the tree beside the bytes {what}: {at}")
            if at["hexScroll"][0] > at["hexScroll"][1]:
                raise AssertionError(f"the bytes scroll sideways {what}: {at['hexScroll']}")
            for pane in ("tree", "hex", "panel"):
                if at[pane][3] - at[pane][1] < 3 * 18:
                    raise AssertionError(f"the {pane} is {at[pane][3] - at[pane][1]} px tall {what}")
            equal(at["clipped"], [], f"the controls cut by the window {what}")
            equal((round(at["offsetGap"]), round(at["textGap"])), (10, 10), f"the gaps around the bytes {what}")
            if at["middleGap"] is not None:
                equal(round(at["middleGap"]), 8, f"the gap between the eighth and the ninth byte {what}")
            equal(at["perRow"], 8 if width < 420 else 16, f"the bytes of a row {what}")
        before = page.driver.execute_script("return document.getElementById('views').getBoundingClientRect().height")
        page.by_id("split-views").send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.ARROW_UP)
        after = page.driver.execute_script("return document.getElementById('views').getBoundingClientRect().height")
        if not after > before + 20:
            raise AssertionError(f"the views {before} px tall, then {after} px, after their border was moved up")
        page.by_id("split-views").send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    finally:
        page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


@check("each bank's state its own: the next bank opened shows nothing of the last")
def state_of_each_bank(page, demo):
    page.open(demo)
    page.at_byte(100)
    search(page, "text", "WAVE")
    page.by_id("tab-repair").click()
    page.by_id("repair").click()
    small = os.path.join(work, "small.fff")
    with open(small, "wb") as f:
        f.write(b"FFFF\x08\x00\x00\x00ABCD\x00\x00\x00\x00")
    page.open(small)
    equal((page.text("byte-info"), page.text("selection-info"), page.text("tab-results"), page.text("search-count"),
           page.text("repair-lines"), page.selected_bytes()),
          ("Point at a byte to see its record and field.", "No selection", "Results", "", "", []), "what is shown of the last bank")
    page.by_id("tab-findings").click()
    _, out, _ = program("--check", "small.fff")
    equal(page.findings(), out.decode().splitlines(), "the findings of the next bank")


# ---- Requests ----

@check("the page asks for nothing but its own files")
def requests(page, origin):
    urls = page.requests()
    own = [u for u in urls if u.startswith(origin) or u.startswith("blob:")]
    equal([u for u in urls if u not in own], [], f"the requests of the page (its own: {len(own)})")
    if not any(u.endswith("velmidor-module.js") for u in own):
        raise AssertionError(f"the module was not loaded from the page's folder: {own}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the page's folder, keeping the path and status of every request."""
    served = []

    def log_request(self, code="-", size="-"):
        QuietHandler.served.append((self.path, int(code) if str(code).isdigit() else code))

    def log_message(self, *a):
        pass


@check("served, the page asks for its icon and for nothing missing")
def served(page):
    missing = [(path, code) for path, code in QuietHandler.served if code != 200]
    equal(missing, [], "the requests not served")
    if not any(path.endswith("/icon.svg") for path, _ in QuietHandler.served):
        raise AssertionError(f"the icon was not asked for: {QuietHandler.served}")


def main():
    global args, work
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-files", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--only", help="the checks to run, by the names of their functions, joined by commas")
    args = parser.parse_args()
    args.page = os.path.abspath(args.page)
    args.program = os.path.abspath(args.program)
    args.make_files = os.path.abspath(args.make_files)
    args.source = os.path.abspath(args.source)
    work = tempfile.mkdtemp(prefix="velmidor-page-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    demo = copy_into_work(os.path.join(args.source, "examples", "demo.fff"), "demo.fff")
    page = Page(downloads)
    try:
        origin = "file://" + urllib.parse.quote(args.page) + "/"
        page.requests()  # those of the browser's own start
        page.load(origin + "index.html")
        # The renderer of the page with no bank, before any is opened, against which the big
        # banks' memory is measured.
        empty = held_memory(page)[1]
        stray_findings(page, empty)
        large_banks(page, empty)
        search_the_wave_bank(page, None)
        compare_wave_banks(page, None)
        tree_of_the_example(page, demo)
        dump_of_the_example(page, demo)
        findings_of_the_example(page, demo)
        wave_at_239(page, demo)
        if args.screenshot:
            page.driver.save_screenshot(args.screenshot)
        edit_of_the_example(page, demo)
        text_edit(page, demo)
        undo_and_redo(page, demo)
        structural_edits(page, demo)
        compare_banks(page, demo)
        inspector(page, demo)
        search_the_example(page, demo)
        repair_of_a_cut(page, demo)
        not_fff(page, demo)
        keyboard(page, demo)
        dropped(page, demo)
        state_of_each_bank(page, demo)
        contrast(page, demo)
        focus_and_tabs(page, demo)
        layout(page, demo)
        every_cut(page, demo)
        requests(page, origin)

        # The same folder from a static server.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=args.page))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = f"http://127.0.0.1:{server.server_address[1]}/"
        page.requests()
        page.load(origin + "index.html")
        tree_of_the_example(page, demo)
        findings_of_the_example(page, demo)
        requests(page, origin)
        served(page)
        server.shutdown()
    finally:
        page.quit()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
