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
        before = self.opened()
        self.by_id("open").send_keys(path)
        self.wait(lambda: self.opened() > before and self.state() == "ready", f"{os.path.basename(path)} is shown", timeout)

    def by_id(self, id_):
        return self.driver.find_element(By.ID, id_)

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
        self.click_row(contains, toggle=True)

    def selected_bytes(self):
        return self.driver.execute_script("return [...document.querySelectorAll('#hex .rows .sel')].map((s) => Number(s.dataset.o))")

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
            started = time.time()
            try:
                test(*a)
                print(f"ok      {name} ({time.time() - started:.1f} s)")
            except Exception:
                failures.append(name)
                print(f"FAILED  {name}\n{traceback.format_exc()}")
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
        page.driver.find_elements(By.CSS_SELECTOR, "#findings .rows .row")[i].click()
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
    page.driver.execute_script("document.querySelector('#hex .rows [data-o=\"271\"]').dispatchEvent(new MouseEvent('mouseover', {bubbles: true}))")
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


@check("the tree and the bytes of the 9.2 MB wave file, and of a file of 256 MiB, are shown within 2 s; 256 MiB takes at most 3 times its size")
def large_files(page, _):
    files = os.path.join(work, "bench")
    os.makedirs(files, exist_ok=True)
    subprocess.run(["node", args.make_files, files], check=True)
    for name in ("waves.fff", "unknown-256m.fff"):
        path = os.path.join(files, name)
        page.open(path, timeout=60)
        shown = int(page.driver.execute_script("return document.body.dataset.shownIn"))
        print(f"        {name}: tree and bytes shown in {shown} ms, findings in "
              f"{page.driver.execute_script('return document.body.dataset.readyIn')} ms")
        if shown > 2000:
            raise AssertionError(f"{name} shown in {shown} ms")
    size = os.path.getsize(os.path.join(files, "unknown-256m.fff"))
    memory = renderer_memory(page)
    print(f"        the renderer holds {memory / 2**20:.0f} MiB with the 256 MiB file open")
    if not 0 < memory <= 3 * size:
        raise AssertionError(f"the renderer holds {memory} bytes")
    # Only the rows in view are drawn, wherever it is scrolled to; its last row shows the last
    # bytes of the file, and the middle of the scroll the middle of the file.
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
    page.open(os.path.join(files, "waves.fff"), timeout=60)
    page.expand("PROG")
    page.expand("PTCH")
    rows = [label for level, label, _, _ in page.tree_rows() if level == 4 and label.startswith("LAYR")]
    if len(rows) < 3 or not rows[0].startswith("LAYR 00"):
        raise AssertionError(f"the layers of the wave file: {rows[:3]}")


# ---- Requests ----

@check("the page asks for nothing but its own files")
def requests(page, origin):
    urls = page.requests()
    own = [u for u in urls if u.startswith(origin) or u.startswith("blob:")]
    equal([u for u in urls if u not in own], [], f"the requests of the page (its own: {len(own)})")
    if not any(u.endswith("velmidor-module.js") for u in own):
        raise AssertionError(f"the module was not loaded from the page's folder: {own}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def main():
    global args, work
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-files", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshot")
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
        tree_of_the_example(page, demo)
        dump_of_the_example(page, demo)
        findings_of_the_example(page, demo)
        wave_at_239(page, demo)
        if args.screenshot:
            page.driver.save_screenshot(args.screenshot)
        edit_of_the_example(page, demo)
        text_edit(page, demo)
        repair_of_a_cut(page, demo)
        not_fff(page, demo)
        keyboard(page, demo)
        dropped(page, demo)
        every_cut(page, demo)
        large_files(page, None)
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
        server.shutdown()
    finally:
        page.quit()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
