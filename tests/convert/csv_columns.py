#!/usr/bin/python3
"""joint_convert's CSV as Python's csv module reads it, against the recording it came from.

    csv_columns.py SAMPLE.jrec CONVERT_COMMAND...

Makes a recording of the sample's frames with some slots spoilt in the ways a recording may
hold them, has CONVERT_COMMAND write it as CSV, and reads that back with csv.DictReader: the
columns must be time_us, head_x ... right_foot_z, and each row the recorded time and each
slot's text as joint_convert --help says, worked out here from the slot rules of
docs/protocol.md: the text without its comma where the rules allow the slot, else the slot's
bytes up to its last that is not zero, escaped as the programs show bytes.
"""
import csv
import os
import re
import struct
import subprocess
import sys
import tempfile

JOINTS = ["head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot"]
COLUMNS = ["time_us"] + ["%s_%s" % (joint, axis) for joint in JOINTS for axis in "xyz"]
# The slot rules: a text with its comma, or 7 characters of a longer number, then zero bytes.
WITH_COMMA = re.compile(rb"(-?(0|[1-9][0-9]*)\.[0-9]{3}|-?inf|-?nan),")
CUT = re.compile(rb"-?[1-9][0-9]*(\.[0-9]{0,3})?")
SPOILT = [b"x.101,\0\0", b'a"b\\\0c\0\0', b"\n\r\x01\xff,\0\0\0", b"12345678", b"\0" * 8,
          b"1.5,\0\0\0\0", b"-0.000,\0", b"99999.9\0", b"1000000\0", b"-nan,\0\0\0", b"0.1234,\0"]


def allowed(slot):
    """Whether the slot rules allow the 8 bytes, and its text if they do."""
    end = slot.find(b"\0")
    if end < 0 or slot[end:] != b"\0" * (8 - end):
        return None
    text = slot[:end]
    if WITH_COMMA.fullmatch(text):
        return text[:-1].decode()
    if len(text) == 7 and CUT.fullmatch(text):
        return text.decode()
    return None


def escaped(data):
    """Bytes as the programs' messages show them: \\0, \\n, \\xNN, \\" and \\\\."""
    out = ""
    for byte in data:
        if byte == 0:
            out += "\\0"
        elif byte == 10:
            out += "\\n"
        elif byte < 0x20 or byte >= 0x7F:
            out += "\\x%02x" % byte
        elif byte in (0x22, 0x5C):
            out += "\\" + chr(byte)
        else:
            out += chr(byte)
    return out


def field(slot):
    """What the CSV must hold for a slot, once the csv module has read it."""
    text = allowed(slot)
    if text is not None:
        return text
    # A double quote is doubled, as CSV has it, and the csv module undoes that.
    return escaped(slot.rstrip(b"\0")).replace('\\"', '"')


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: csv_columns.py SAMPLE.jrec CONVERT_COMMAND...")
    sample, command = argv[1], argv[2:]
    with open(sample, "rb") as source:
        data = bytearray(source.read())
    entries = (len(data) - 16) // 344
    for i, slot in enumerate(SPOILT):
        at = 16 + (i % entries) * 344 + 8 + (i * 5 % 42) * 8
        data[at:at + 8] = slot
    with tempfile.TemporaryDirectory() as folder:
        spoilt = os.path.join(folder, "spoilt.jrec")
        with open(spoilt, "wb") as out:
            out.write(bytes(data))
        table = os.path.join(folder, "spoilt.csv")
        run = subprocess.run(command + [spoilt, "-o", table], capture_output=True, text=True,
                             timeout=120, check=False)
        if run.returncode != 0:
            sys.exit("csv_columns: %s failed: %s" % (" ".join(command), run.stderr))
        with open(table, newline="", encoding="ascii") as rows:
            reader = csv.DictReader(rows)
            if reader.fieldnames != COLUMNS:
                sys.exit("csv_columns: the columns are %s" % reader.fieldnames)
            count = 0
            for n, row in enumerate(reader):
                at = 16 + n * 344
                if int(row["time_us"]) != struct.unpack_from("<Q", data, at)[0]:
                    sys.exit("csv_columns: row %d has time %s" % (n + 1, row["time_us"]))
                for s, name in enumerate(COLUMNS[1:]):
                    want = field(bytes(data[at + 8 + 8 * s:at + 16 + 8 * s]))
                    if row[name] != want:
                        sys.exit("csv_columns: row %d, %s is %r, not %r" % (n + 1, name, row[name],
                                                                           want))
                count += 1
    if count != entries:
        sys.exit("csv_columns: %d rows for %d frames" % (count, entries))
    print("%d rows of %d columns, as the csv module reads them" % (count, len(COLUMNS)))


if __name__ == "__main__":
    main(sys.argv)
