#!/usr/bin/env python3
"""Draws the pictures of docs/motions.md from the frames a real joint_player sends.

    tools/draw_motions.py PLAYER DIR           write DIR/NAME.svg for each person's motion
    tools/draw_motions.py --check PLAYER DIR   exit 1, naming the file, if any would differ

The motions are those that PLAYER --list-motions lists as a person's, with their periods.
Each picture shows frames spread over one period of the motion, each twice: from the front,
as the sensor sees the person (x to the left), and from the person's right side, the sensor
to the left. Bones are lines, joints dots, the person's left blue and right red. Standard
library only, so that it runs wherever the tests do.
"""
import os
import socket
import subprocess
import sys

FRAME = 336
JOINTS = ["head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot"]
BONES = [(0, 1), (1, 2), (1, 3), (2, 4), (3, 5), (4, 6), (5, 7), (1, 8), (1, 9), (8, 10),
         (9, 11), (10, 12), (11, 13)]
SCALE = 100  # pixels a metre
CELL = 170   # pixels across one figure
ROW = 215    # pixels down one row of figures
TOP = 34     # room for the title
LEFT_COLOUR, RIGHT_COLOUR, MIDDLE_COLOUR = "#2060c0", "#c03020", "#303030"


def fail(message):
    sys.stderr.write("draw_motions: " + message + "\n")
    sys.exit(1)


def people(player):
    """The name and period of each motion that PLAYER --list-motions lists as a person's."""
    try:
        run = subprocess.run([player, "--list-motions"], stdout=subprocess.PIPE, text=True,
                             timeout=60, check=False)
    except OSError as error:
        fail("cannot run %s: %s" % (player, error))
    if run.returncode != 0:
        fail("%s --list-motions ended with status %d" % (player, run.returncode))
    found = []
    for line in run.stdout.splitlines():
        fields = line.split()
        if len(fields) != 3 or not fields[1].isdigit() or fields[2] not in ("person", "points"):
            fail("%s --list-motions said %r, not a name, a period and a kind" % (player, line))
        if fields[2] == "person":
            found.append((fields[0], int(fields[1])))
    return found


def drawn(period):
    """The frames drawn of a motion: as many as six, spread evenly over its period, whole
    frames and at least five apart, so that neighbours differ."""
    count = max(c for c in range(1, 7) if period % c == 0 and (c == 1 or period // c >= 5))
    return [n * period // count for n in range(count)]


def raw_frames(player, motion, count):
    """The first count frames of joint_player --motion motion, 336 bytes each, as sent."""
    process = subprocess.Popen(
        [player, "--port", "0", "--bind", "127.0.0.1", "--quiet", "--motion", motion],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = process.stdout.readline()
        if not line.startswith("listening on "):
            fail("%s said %r, not where it listens" % (player, line))
        host, port = line.split()[-1].rsplit(":", 1)
        frames = []
        with socket.create_connection((host, int(port)), timeout=10) as connection:
            for n in range(count):
                if n > 0:
                    connection.sendall(b"r")  # one request byte, one more frame
                data = b""
                while len(data) < FRAME:
                    chunk = connection.recv(FRAME - len(data))
                    if not chunk:
                        fail("the player ended the connection in frame %d" % (n + 1))
                    data += chunk
                frames.append(data)
        return frames
    finally:
        process.terminate()
        process.wait(timeout=10)


def frames_of(player, motion, count):
    """The first count frames of joint_player --motion motion, as lists of 42 numbers."""
    return [[float(data[i:i + 8].split(b"\0")[0].rstrip(b",")) for i in range(0, FRAME, 8)]
            for data in raw_frames(player, motion, count)]


def number(value):
    """A pixel coordinate as the same text on every machine."""
    return "%.1f" % value


def figure(out, frame, view, left, base):
    """One pose: its bones, then its joints, into out."""
    def point(joint):
        x, y, z = frame[3 * joint:3 * joint + 3]
        across = -x if view == "front" else z - 2.0
        return left + CELL / 2 + across * SCALE, base - y * SCALE

    def colour(joint):
        name = JOINTS[joint]
        if name.startswith("left_"):
            return LEFT_COLOUR
        return RIGHT_COLOUR if name.startswith("right_") else MIDDLE_COLOUR

    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#b0b0b0"/>'
               % (left + 10, base, left + CELL - 10, base))
    for a, b in BONES:
        (xa, ya), (xb, yb) = point(a), point(b)
        out.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="2"/>'
                   % (number(xa), number(ya), number(xb), number(yb), colour(b)))
    for joint in range(len(JOINTS)):
        x, y = point(joint)
        radius = 7 if joint == 0 else 2.5
        out.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                   % (number(x), number(y), radius, colour(joint)))


def picture(motion, numbers, frames):
    """The SVG text of one motion's picture."""
    width = CELL * len(numbers) + 100
    height = TOP + 2 * ROW
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="8" y="20" font-size="15">joint_player --motion %s</text>' % motion]
    for row, (view, label) in enumerate([("front", "front"), ("side", "side")]):
        base = TOP + row * ROW + ROW - 20
        out.append('<text x="8" y="%d">%s</text>' % (base - ROW // 2, label))
        for i, n in enumerate(numbers):
            left = 100 + i * CELL
            figure(out, frames[n], view, left, base)
            if row == 1:
                out.append('<text x="%d" y="%d" text-anchor="middle">frame %d</text>'
                           % (left + CELL // 2, base + 15, n))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) != 2:
        fail("usage: draw_motions.py [--check] PLAYER DIR")
    player, folder = args
    differing = []
    for motion, period in people(player):
        numbers = drawn(period)
        svg = picture(motion, numbers, frames_of(player, motion, max(numbers) + 1))
        path = os.path.join(folder, motion + ".svg")
        if check:
            try:
                with open(path, encoding="utf-8") as existing:
                    same = existing.read() == svg
            except OSError:
                same = False
            if not same:
                differing.append(path)
        else:
            with open(path, "w", encoding="utf-8") as new:
                new.write(svg)
    if differing:
        fail("the script would draw these differently: %s (run tools/draw_motions.py "
             "build/release/player/joint_player docs/motions)" % ", ".join(differing))


if __name__ == "__main__":
    main(sys.argv)
