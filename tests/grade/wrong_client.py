#!/usr/bin/env python3
"""A joint stream client with one deliberate fault, for joint_grade's tests.

usage: wrong_client.py FAULT HOST PORT COUNT TIMEOUT

Without a fault (FAULT "none") it keeps the client's contract as the examples do; each fault
breaks one part of it, as clients in the field do:
  single-recv      takes whatever one recv brings as the whole frame
  prints-cut       prints what came of a frame cut short before it fails
  no-timeout       waits for data for ever
  nan-as-zero      prints 0 where a slot holds NaN
  zero-on-break    exits 0 when the stream breaks
  float32          prints each value as the float it parses to, to 9 digits
  skips-damaged    leaves out a frame with a malformed slot and goes on
  prints-damaged   prints 0 for a malformed slot and goes on
  noisy            as nan-as-zero, with bytes on standard error that XML or HTML cannot hold
                   as they are, after an empty line
  half-close       ends its sending side at once, then reads as the others do
  sleepy           sleeps 30 ms between reading each frame and printing it, a latency

And four whose fault no case of the battery meets, for joint_grade --explore to find:
  cut-in-slot      exits 0 when the stream is cut 5 bytes into a slot, as if it had ended
                   in order
  slow-late        after its 12th frame gives up once three frames in a row have each
                   taken 40 ms or more
  sign-alone       loses a value's sign when its '-' arrives alone: the last byte of a
                   recv, the rest of the value half a millisecond or more later
  damaged-late     checks the slots of its first 8 frames only, and prints a malformed slot
                   after them as 0
"""
import re
import socket
import struct
import sys
import time

FRAME_SIZE = 336
WHOLE = re.compile(rb"(-?(0|[1-9][0-9]*)\.[0-9]{3}|-?inf|-?nan),")
CUT = re.compile(rb"-?[1-9][0-9]*(\.[0-9]{0,3})?")


class Broken(Exception):
    """The stream broke; the message says how."""


class EndedInOrder(Exception):
    """What cut-in-slot takes a stream cut 5 bytes into a slot for."""


def slot_text(slot):
    """The slot's text, or None when it breaks the rules."""
    text, zero, fill = slot.partition(b"\0")
    if not zero or fill.strip(b"\0"):
        return None
    if WHOLE.fullmatch(text):
        return text[:-1].decode("ascii")
    if len(text) == 7 and CUT.fullmatch(text):
        return text.decode("ascii")
    return None


def read_frame(sock, fault, signs):
    if fault == "single-recv":
        frame = sock.recv(FRAME_SIZE)
        if not frame:
            raise Broken("the connection ended")
        return frame
    frame = b""
    alone = None  # the slot whose '-' ended the last recv, and when
    while len(frame) < FRAME_SIZE:
        try:
            piece = sock.recv(FRAME_SIZE - len(frame))
        except socket.timeout:
            raise Broken("no data") from None
        except OSError as error:
            piece, reason = b"", str(error)
        if not piece:
            if fault == "prints-cut" and frame:
                print(" ".join(t or "0" for t in texts_of(frame, fault)), flush=True)
            if fault == "cut-in-slot" and len(frame) % 8 == 5:
                raise EndedInOrder()
            raise Broken("the connection ended")
        frame += piece
        if fault == "sign-alone":
            now = time.monotonic()
            if alone is not None and now - alone[1] >= 0.0005:
                signs.add(alone[0])
            alone = None
            if frame.endswith(b"-") and (len(frame) - 1) % 8 == 0:
                alone = ((len(frame) - 1) // 8, now)
    return frame


def texts_of(frame, fault, signs=(), number=0):
    texts = []
    for i in range(0, len(frame) - len(frame) % 8, 8):
        text = slot_text(frame[i:i + 8])
        if text is None and fault == "damaged-late" and number > 8:
            text = "0"
        if text is None and fault != "prints-cut":
            return None
        if i // 8 in signs:
            text = text[1:]
        if fault in ("nan-as-zero", "noisy") and text in ("nan", "-nan"):
            text = "0"
        if fault == "float32" and text is not None:
            text = "%.9g" % struct.unpack("f", struct.pack("f", float(text)))[0]
        texts.append(text)
    return texts


def main(fault, host, port, count, timeout):
    if fault == "noisy":
        sys.stderr.buffer.write(b"\nbell \x07, escape \x1b[31mred\x1b[0m, bad UTF-8 \xff\xfe, "
                                b"</system-err> ]]> &amp; <b>, DEL \x7f, C1 \xc2\x85\xc2\x9f, "
                                b"noncharacter \xef\xb7\x90, carriage\rreturn\n")
        sys.stderr.flush()
    try:
        sock = socket.create_connection((host, int(port)),
                                        timeout=None if fault == "no-timeout" else float(timeout))
    except OSError as error:
        print(f"wrong_client: {error}", file=sys.stderr)
        return 0 if fault == "zero-on-break" else 1
    with sock:
        if fault == "half-close":
            sock.shutdown(socket.SHUT_WR)
        slow = 0
        try:
            for number in range(1, int(count) + 1):
                if number > 1:
                    try:
                        sock.sendall(b"n")
                    except OSError:
                        pass
                asked = time.monotonic()
                signs = set()
                frame = read_frame(sock, fault, signs)
                if fault == "slow-late" and number > 12:
                    slow = slow + 1 if time.monotonic() - asked >= 0.04 else 0
                    if slow == 3:
                        raise Broken("three slow frames in a row")
                texts = texts_of(frame, fault, signs, number)
                if fault == "sleepy":
                    time.sleep(0.03)
                if texts is None:
                    if fault == "skips-damaged":
                        continue
                    if fault == "prints-damaged":
                        print(" ".join(["0"] * 42), flush=True)
                        continue
                    raise Broken("a malformed slot")
                print(" ".join(texts), flush=True)
        except Broken as error:
            print(f"wrong_client: {error}", file=sys.stderr)
            return 0 if fault == "zero-on-break" else 1
        except EndedInOrder:
            return 0
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
