#!/usr/bin/env python3
"""A plain Python conversion of a BVH file into a joint stream recording: what
`joint_convert IN.bvh -o OUT.jrec --scale X` does, written as anyone would write it in
Python with its standard library alone, a line at a time. bench/convert_bench.py times the
converter against it on the same file, and holds the two outputs to the same bytes.

    convert_reference.py IN.bvh OUT.jrec [--scale X]

The joints are found by docs/motions.md's rules (the first name of each list found, compared
without case or namespace; the torso the middle of the spine; the head halfway to the end of
its bone); every joint is placed by forward kinematics in the order of the file, in the
converter's arithmetic, so that each value rounds to the same float.
"""

import argparse
import math
import struct
from fractions import Fraction

JOINTS = ["head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot"]
ALIASES = {
    "head": ["Head", "Bip01 Head"],
    "left_shoulder": ["LeftArm", "LeftUpArm", "LeftUpperArm", "lShldr", "Bip01 L UpperArm"],
    "right_shoulder": ["RightArm", "RightUpArm", "RightUpperArm", "rShldr", "Bip01 R UpperArm"],
    "left_elbow": ["LeftForeArm", "LeftLowArm", "LeftLowerArm", "LeftElbow", "Bip01 L Forearm"],
    "right_elbow": ["RightForeArm", "RightLowArm", "RightLowerArm", "RightElbow",
                    "Bip01 R Forearm"],
    "left_hand": ["LeftHand", "LeftWrist", "lHand", "Bip01 L Hand"],
    "right_hand": ["RightHand", "RightWrist", "rHand", "Bip01 R Hand"],
    "left_hip": ["LeftUpLeg", "LeftUpperLeg", "LeftThigh", "LeftHip", "lThigh", "Bip01 L Thigh"],
    "right_hip": ["RightUpLeg", "RightUpperLeg", "RightThigh", "RightHip", "rThigh",
                  "Bip01 R Thigh"],
    "left_knee": ["LeftLeg", "LeftLowLeg", "LeftLowerLeg", "LeftKnee", "LeftShin", "lShin",
                  "Bip01 L Calf"],
    "right_knee": ["RightLeg", "RightLowLeg", "RightLowerLeg", "RightKnee", "RightShin", "rShin",
                   "Bip01 R Calf"],
    "left_foot": ["LeftFoot", "LeftAnkle", "lFoot", "Bip01 L Foot"],
    "right_foot": ["RightFoot", "RightAnkle", "rFoot", "Bip01 R Foot"],
}
AXES = {"Xposition": 0, "Yposition": 1, "Zposition": 2,
        "Xrotation": 3, "Yrotation": 4, "Zrotation": 5}
IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def read_skeleton(lines):
    """The joints of the HIERARCHY, each [name, parent, offset, channels], End Sites named
    None, and the Frame Time's text; lines then stands at the first frame."""
    joints = []
    open_joints = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] in ("ROOT", "JOINT"):
            joints.append([line.split(None, 1)[1].strip(),
                           open_joints[-1] if open_joints else -1, None, []])
        elif words[0] == "End":
            joints.append([None, open_joints[-1], None, []])
        elif words[0] == "{":
            open_joints.append(len(joints) - 1)
        elif words[0] == "}":
            open_joints.pop()
        elif words[0] == "OFFSET":
            joints[open_joints[-1]][2] = [float(w) for w in words[1:4]]
        elif words[0] == "CHANNELS":
            joints[open_joints[-1]][3] = [AXES[w] for w in words[2:]]
        elif words[0] == "Frame" and words[1] == "Time:":
            return joints, words[2]
    raise ValueError("no Frame Time")


def plain(name):
    return name.rsplit(":", 1)[-1].lower()


def choose(joints):
    """For each stream joint, the two joints whose positions' middle it is."""
    by_name = {}
    for k, joint in enumerate(joints):
        if joint[0] is not None:
            by_name.setdefault(plain(joint[0]), k)
    chosen = {}
    for name, aliases in ALIASES.items():
        chosen[name] = next(by_name[plain(a)] for a in aliases if plain(a) in by_name)

    def above(a, k):
        while k >= 0 and k != a:
            k = joints[k][1]
        return k == a

    pelvis = joints[chosen["left_hip"]][1]
    while not above(pelvis, chosen["right_hip"]):
        pelvis = joints[pelvis][1]
    spine = []
    k = joints[chosen["head"]][1]
    while k != pelvis:
        if "neck" not in plain(joints[k][0]):
            spine.append(k)
        k = joints[k][1]
    chosen["torso"] = spine[len(spine) // 2]
    children = [k for k, joint in enumerate(joints) if joint[1] == chosen["head"]]
    ends = [k for k in children if joints[k][0] is None]
    head_end = ends[0] if ends else children[0] if children else chosen["head"]
    return [(chosen[j], head_end if j == "head" else chosen[j]) for j in JOINTS]


def product(a, b):
    return [[a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] for c in range(3)]
            for r in range(3)]


def rotation(axis, degrees):
    radians = degrees * 3.14159265358979323846 / 180
    c = math.cos(radians)
    s = math.sin(radians)
    m = [row[:] for row in IDENTITY]
    i = (axis + 1) % 3
    j = (axis + 2) % 3
    m[i][i] = c
    m[i][j] = -s
    m[j][i] = s
    m[j][j] = c
    return m


def slot(value):
    """The 8 bytes of a value's slot: its float's "%.3f," text, cut to 7 characters."""
    single = struct.unpack("<f", struct.pack("<f", value))[0]
    return ("%.3f," % single)[:7].encode().ljust(8, b"\0")


def convert(source, target, scale):
    with open(source) as lines, open(target, "wb") as out:
        joints, frame_time = read_skeleton(lines)
        pairs = choose(joints)
        femtoseconds = math.floor(Fraction(frame_time) * 10 ** 15 + Fraction(1, 2))
        out.write(b"JOINTREC" + struct.pack("<II", 1, 336))
        n = 0
        for line in lines:
            values = [float(word) for word in line.split()]
            if not values:
                continue
            positions = []
            turns = []
            at = 0
            for name, parent, offset, channels in joints:
                local = list(offset)
                turn = IDENTITY
                for channel in channels:
                    if channel < 3:
                        local[channel] += values[at]
                    else:
                        turn = product(turn, rotation(channel - 3, values[at]))
                    at += 1
                if parent < 0:
                    positions.append(local)
                    turns.append(turn)
                else:
                    m = turns[parent]
                    moved = [m[r][0] * local[0] + m[r][1] * local[1] + m[r][2] * local[2]
                             for r in range(3)]
                    p = positions[parent]
                    positions.append([p[0] + moved[0], p[1] + moved[1], p[2] + moved[2]])
                    turns.append(product(m, turn))
            frame = []
            for a, b in pairs:
                p = [(positions[a][i] + positions[b][i]) / 2 for i in range(3)]
                frame.append(slot(-1.0 * p[0] * scale + 0.0))
                frame.append(slot(p[1] * scale + 0.0))
                frame.append(slot(-1.0 * p[2] * scale + 2.0))
            whole, part = divmod(n * femtoseconds, 10 ** 9)
            out.write(struct.pack("<Q", whole + (part >= 5 * 10 ** 8)) + b"".join(frame))
            n += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    convert(args.source, args.target, args.scale)


if __name__ == "__main__":
    main()
