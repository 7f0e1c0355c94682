"""joint_view's figures, side by side in one run: the frames a second one page in headless
Chromium keeps up with as joint_player pushes faster and faster, joint_view's CPU while
one page watches a pushed stream, against joint_view with no page and joint_client reading
the same stream, and how long a new page waits while other connections hold the view.

  view_bench.py --view JOINT_VIEW --player JOINT_PLAYER --client JOINT_CLIENT
                [--seconds S] [--rates HZ,HZ,...] [--cpu-rate HZ] [--wait-limit S]
                [--only keep-up|cpu|wait]
"""

import argparse
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "view"))
import page_harness as harness  # noqa: E402  (found through the path above)


def frames_and_skipped(browser):
    page = harness.read_page(browser)
    return int(page["frame"]), int(page["skipped"])


def keep_up(args, rate):
    """At rate pushed frames a second: the frames a second joint_view read, and those that
    reached the page, over args.seconds."""
    player, port = harness.start_player(args.player, ["--motion", "circle", "--push", str(rate)])
    try:
        view, url = harness.start_view(args.view, ["--push", "127.0.0.1", str(port)])
        try:
            browser = harness.Browser()
            try:
                browser.driver.get(url)
                harness.eventually(lambda: harness.read_page(browser)["skipped"].isdigit(),
                                   harness.START_LIMIT)
                time.sleep(1.0)
                frame0, skipped0 = frames_and_skipped(browser)
                start = time.monotonic()
                time.sleep(args.seconds)
                frame1, skipped1 = frames_and_skipped(browser)
                elapsed = time.monotonic() - start
            finally:
                browser.close()
        finally:
            view.close()
    finally:
        player.close()
    read = frame1 - frame0
    shown = read - (skipped1 - skipped0)
    return read / elapsed, shown / elapsed


def cpu_of(pid, seconds):
    """The share of one core that process pid took over seconds, in percent."""
    before = harness.cpu_seconds(pid)
    start = time.monotonic()
    time.sleep(seconds)
    return 100 * (harness.cpu_seconds(pid) - before) / (time.monotonic() - start)


def cpu_figures(args):
    """joint_view's CPU with one page and with none, and joint_client's, at args.cpu_rate."""
    figures = {}
    player, port = harness.start_player(args.player,
                                        ["--motion", "circle", "--push", str(args.cpu_rate)])
    try:
        for pages in (1, 0):
            view, url = harness.start_view(args.view, ["--push", "127.0.0.1", str(port)])
            try:
                browser = None
                if pages:
                    browser = harness.Browser()
                    browser.driver.get(url)
                    harness.eventually(lambda: harness.read_page(browser)["frame"].isdigit(),
                                       harness.START_LIMIT)
                time.sleep(1.0)
                figures[f"joint_view, {pages} page{'' if pages == 1 else 's'}"] = cpu_of(
                    view.process.pid, args.seconds)
                if browser:
                    browser.close()
            finally:
                view.close()
        count = int(args.cpu_rate * (args.seconds + 5))
        with open(os.devnull, "wb") as nowhere:
            client = subprocess.Popen([args.client, "--push", "--json", "--count", str(count),
                                       "127.0.0.1", str(port)], stdout=nowhere)
            time.sleep(1.0)
            figures["joint_client --push --json"] = cpu_of(client.pid, args.seconds)
            client.terminate()
            client.wait()
    finally:
        player.close()
    return figures


def hold(port, kind, count, stop):
    """count connections to the view at port that hold it as kind says: "events", readers of
    the event stream that read all it sends; "slow", requests whose headers never end, a
    header line sent on each every 5 s. The sockets, ended when stop is set."""
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    held = []

    def drain(s):
        try:
            while not stop.is_set() and s.recv(65536):
                pass
        except OSError:
            pass

    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        if kind == "events":
            s.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
            threading.Thread(target=drain, args=(s,), daemon=True).start()
        else:
            s.sendall(b"GET / HTTP/1.1\r\n" + host)
        held.append(s)

    def trickle():
        line = 0
        while not stop.wait(5):
            for s in held:
                try:
                    s.sendall(b"X-%d: y\r\n" % line)
                except OSError:
                    pass
            line += 1
    if kind == "slow":
        threading.Thread(target=trickle, daemon=True).start()
    return held


def page_wait(port, limit):
    """Seconds until GET / at port gets its page, tried every 0.1 s as a person reloads a page
    that failed; None if not within limit."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                          "Connection: close\r\n\r\n".encode())
                if s.recv(100).startswith(b"HTTP/1.1 200"):
                    return time.monotonic() - start
        except OSError:
            pass
        time.sleep(0.1)
    return None


def wait_figures(args):
    """A new page's wait while event streams or slow requests hold the view, which reads
    joint_player --push 30: 32 and 64 of them (all the view once took), and 256 streams and
    512 slow requests (all it takes now)."""
    figures = []
    player, port = harness.start_player(args.player, ["--motion", "circle", "--push", "30"])
    try:
        for kind, count in (("events", 32), ("slow", 32), ("slow", 64), ("events", 256),
                            ("slow", 512)):
            view, url = harness.start_view(args.view, ["--push", "127.0.0.1", str(port)])
            stop = threading.Event()
            held = []
            try:
                view_port = int(url.rstrip("/").rsplit(":", 1)[1])
                held = hold(view_port, kind, count, stop)
                time.sleep(0.5)
                figures.append((f"{count} {kind}", page_wait(view_port, args.wait_limit)))
            finally:
                stop.set()
                for s in held:
                    s.close()
                view.close()
    finally:
        player.close()
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--view", required=True)
    parser.add_argument("--player", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rates", default="60,120,240,480,960,1920")
    parser.add_argument("--cpu-rate", type=float, default=120)
    parser.add_argument("--wait-limit", type=float, default=30)
    parser.add_argument("--only", choices=["keep-up", "cpu", "wait"])
    args = parser.parse_args()

    if args.only in (None, "keep-up"):
        print(f"frames a second, one page, {args.seconds:g} s each")
        print(f"{'pushed':>8} {'read':>8} {'shown':>8} {'shown/read':>10}")
        for rate in [float(r) for r in args.rates.split(",")]:
            read, shown = keep_up(args, rate)
            print(f"{rate:8g} {read:8.1f} {shown:8.1f} {shown / read:10.3f}")
    if args.only in (None, "cpu"):
        print(f"\nCPU, share of one core, {args.cpu_rate:g} frames a second pushed, "
              f"{args.seconds:g} s each")
        figures = cpu_figures(args)
        base = figures["joint_client --push --json"]
        for name, percent in figures.items():
            ratio = f"{percent / base:.2f}" if base > 0 else "-"
            print(f"{name:30} {percent:6.2f} %   {ratio} x joint_client's")
    if args.only in (None, "wait"):
        print("\na new page's wait while connections hold the view, GET / tried every 0.1 s")
        for held, wait in wait_figures(args):
            shown = f"{wait:.2f} s" if wait is not None else f"not served in {args.wait_limit:g} s"
            print(f"{held:12} {shown}")


if __name__ == "__main__":
    main()
