#!/usr/bin/env python3
"""A minimal joint stream client: prints COUNT frames, one line of 42 values each, flushed as
each frame comes.

usage: joint_stream.py HOST PORT COUNT [TIMEOUT]

TIMEOUT is how many seconds without a byte it waits before giving up (default 10). Python 3
with its standard library only. Exit status: 0 done, 1 the connection failed, went silent, or
a frame was cut short or malformed (said on standard error), 2 bad arguments.
"""
import re
import socket
import sys

SLOT_SIZE = 8
FRAME_SIZE = 42 * SLOT_SIZE  # 14 joints, x y z each
JOINTS = ("head", "torso", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow",
          "left_hand", "right_hand", "left_hip", "right_hip", "left_knee", "right_knee",
          "left_foot", "right_foot")
USAGE = ("usage: joint_stream HOST PORT COUNT [TIMEOUT] (PORT 1 to 65535, COUNT 1 to 1000000000, "
         "TIMEOUT 0.001 to 86400 seconds, default 10)")

# A slot's text is what printf's "%.3f," makes of the value, cut to 7 characters. Whole, it
# ends with its comma; cut, it is exactly 7 characters of a longer number ("100.000",
# "1000000"). [0-9] and fullmatch, not \d and $: those also take other digits and a final
# newline. A NaN may come as "-nan,", as C's printf writes one with its sign bit set.
WHOLE = re.compile(rb"(-?(0|[1-9][0-9]*)\.[0-9]{3}|-?inf|-?nan),")
CUT = re.compile(rb"-?[1-9][0-9]*(\.[0-9]{0,3})?")


class StreamError(Exception):
    """What the server sent breaks the stream's rules; the message says how."""


def read_frame(sock, number, timeout):
    """One frame's 336 bytes: TCP hands them over in whatever pieces it likes."""
    frame = bytearray()
    reason = ""
    while len(frame) < FRAME_SIZE:
        try:
            piece = sock.recv(FRAME_SIZE - len(frame))
        except socket.timeout:  # no byte within the socket's timeout
            raise StreamError(f"no data for {timeout} s in frame {number} after {len(frame)} of "
                              f"its {FRAME_SIZE} bytes") from None
        except OSError as error:  # a reset, say
            reason = ": " + (error.strerror or str(error))
            piece = b""
        if not piece:
            raise StreamError(f"frame {number} cut short after {len(frame)} of its "
                              f"{FRAME_SIZE} bytes{reason}")
        frame += piece
    return bytes(frame)


def slot_text(slot):
    """The value's text in an 8-byte slot, or None when the slot breaks the rules."""
    text, zero, fill = slot.partition(b"\0")
    if not zero or fill.strip(b"\0"):  # a slot is its text, then only zero bytes
        return None
    if WHOLE.fullmatch(text):
        return text[:-1].decode("ascii")
    if len(text) == SLOT_SIZE - 1 and CUT.fullmatch(text):
        return text.decode("ascii")
    return None


def frame_texts(frame, number):
    """The 42 texts of a frame, checked before any is shown: never half a frame."""
    texts = []
    for index in range(FRAME_SIZE // SLOT_SIZE):
        slot = frame[index * SLOT_SIZE:(index + 1) * SLOT_SIZE]
        text = slot_text(slot)
        if text is None:
            where = f"{JOINTS[index // 3]} {'xyz'[index % 3]}"
            raise StreamError(f"frame {number}, slot {index} ({where}) is malformed: {slot.hex()}")
        texts.append(text)
    return texts


def number_argument(text, highest):
    """A whole number from 1 to highest, or None. Digits only: int() alone would also take
    " 1", "+1", "1_000" and the digits of other scripts."""
    if not re.fullmatch(r"[0-9]{1,10}", text) or not 1 <= int(text) <= highest:
        return None
    return int(text)


def seconds_argument(text):
    """Seconds from 0.001 to 86400, digits with at most three decimals, or None."""
    if not re.fullmatch(r"[0-9]{1,5}(\.[0-9]{1,3})?", text) or not 0.001 <= float(text) <= 86400:
        return None
    return float(text)


def main(args):
    if len(args) not in (3, 4):
        return usage()
    host, port, count = args[0], number_argument(args[1], 65535), number_argument(args[2], 10**9)
    timeout = args[3] if len(args) == 4 else "10"
    if port is None or count is None or seconds_argument(timeout) is None:
        return usage()
    try:
        # The timeout holds for the connect and for every read after it.
        sock = socket.create_connection((host, port), timeout=seconds_argument(timeout))
    except OSError as error:
        print(f"joint_stream: cannot connect to {host}:{port}: {error.strerror or error}",
              file=sys.stderr)
        return 1
    with sock:
        try:
            for number in range(1, count + 1):
                if number > 1:
                    try:
                        sock.sendall(b"n")  # any byte asks for one more frame
                    except OSError:
                        pass  # the connection is gone: the read below says so
                # Flushed, so that whoever reads the output sees each frame as it comes.
                print(" ".join(frame_texts(read_frame(sock, number, timeout), number)), flush=True)
        except StreamError as error:
            print(f"joint_stream: {error}", file=sys.stderr)
            return 1
    return 0


def usage():
    print(USAGE, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
