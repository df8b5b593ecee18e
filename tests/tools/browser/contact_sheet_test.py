#!/usr/bin/python3
"""The contact sheet in a real browser: zekhost report over photos made
here (Exif Make, dates, GPS, one turned by its orientation) and a broken
file, then headless Chromium, driven through its DevTools protocol, opens
the page from disk and checks the thumbnails, sorting, the filter and the
metadata panel; a screenshot is kept as the test's artifact.

usage: contact_sheet_test.py ZEKHOST ARTIFACT_DIR
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # Debian's python3-websocket
from PIL import Image  # Debian's python3-pil

CHROMIUM = "/usr/bin/chromium"
# Each wait is bounded: the browser either answers or the test fails.
PATIENCE_SECONDS = 60

# name, Make, Model, DateTimeOriginal, (lat ref, lat dms, lon ref, lon dms), orientation, colour
PHOTOS = [
    ("harbour.jpg", "Alpha", "A1", "2021:03:04 05:06:07",
     ("S", (33.0, 52.0, 7.68), "W", (70.0, 40.0, 9.48)), 1, (30, 90, 200)),
    ("field.jpg", "Beta", "B2", "2019:07:01 12:00:00", None, 6, (40, 160, 40)),
    ("sub/tower.jpg", "Alpha", "A7", "2023:11:30 18:45:00",
     ("N", (46.0, 31.0, 11.28), "E", (6.0, 37.0, 56.28)), 1, (200, 60, 30)),
]
BROKEN = "cut.jpg"  # a JPEG cut short before its image data


def make_fixtures(folder):
    for name, make, model, date, gps, orientation, colour in PHOTOS:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        image = Image.new("RGB", (96, 64), colour)
        exif = Image.Exif()
        exif[0x010F] = make
        exif[0x0110] = model
        exif[0x0112] = orientation
        exif[0x8769] = {0x9003: date}
        if gps:
            exif[0x8825] = {1: gps[0], 2: gps[1], 3: gps[2], 4: gps[3]}
        image.save(path, exif=exif, quality=90)
    with open(os.path.join(folder, PHOTOS[0][0]), "rb") as whole:
        data = whole.read()
    with open(os.path.join(folder, BROKEN), "wb") as cut:
        cut.write(data[: len(data) // 3])
    # A sidecar beside the photos is not an image and stays off the sheet.
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not an image\n")


class DevTools:
    """One page of a headless Chromium, spoken to over its DevTools socket."""

    def __init__(self, profile):
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
             "--remote-debugging-address=127.0.0.1", "--user-data-dir=" + profile, "--no-first-run",
             "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--disable-extensions", "--window-size=1280,900", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port = None
        deadline = time.monotonic() + PATIENCE_SECONDS
        while port is None and time.monotonic() < deadline:
            line = self.process.stderr.readline().decode(errors="replace")
            if not line and self.process.poll() is not None:
                raise RuntimeError("chromium exited with status %s" % self.process.returncode)
            found = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if found:
                port = int(found.group(1))
        if port is None:
            raise RuntimeError("chromium never said where its DevTools listen")
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=PATIENCE_SECONDS) as answer:
            pages = [t for t in json.load(answer) if t["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=PATIENCE_SECONDS,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + PATIENCE_SECONDS
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise AssertionError("never true: " + what)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:  # already gone
            pass
        try:
            self.process.wait(timeout=PATIENCE_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def main():
    zekhost, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zek-contact-sheet-")
    browser = None
    try:
        photos = os.path.join(work, "photos")
        make_fixtures(photos)
        sheet = os.path.join(work, "sheet")
        env = dict(os.environ, ZEKHOST_CHECK_LEAKS="1")
        run = subprocess.run([zekhost, "report", photos, "-o", sheet], env=env, capture_output=True, text=True,
                             timeout=PATIENCE_SECONDS * 5)
        # One broken file: the sheet is written, the exit status says a file failed.
        check(run.returncode == 1, "zekhost report exit %d, stderr: %s" % (run.returncode, run.stderr))
        check(BROKEN in run.stderr, "the broken file is reported: " + run.stderr)
        check("4 files (1 broken), 1 other files left out" in run.stdout, "summary: " + run.stdout)
        page = os.path.join(sheet, "index.html")
        if not os.path.isfile(page):
            raise AssertionError("no index.html: " + run.stderr)

        browser = DevTools(os.path.join(work, "profile"))
        browser.call("Network.enable")
        browser.call("Page.enable")
        browser.call("Page.navigate", url="file://" + page)
        browser.wait_for("document.readyState === 'complete' && "
                         "Array.from(document.images).every(i => i.complete)", "the page and its images loaded")

        loaded = browser.evaluate("Array.from(document.images).map(i => [i.alt, i.naturalWidth, i.naturalHeight])")
        check(len(loaded) == len(PHOTOS), "one thumbnail per photo: %s" % loaded)
        check(all(w > 0 and h > 0 for _, w, h in loaded), "every thumbnail loaded: %s" % loaded)
        turned = [x for x in loaded if x[0].endswith("field.jpg")]
        check(turned and turned[0][2] > turned[0][1], "the orientation-6 photo is upright (taller): %s" % turned)
        broken = browser.evaluate("Array.from(document.querySelectorAll('.card.broken')).map(c => c.textContent)")
        check(len(broken) == 1 and BROKEN in broken[0] and "cannot read image" in broken[0],
              "the broken file shows as such with its error: %s" % broken)

        names = "Array.from(document.querySelectorAll('#grid .card')).filter(c => !c.hidden).map(c => c.dataset.name)"
        browser.evaluate("(() => { const s = document.getElementById('sort'); s.value = 'date';"
                         " s.dispatchEvent(new Event('change')); })()")
        by_date = browser.evaluate(names)
        # Oldest first; a file without a date last. Cards name the folder and the path inside it.
        check(by_date == ["photos/field.jpg", "photos/harbour.jpg", "photos/sub/tower.jpg", "photos/" + BROKEN],
              "sorted by date: %s" % by_date)
        dates = browser.evaluate("Array.from(document.querySelectorAll('#grid .card .date')).map(d => d.textContent)")
        check(dates == sorted(dates) and "2019-07-01T12:00:00" in dates, "date lines in order: %s" % dates)

        browser.evaluate("(() => { const f = document.getElementById('filter'); f.value = 'alpha';"
                         " f.dispatchEvent(new Event('input')); })()")
        filtered = sorted(browser.evaluate(names))
        check(filtered == ["photos/harbour.jpg", "photos/sub/tower.jpg"], "the filter keeps the Alpha cameras: %s" % filtered)
        hidden = browser.evaluate("Array.from(document.querySelectorAll('#grid .card')).filter(c => c.hidden)"
                                  ".map(c => getComputedStyle(c).display)")
        check(len(hidden) == 2 and all(d == "none" for d in hidden), "non-matching cards are hidden: %s" % hidden)

        browser.evaluate("Array.from(document.querySelectorAll('#grid .card'))"
                         ".find(c => c.dataset.name.endsWith('harbour.jpg')).click()")
        panel = browser.evaluate("(() => { const p = document.getElementById('panel');"
                                 " return p.hidden ? null : p.innerText; })()")
        check(panel is not None, "a click opens the metadata panel")
        panel = panel or ""
        check(re.search(r"Make\s+Alpha", panel) is not None, "the panel shows the file's Make")
        check("Position: -33.868800, -70.669300" in panel, "the panel shows the signed GPS position")
        check("DateTimeOriginal" in panel and "{Exif}" in panel, "the panel shows the whole {Exif} dictionary")

        shot = browser.call("Page.captureScreenshot", format="png")
        with open(os.path.join(artifacts, "contact-sheet.png"), "wb") as out:
            out.write(base64.b64decode(shot["data"]))

        # Nothing but the folder itself was asked for.
        urls = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
        remote = [u for u in urls if not u.startswith(("file://", "data:"))]
        check(urls and not remote, "no network use: %s" % remote)
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("contact sheet: %d checks failed" % len(failures))
        return 1
    print("contact sheet: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
