"""joint_view's figures, side by side in one run: the frames a second one page in headless
Chromium keeps up with as joint_player pushes faster and faster, and joint_view's CPU while
one page watches a pushed stream, against joint_view with no page and joint_client reading
the same stream.

  view_bench.py --view JOINT_VIEW --player JOINT_PLAYER --client JOINT_CLIENT
                [--seconds S] [--rates HZ,HZ,...] [--cpu-rate HZ]
"""

import argparse
import os
import subprocess
import sys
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--view", required=True)
    parser.add_argument("--player", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rates", default="60,120,240,480,960,1920")
    parser.add_argument("--cpu-rate", type=float, default=120)
    args = parser.parse_args()

    print(f"frames a second, one page, {args.seconds:g} s each")
    print(f"{'pushed':>8} {'read':>8} {'shown':>8} {'shown/read':>10}")
    for rate in [float(r) for r in args.rates.split(",")]:
        read, shown = keep_up(args, rate)
        print(f"{rate:8g} {read:8.1f} {shown:8.1f} {shown / read:10.3f}")
    print(f"\nCPU, share of one core, {args.cpu_rate:g} frames a second pushed, "
          f"{args.seconds:g} s each")
    figures = cpu_figures(args)
    base = figures["joint_client --push --json"]
    for name, percent in figures.items():
        ratio = f"{percent / base:.2f}" if base > 0 else "-"
        print(f"{name:30} {percent:6.2f} %   {ratio} x joint_client's")


if __name__ == "__main__":
    main()
