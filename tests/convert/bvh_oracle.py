#!/usr/bin/python3
"""joint_convert's forward kinematics against an implementation of its own: scipy's rotations.

    bvh_oracle.py FIXTURE CONVERT_COMMAND...

Reads the BVH fixture with a parser of its own, places every joint of every frame with
scipy.spatial.transform.Rotation (each joint's rotation channels as intrinsic turns in the
order its CHANNELS list them, the way BVH means them), picks the stream's 14 joints as
docs/motions.md and joint_convert --help name them, and holds every value of the recording
that CONVERT_COMMAND makes of the fixture to them, to the thousandth (within half of one, as
the slots round), and every time to n times the Frame Time, exactly as written, to the
nearest microsecond, halves up. Twice: with the default placement, and
turned off, at another origin, with a joint mapped by hand. Run by Debian's own
/usr/bin/python3, which python3-scipy serves.
"""
import fractions
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy
from scipy.spatial.transform import Rotation

JOINTS = ["head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot"]
# The fixture's joints for the stream's, by the aliases' meanings: the shoulder the top of the
# upper arm, the hip the top of the thigh; the torso the middle of Spine, Spine1 and Spine2.
CHOSEN = {"torso": "Spine1", "left_shoulder": "LeftArm", "right_shoulder": "RightArm",
          "left_elbow": "LeftForeArm", "right_elbow": "RightForeArm", "left_hand": "LeftHand",
          "right_hand": "RightHand", "left_hip": "LeftUpLeg", "right_hip": "RightUpLeg",
          "left_knee": "LeftLeg", "right_knee": "RightLeg", "left_foot": "LeftFoot",
          "right_foot": "RightFoot"}
TOLERANCE = 0.0005 + 1e-6  # a slot's rounding, and a float's


def parse(path):
    """The fixture's joints (name, parent, offset, channels) and its frames and frame time."""
    with open(path, encoding="ascii") as source:
        words = source.read().split()
    joints, at = [], 0

    def joint(name, parent):
        nonlocal at
        index = len(joints)
        assert words[at] == "{" and words[at + 1] == "OFFSET"
        offset = numpy.array([float(w) for w in words[at + 2:at + 5]])
        at += 5
        channels = []
        if name is not None:
            assert words[at] == "CHANNELS"
            count = int(words[at + 1])
            channels = words[at + 2:at + 2 + count]
            at += 2 + count
        joints.append({"name": name, "parent": parent, "offset": offset, "channels": channels})
        while words[at] != "}":
            if words[at] == "JOINT":
                at += 2
                joint(words[at - 1], index)
            else:
                assert words[at:at + 2] == ["End", "Site"]
                at += 2
                joint(None, index)
        at += 1

    assert words[:2] == ["HIERARCHY", "ROOT"]
    at = 3
    joint(words[2], -1)
    assert words[at:at + 2] == ["MOTION", "Frames:"]
    count = int(words[at + 2])
    assert words[at + 3:at + 5] == ["Frame", "Time:"]
    frame_time = fractions.Fraction(words[at + 5])  # exactly as written
    values = [float(w) for w in words[at + 6:]]
    width = sum(len(j["channels"]) for j in joints)
    assert len(values) == count * width
    frames = [values[i * width:(i + 1) * width] for i in range(count)]
    return joints, frames, frame_time


def positions(joints, frame):
    """Every joint's place in one frame, in the file's units and axes."""
    places, turns, at = [], [], 0
    for j in joints:
        local = j["offset"].copy()
        axes, angles = "", []
        for channel in j["channels"]:
            value = frame[at]
            at += 1
            if channel.endswith("position"):
                local["XYZ".index(channel[0])] += value
            else:
                axes += channel[0]
                angles.append(value)
        turn = Rotation.from_euler(axes, angles, degrees=True) if axes else Rotation.identity()
        if j["parent"] < 0:
            places.append(local)
            turns.append(turn)
        else:
            places.append(places[j["parent"]] + turns[j["parent"]].apply(local))
            turns.append(turns[j["parent"]] * turn)
    return places


def expected(joints, frames, chosen, scale, turn, origin):
    """The 14 joints of every frame, in metres, placed as joint_convert places them."""
    index = {j["name"]: i for i, j in enumerate(joints) if j["name"] is not None}
    head = index["Head"]
    head_end = next(i for i, j in enumerate(joints) if j["parent"] == head and j["name"] is None)
    sign = numpy.array([-1.0, 1.0, -1.0]) if turn else numpy.ones(3)
    result = []
    for frame in frames:
        places = positions(joints, frame)
        row = []
        for name in JOINTS:
            p = (places[head] + places[head_end]) / 2 if name == "head" else places[index[chosen[name]]]
            row.append(sign * p * scale + numpy.array(origin))
        result.append(row)
    return result


def recording(path):
    """A recording's times and each frame's 42 values, from its bytes."""
    with open(path, "rb") as made:
        data = made.read()
    assert data[:16] == b"JOINTREC" + struct.pack("<II", 1, 336), "not a recording"
    times, frames = [], []
    for at in range(16, len(data), 344):
        times.append(struct.unpack_from("<Q", data, at)[0])
        frame = data[at + 8:at + 344]
        frames.append([float(frame[i:i + 8].split(b"\0")[0].rstrip(b","))
                       for i in range(0, 336, 8)])
    return times, frames


def check(command, fixture, options, chosen, scale, turn, origin):
    """The recording command makes against the oracle: the worst difference, or a failure."""
    joints, frames, frame_time = parse(fixture)
    want = expected(joints, frames, chosen, scale, turn, origin)
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "fixture.jrec")
        run = subprocess.run(command + [fixture, "-o", output] + options, capture_output=True,
                             text=True, timeout=120, check=False)
        if run.returncode != 0:
            sys.exit("bvh_oracle: %s failed: %s" % (" ".join(command), run.stderr))
        times, got = recording(output)
    if len(got) != len(frames):
        sys.exit("bvh_oracle: %d frames, where the fixture has %d" % (len(got), len(frames)))
    worst = 0.0
    for n, (time, values) in enumerate(zip(times, got)):
        # n times the Frame Time, to the nearest microsecond, halves up.
        due = math.floor(n * frame_time * 1000000 + fractions.Fraction(1, 2))
        if time != due:
            sys.exit("bvh_oracle: frame %d at %d us, not %d" % (n, time, due))
        for j, name in enumerate(JOINTS):
            for a, axis in enumerate("xyz"):
                difference = abs(values[3 * j + a] - want[n][j][a])
                worst = max(worst, difference)
                if difference > TOLERANCE:
                    sys.exit("bvh_oracle: %s: frame %d, %s %s is %.3f, where scipy's rotations "
                             "give %.6f" % (" ".join(options), n, name, axis, values[3 * j + a],
                                            want[n][j][a]))
    return len(frames), worst


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: bvh_oracle.py FIXTURE CONVERT_COMMAND...")
    fixture, command = argv[1], argv[2:]
    count, worst = check(command, fixture, ["--scale", "0.01"], CHOSEN, 0.01, True, (0, 0, 2))
    mapped = dict(CHOSEN, torso="Spine2")
    _, worst_own = check(command, fixture,
                         ["--scale", "0.01", "--no-turn", "--origin", "1,-0.5,0.25", "--map",
                          "torso=Spine2"], mapped, 0.01, False, (1, -0.5, 0.25))
    print("%d frames of 14 joints, twice: at most %.6f m from scipy's rotations"
          % (count, max(worst, worst_own)))


if __name__ == "__main__":
    main(sys.argv)
