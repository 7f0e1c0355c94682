"""Makes the README's picture of joint_view from a real run: joint_player --motion MOTION,
joint_view reading it, headless Chromium showing the page, a screenshot of the window.

  view_screenshot.py --view JOINT_VIEW --player JOINT_PLAYER [--motion NAME] OUTPUT.png
"""

import argparse
import io
import sys

from PIL import Image

import page_harness as harness


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--view", required=True)
    parser.add_argument("--player", required=True)
    parser.add_argument("--motion", default="walk")
    parser.add_argument("--frames", type=int, default=150, help="shown once it is past this frame")
    parser.add_argument("output")
    args = parser.parse_args()
    player, port = harness.start_player(args.player, ["--motion", args.motion,
                                                      "--corrupt-every", "500"])
    try:
        view, url = harness.start_view(args.view, ["127.0.0.1", str(port)])
        try:
            browser = harness.Browser(1280, 720)
            try:
                browser.driver.get(url)
                # Once the figures have a second of frames behind them.
                shown = harness.eventually(
                    lambda: (page := harness.read_page(browser))["fps"].isdigit()
                    and int(page["frame"]) >= args.frames, harness.START_LIMIT)
                if not shown:
                    sys.exit("view_screenshot: the page showed no frame")
                png = browser.driver.get_screenshot_as_png()
            finally:
                browser.close()
        finally:
            view.close()
    finally:
        player.close()
    # A palette of the few colours the page has keeps the file small.
    image = Image.open(io.BytesIO(png)).convert("RGB")
    image.quantize(colors=64, method=Image.Quantize.MEDIANCUT).save(args.output, optimize=True)


if __name__ == "__main__":
    main()
