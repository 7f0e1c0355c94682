#!/usr/bin/env python3
"""joint_convert against a plain Python conversion of the same BVH file
(bench/convert_reference.py), side by side in one run: a BVH file of a 22-joint skeleton in
centimetres is made, then each round converts it into a recording with every converter
named and with the reference, in turn, and gives each one's wall time, megabytes of BVH a
second and peak resident memory; every output must be the same bytes as the first's.

    convert_bench.py [--frames N] [--rounds R] [--no-reference] CONVERT [CONVERT...]

Each CONVERT is a command (words split as a shell would: "wine joint_convert.exe"), run as
CONVERT IN.bvh -o OUT.jrec --scale 0.01. The last lines give the medians and the rounds'
ratios of the times: each other converter's to the first's, and the reference's to each
converter's.
"""

import argparse
import hashlib
import os
import random
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "convert_reference.py")
ROTATIONS = "Zrotation Xrotation Yrotation"


def skeleton():
    """The HIERARCHY of a Mixamo-like skeleton of 22 joints, and its count of channels."""
    lines = []
    channels = 0

    def joint(name, offset, children, depth, root=False):
        nonlocal channels
        pad = "  " * depth
        lines.append("%s%s %s\n%s{\n%s  OFFSET %s\n" % (pad, "ROOT" if root else "JOINT", name,
                                                          pad, pad, offset))
        if root:
            lines.append("%s  CHANNELS 6 Xposition Yposition Zposition %s\n" % (pad, ROTATIONS))
            channels += 6
        else:
            lines.append("%s  CHANNELS 3 %s\n" % (pad, ROTATIONS))
            channels += 3
        for child in children:
            joint(*child, depth + 1)
        if not children:
            lines.append("%s  End Site\n%s  {\n%s    OFFSET 0 5 0\n%s  }\n" % ((pad,) * 4))
        lines.append("%s}\n" % pad)

    def arm(side, x):
        return (side + "Shoulder", "%d 15 0" % x, [
            (side + "Arm", "%d 0 0" % (2 * x), [
                (side + "ForeArm", "%d 0 0" % (6 * x), [(side + "Hand", "%d 0 0" % (5 * x), [])])])])

    def leg(side, x):
        return (side + "UpLeg", "%d 0 0" % x, [
            (side + "Leg", "0 -45 0", [
                (side + "Foot", "0 -45 0", [(side + "ToeBase", "0 -5 10", [])])])])

    spine = ("Spine", "0 10 0", [("Spine1", "0 10 0", [("Spine2", "0 10 0", [
        ("Neck", "0 10 0", [("Head", "0 10 0", [])]), arm("Left", 5), arm("Right", -5)])])])
    lines.append("HIERARCHY\n")
    joint("Hips", "0 100 0", [spine, leg("Left", 10), leg("Right", -10)], 0, root=True)
    return "".join(lines), channels


def make_bvh(path, frames):
    """Writes a BVH file of frames frames at 30 a second, the values varied but fixed by the
    seed, and gives its size in bytes."""
    hierarchy, channels = skeleton()
    generator = random.Random(1433)
    pool = ["%.4f" % generator.uniform(-90, 90) for _ in range(channels * 7)]
    with open(path, "w") as out:
        out.write(hierarchy + "MOTION\nFrames: %d\nFrame Time: 0.0333333\n" % frames)
        for n in range(frames):
            start = (n * 13) % (channels * 6)
            out.write(" ".join(pool[start:start + channels]) + "\n")
    return os.path.getsize(path)


def high_water(pid):
    """The peak resident memory of the running process pid so far, in KiB (VmHWM); 0 once
    it has gone. Its ru_maxrss would start from this benchmark's own, which a child holds
    until its exec."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed(command):
    """Runs command; its wall time in seconds and its peak resident memory in MiB, read
    every few milliseconds while it runs."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while process.poll() is None:
        peak = max(peak, high_water(process.pid))
        time.sleep(0.002)
    seconds = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit("%s failed (status %d): %s" % (" ".join(command), process.returncode, error))
    return seconds, peak / 1024


def digest(path):
    """The SHA-256 of the file at path, read a mebibyte at a time."""
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            sha.update(chunk)
    return sha.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-reference", action="store_true",
                        help="time the converters alone (for a file too long for Python)")
    parser.add_argument("convert", nargs="+")
    args = parser.parse_args()

    programs = [(c, shlex.split(c)) for c in args.convert]
    with tempfile.TemporaryDirectory(prefix="convert_bench_") as folder:
        source = os.path.join(folder, "capture.bvh")
        size = make_bvh(source, args.frames)
        print("%d frames, %.1f MB of BVH" % (args.frames, size / 1e6))
        names = [name for name, _ in programs] + ([] if args.no_reference else ["reference"])
        times = {name: [] for name in names}
        peaks = {name: [] for name in names}
        for round_number in range(1, args.rounds + 1):
            expected = None
            for name in names:
                target = os.path.join(folder, "out.jrec")
                if name == "reference":
                    command = [sys.executable, REFERENCE, source, target, "--scale", "0.01"]
                else:
                    command = dict(programs)[name] + [source, "-o", target, "--scale", "0.01"]
                seconds, peak = timed(command)
                made = digest(target)
                os.remove(target)
                if expected is None:
                    expected = made
                elif made != expected:
                    sys.exit("%s made other bytes than %s" % (name, names[0]))
                times[name].append(seconds)
                peaks[name].append(peak)
                print("round %d  %-40s %8.3f s %8.1f MB/s %8.1f MiB" %
                      (round_number, name[-40:], seconds, size / 1e6 / seconds, peak))
        print("medians:")
        for name in names:
            seconds = statistics.median(times[name])
            print("  %-40s %8.3f s %8.1f MB/s %8.1f MiB" %
                  (name[-40:], seconds, size / 1e6 / seconds, statistics.median(peaks[name])))
        print("ratios of the times, the median of the rounds (their range):")
        pairs = [(name, names[0]) for name in names[1:] if name != "reference"]
        if not args.no_reference:
            pairs += [("reference", name) for name, _ in programs]
        for slower, faster in pairs:
            ratios = [s / f for s, f in zip(times[slower], times[faster])]
            print("  %s / %s: %.2f (%.2f to %.2f)" % (slower, faster, statistics.median(ratios),
                                                     min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
