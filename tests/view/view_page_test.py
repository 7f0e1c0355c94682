"""joint_view's page in headless Chromium, against joint_player --motion circle: the table
holds the stream's values for the frame it shows, the drawing is not empty and turns when
dragged, pause freezes the view while the stream is still read, a damaged slot shows marked
with its bytes, and the end of the stream shows joint_client's words for it.

  view_page_test.py --view JOINT_VIEW --player JOINT_PLAYER [unittest's options]
"""

import argparse
import io
import re
import socket
import sys
import time
import unittest

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import page_harness as harness

PROGRAMS = {}

# The colours the page draws joints in: left, right, and head and torso.
JOINT_COLOURS = [(0x5A, 0xA9, 0xFF), (0xFF, 0x9F, 0x43), (0xF1, 0xF3, 0xF7)]


def joint_pixels(png):
    """How many pixels of a screenshot have each joint colour, within a little of it."""
    image = Image.open(io.BytesIO(png)).convert("RGB")
    counts = [0, 0, 0]
    for pixel in image.getdata():
        for i, colour in enumerate(JOINT_COLOURS):
            if all(abs(a - b) <= 6 for a, b in zip(pixel, colour)):
                counts[i] += 1
    return counts


class PageCase(unittest.TestCase):
    """One player, one viewer and one browser for each case, all ended whatever happens."""

    player_args = ["--motion", "circle"]
    view_args = []

    def setUp(self):
        self.player, port = harness.start_player(PROGRAMS["player"], self.player_args)
        self.addCleanup(self.player.close)
        self.view, self.url = harness.start_view(
            PROGRAMS["view"], self.view_args + ["127.0.0.1", str(port)])
        self.addCleanup(self.view.close)
        self.browser = harness.Browser()
        self.addCleanup(self.browser.close)
        self.browser.driver.get(self.url)

    def page(self):
        return harness.read_page(self.browser)

    def frame_at_least(self, number):
        """The page once it shows frame number or a later one."""
        def shown():
            page = self.page()
            return page if page["frame"].isdigit() and int(page["frame"]) >= number else None
        page = harness.eventually(shown)
        self.assertIsNotNone(page, "the page showed no frame: " + str(self.page()))
        return page

    def click_pause(self):
        self.browser.driver.find_element(By.ID, "pause").click()

    def canvas_png(self):
        return self.browser.driver.find_element(By.ID, "canvas").screenshot_as_png

    def assert_no_console_errors(self):
        # A browser asks for /favicon.ico on its own, and is told 404.
        errors = [entry for entry in self.browser.driver.get_log("browser")
                  if entry["level"] == "SEVERE" and "favicon.ico" not in entry["message"]]
        self.assertEqual(errors, [])


class TheStream(PageCase):
    def test_the_table_holds_the_streams_values_for_the_frame_it_shows(self):
        self.frame_at_least(5)
        for _ in range(3):
            page = self.page()
            n = int(page["frame"])
            self.assertEqual(page["texts"], harness.circle_texts(n - 1), f"frame {n}")
            self.assertEqual(page["marks"], [""] * 42)
            self.assertEqual(page["damaged"], "0")
            self.assertEqual(page["connection"], "1")
            time.sleep(0.3)
        # The figures: joint_view asks for 60 frames a second, and the page gets them.
        page = harness.eventually(
            lambda: (page := self.page())["fps"].isdigit() and int(page["fps"]) > 10 and page)
        self.assertTrue(page, "no frames a second shown")
        self.assertRegex(page["state"], r"^reading 127\.0\.0\.1:[0-9]+, 60 frames a second")
        self.assertIsNone(page["words"])
        self.assert_no_console_errors()

    def test_the_drawing_shows_the_joints_and_turns_when_dragged(self):
        self.frame_at_least(2)
        self.click_pause()  # the same frame in both pictures, only the turn between them
        before = self.canvas_png()
        left, right, middle = joint_pixels(before)
        # Six joints a side and two in the middle, each a disc of a few pixels' radius.
        self.assertGreater(left, 6 * 20, "left joints drawn")
        self.assertGreater(right, 6 * 20, "right joints drawn")
        self.assertGreater(middle, 2 * 20, "head and torso drawn")
        canvas = self.browser.driver.find_element(By.ID, "canvas")
        ActionChains(self.browser.driver).move_to_element(canvas).click_and_hold() \
            .move_by_offset(150, 60).release().perform()
        after = harness.eventually(lambda: (png := self.canvas_png()) != before and png)
        self.assertTrue(after, "dragging did not turn the view")
        self.assertGreater(sum(joint_pixels(after)), 14 * 20)

    def test_pause_freezes_the_view_while_the_stream_is_read(self):
        self.frame_at_least(3)
        self.click_pause()
        frozen = self.page()
        self.assertEqual(frozen["pause"], "Resume")
        png = self.canvas_png()
        time.sleep(1.0)
        later = self.page()
        self.assertEqual(later["frame"], frozen["frame"])
        self.assertEqual(later["texts"], frozen["texts"])
        self.assertEqual(self.canvas_png(), png)
        # joint_view kept reading: the stream has moved on, and the page says how far.
        stream_frame = int(later["paused"].split("frame ")[1].split(" ")[0])
        self.assertGreater(stream_frame, int(frozen["frame"]) + 10)
        self.click_pause()
        resumed = self.frame_at_least(stream_frame)
        self.assertEqual(resumed["pause"], "Pause")
        self.assertIsNone(resumed["paused"])
        self.assertEqual(resumed["texts"], harness.circle_texts(int(resumed["frame"]) - 1))


