#!/usr/bin/env python3
"""Makes the sample captures of samples/, as docs/motions.md lists them.

    tools/make_samples.py PLAYER CONVERT DIR            write them into DIR
    tools/make_samples.py --check PLAYER CONVERT DIR    exit 1, naming each, if any would differ
    tools/make_samples.py --check --converted-only - CONVERT DIR
                                                        the BVH sample alone, for another build

The motions' recordings hold the frames a real joint_player sends of each person's motion it
lists (--list-motions), one period, or a second of one that stands still, at the times of a
steady 30 frames a second; the BVH one is what CONVERT makes of the
project's own fixture, tests/convert/skeleton.bvh, in centimetres; walk.csv is CONVERT's
spreadsheet of walk.jrec. CONVERT may be a command of several words ("wine joint_convert.exe").
Standard library only.
"""
import os
import shlex
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_motions import people, raw_frames  # noqa: E402  (the folder is known only now)

SOURCES = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE = os.path.join(SOURCES, "tests", "convert", "skeleton.bvh")
SECOND = 30  # frames: a motion of one frame, standing still, is recorded for a second


def fail(message):
    sys.stderr.write("make_samples: " + message + "\n")
    sys.exit(1)


def recording(frames):
    """A recording's bytes: the header, then each frame behind its time at 30 frames a second."""
    data = b"JOINTREC" + struct.pack("<II", 1, 336)
    for n, frame in enumerate(frames):
        data += struct.pack("<Q", (n * 1000000 + 15) // 30) + frame
    return data


def converted(convert, source, name, *options):
    """What CONVERT makes of the file source, as the file name, given options."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, name)
        run = subprocess.run(convert + [source, "-o", output] + list(options),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=120, check=False)
        if run.returncode != 0:
            fail("%s said: %s" % (" ".join(convert), run.stderr.strip()))
        with open(output, "rb") as made:
            return made.read()


def samples(player, convert, converted_only):
    """Each sample's name and bytes."""
    made = {}
    if not converted_only:
        for motion, period in people(player):
            count = period if period > 1 else SECOND
            made[motion + ".jrec"] = recording(raw_frames(player, motion, count))
        with tempfile.TemporaryDirectory() as folder:
            walk = os.path.join(folder, "walk.jrec")
            with open(walk, "wb") as out:
                out.write(made["walk.jrec"])
            made["walk.csv"] = converted(convert, walk, "walk.csv")
    made["converted_bvh.jrec"] = converted(convert, FIXTURE, "converted_bvh.jrec", "--scale",
                                           "0.01")
    return made


def main(argv):
    args = argv[1:]
    check = "--check" in args
    converted_only = "--converted-only" in args
    args = [a for a in args if a not in ("--check", "--converted-only")]
    if len(args) != 3:
        fail("usage: make_samples.py [--check [--converted-only]] PLAYER CONVERT DIR")
    player, convert, folder = args[0], shlex.split(args[1]), args[2]
    differing = []
    for name, data in samples(player, convert, converted_only).items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, "rb") as existing:
                    same = existing.read() == data
            except OSError:
                same = False
            if not same:
                differing.append(path)
        else:
            with open(path, "wb") as new:
                new.write(data)
    if differing:
        fail("these would be made differently: %s (run tools/make_samples.py "
             "build/release/player/joint_player build/release/convert/joint_convert samples)"
             % ", ".join(differing))


if __name__ == "__main__":
    main(sys.argv)
