"""What the page's test, its screenshot and its benchmark share: joint_player and joint_view
started on ports the system picks, headless Chromium driven by Selenium, the page read as a
person sees it, and the circle's values from its formula."""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

# How long anything may take before it counts as lost: generous, as the machine is shared.
START_LIMIT = 30.0
READ_LIMIT = 10.0

JOINTS = ["head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot"]


def eventually(condition, limit=READ_LIMIT, every=0.05):
    """Checks condition until it gives something true or limit has passed: its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(every)


class Program:
    """A program under test, its standard output and error caught in files, ended at the
    close whatever happened."""

    def __init__(self, command):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.out,
                                        stderr=self.err)

    def text(self, stream):
        stream.seek(0)
        return stream.read().decode("utf-8", "replace")

    def output(self):
        return self.text(self.out)

    def errors(self):
        return self.text(self.err)

    def announced(self, pattern):
        """The first match of pattern in the standard output, once it comes; None if the
        program ended first or the start limit passed."""
        def found():
            match = re.search(pattern, self.output())
            return match or self.process.poll() is not None
        match = eventually(found, START_LIMIT)
        return match if isinstance(match, re.Match) else None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(READ_LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()
        self.err.close()


def start_player(player, args):
    """joint_player on loopback at a port of its own: the program and its port."""
    program = Program([player, "--bind", "127.0.0.1", "--port", "0", "--quiet", *args])
    match = program.announced(r"^listening on 127\.0\.0\.1:([0-9]+)\n")
    if not match:
        program.close()
        raise RuntimeError("joint_player did not listen")
    return program, int(match.group(1))


def start_view(view, args):
    """joint_view serving on loopback at a port of its own: the program and its page's
    address."""
    program = Program([view, "--listen", "127.0.0.1:0", *args])
    match = program.announced(r"^open (http://127\.0\.0\.1:[0-9]+/)\n")
    if not match:
        errors = program.errors()
        program.close()
        raise RuntimeError("joint_view did not serve: " + errors)
    return program, match.group(1)


class Browser:
    """Headless Chromium with a profile of its own, driven by chromedriver; no network but
    the page's, nothing fetched for itself."""

    def __init__(self, width=1280, height=800):
        self.profile = tempfile.mkdtemp(prefix="joint_view_chromium_")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage",
                     "--user-data-dir=" + self.profile, f"--window-size={width},{height}"]:
            options.add_argument(flag)
        # Chromium's sandbox cannot start as root; as anyone else it stays.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        # Chromium's own standard error, and none of chromedriver's chatter, kept in a file: when
        # the browser does not start, its words say why.
        self.words = tempfile.NamedTemporaryFile(prefix="joint_view_chromium_", suffix=".log")
        service = Service(driver, service_args=["--log-level=OFF", "--enable-chrome-logs"],
                          log_path=self.words.name)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except WebDriverException as error:
            self.words.seek(0)
            said = self.words.read().decode("utf-8", "replace").strip()
            self.words.close()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise BrowserDidNotStart(f"Chromium did not start ({error.msg.splitlines()[0]}); "
                                     f"it said: {said or 'nothing'}") from None
        self.driver.set_page_load_timeout(START_LIMIT)
        self.driver.set_script_timeout(READ_LIMIT)

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.words.close()
            shutil.rmtree(self.profile, ignore_errors=True)


class BrowserDidNotStart(RuntimeError):
    """Chromium ended before its session began, with what it said."""


def skip_without_sandbox():
    """Ends the run as skipped (status 77) where Chromium has no sandbox to start in: no user
    namespaces (a chroot, many containers) and no setuid helper it can run (Debian's
    chromium-sandbox). Every case would fail the same way; any other failure to start is left
    to the cases, which show Chromium's words."""
    try:
        Browser().close()
    except BrowserDidNotStart as error:
        if "No usable sandbox" not in str(error):
            return
        print(error, file=sys.stderr)
        print("skipped: " + no_sandbox_reason(str(error)))
        sys.exit(77)


def no_sandbox_reason(words):
    """Why Chromium, which said words, has no sandbox here, for a skip: its own sentence and
    whether the setuid helper is there at all."""
    said = re.search(r"No usable sandbox![^.]*\.?", words).group(0)
    helper = "/usr/lib/chromium/chrome-sandbox"
    where = (f"{helper} is there but cannot run setuid here" if os.path.exists(helper) else
             "chromium-sandbox is not installed (tools/install_deps.sh installs it)")
    return f"Chromium cannot start without user namespaces, and {where}; it said: {said}"


# The page as a person reads it, taken in one go so that no frame comes between two parts.
READ_PAGE = """
const text = (id) => document.getElementById(id).textContent;
const cells = Array.from(document.querySelectorAll('#values tbody td:not(:first-child)'));
return {
  frame: text('frame'), fps: text('fps'), connection: text('connection'),
  damaged: text('damaged'), skipped: text('skipped'), state: text('state'),
  words: document.getElementById('words').hidden ? null : text('words'),
  paused: document.getElementById('paused').hidden ? null : text('paused'),
  pause: text('pause'),
  texts: cells.map((cell) => cell.textContent),
  marks: cells.map((cell) => cell.className),
};
"""


def read_page(browser):
    return browser.driver.execute_script(READ_PAGE)


def circle_texts(n):
    """The 42 texts of frame n (0 the first) of joint_player --motion circle, from the
    formula: joint k at t = (n + 10k) mod 360 degrees, x = k.101 + round(100 cos t) / 1000,
    y = k.202 + round(100 sin t) / 1000, z = k.303."""
    texts = []
    for k in range(14):
        t = math.radians((n + 10 * k) % 360)
        # Python's round() rounds halves to even; the formula never meets a half.
        thousandths = [1000 * k + 101 + round(100 * math.cos(t)),
                       1000 * k + 202 + round(100 * math.sin(t)), 1000 * k + 303]
        texts += [f"{v // 1000}.{v % 1000:03d}" for v in thousandths]
    return texts


def cpu_seconds(pid):
    """The CPU time the threads of a process now running have used so far, in seconds: the
    scheduler's nanoseconds (/proc's schedstat), where the clock ticks of stat would count
    a process that takes 1 % of a core in steps of a tenth of its time."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended between the listing and the read
    return total / 1e9