class TheEmptyScene(PageCase):
    """Before the first frame the scene is empty: the drawing check above can fail."""

    player_args = ["--stall-after", "0"]

    def test_no_frame_draws_no_joint(self):
        harness.eventually(lambda: "reading" in self.page()["state"])
        self.assertEqual(joint_pixels(self.canvas_png()), [0, 0, 0])
        self.assertEqual(self.page()["frame"], "\u2013")


class ADamagedSlot(PageCase):
    player_args = ["--motion", "circle", "--corrupt-every", "1"]

    def test_shows_marked_with_its_bytes(self):
        # Every frame has one slot damaged, the next one each time: frame n's is slot n - 1
        # (mod 42), whose first byte became 'x'.
        self.frame_at_least(3)
        self.click_pause()
        page = self.page()
        n = int(page["frame"])
        slot = (n - 1) % 42
        expected = harness.circle_texts(n - 1)
        marks = [""] * 42
        marks[slot] = "bad"
        self.assertEqual(page["marks"], marks, f"frame {n}")
        damaged_text = "x" + expected[slot][1:] + ","
        damaged_text += "\\0" * (8 - len(damaged_text))
        expected[slot] = damaged_text
        self.assertEqual(page["texts"], expected)
        self.assertEqual(page["damaged"], "1")


class TheEnd(PageCase):
    player_args = ["--motion", "circle", "--limit-bytes", "500"]

    def test_shows_joint_clients_words(self):
        # The README gives joint_client's words for --limit-bytes 500. A page that opens
        # after the end gets the words and the last frame at once, and shows the frame when
        # the browser next paints.
        page = harness.eventually(
            lambda: (page := self.page())["words"] and page["frame"].isdigit() and page)
        self.assertTrue(page, "no end and frame shown: " + str(self.page()))
        self.assertEqual(page["words"], "the connection ended in frame 2 after 164 of 336 bytes")
        self.assertRegex(page["state"], r"^the stream from 127\.0\.0\.1:[0-9]+ has ended$")
        self.assertEqual(page["frame"], "1")
        self.assertEqual(page["texts"], harness.circle_texts(0))


class AReconnect(PageCase):
    player_args = ["--motion", "circle", "--limit-bytes", "3360"]
    view_args = ["--reconnect", "0.5"]

    def test_reads_again_and_says_so_meanwhile(self):
        ended = harness.eventually(lambda: (page := self.page())["words"] and page)
        self.assertTrue(ended, "no end shown")
        self.assertEqual(ended["words"], "the connection ended in frame 11 after 0 of 336 bytes")
        self.assertRegex(ended["state"], r"has ended, trying again every 0\.5 s$")
        again = harness.eventually(
            lambda: (page := self.page())["connection"].isdigit() and
            int(page["connection"]) >= 2 and page)
        self.assertTrue(again, "no second connection shown: " + str(self.page()))
        self.assertEqual(again["texts"], harness.circle_texts(int(again["frame"]) - 1))


class AFullView(PageCase):
    def event_stream(self, port):
        """An event stream of a reader that is no page: its socket, and the first bytes
        that came on it."""
        reader = socket.create_connection(("127.0.0.1", port), timeout=harness.READ_LIMIT)
        self.addCleanup(reader.close)
        reader.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        return reader, reader.recv(65536)

    def test_a_page_past_the_cap_says_why_and_comes_back_by_itself(self):
        self.frame_at_least(1)
        port = int(re.search(r":([0-9]+)/$", self.url).group(1))
        readers = []
        for _ in range(512):  # until joint_view says it is full: the page's own is one
            reader, first = self.event_stream(port)
            if b"event: full" in first:
                reader.close()
                break
            readers.append(reader)
        self.assertEqual(len(readers), 255)
        self.browser.driver.switch_to.new_window("tab")
        self.browser.driver.get(self.url)
        full = harness.eventually(lambda: "already serves" in (page := self.page())["state"] and page)
        self.assertTrue(full, "the second page did not say why: " + str(self.page()))
        self.assertEqual(full["state"],
                         "joint_view already serves 256 pages, as many as it can; trying again "
                         "every 5 s")
        for reader in readers:
            reader.close()
        # The browser tries again 5 s later, by itself.
        back = harness.eventually(lambda: (page := self.page())["state"].startswith("reading") and
                                  page, 4 * harness.READ_LIMIT)
        self.assertTrue(back, "the second page did not come back: " + str(self.page()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--view", required=True)
    parser.add_argument("--player", required=True)
    args, rest = parser.parse_known_args()
    PROGRAMS.update(view=args.view, player=args.player)
    harness.skip_without_sandbox()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
