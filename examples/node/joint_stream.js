#!/usr/bin/env node
// A minimal joint stream client: prints COUNT frames, one line of 42 values each, written out
// as each frame comes.
//
//   usage: node joint_stream.js HOST PORT COUNT [TIMEOUT]
//
// TIMEOUT is how many seconds without a byte it waits before giving up (default 10). Node.js
// and its own modules only. Exit status: 0 done, 1 the connection failed, went silent, or a
// frame was cut short or malformed (said on standard error), 2 bad arguments.
'use strict';
const net = require('net');

const SLOT_SIZE = 8;
const FRAME_SIZE = 42 * SLOT_SIZE; // 14 joints, x y z each
const JOINTS = ['head', 'torso', 'left_shoulder', 'right_shoulder', 'left_elbow', 'right_elbow',
  'left_hand', 'right_hand', 'left_hip', 'right_hip', 'left_knee', 'right_knee', 'left_foot',
  'right_foot'];
const USAGE = 'usage: joint_stream HOST PORT COUNT [TIMEOUT] (PORT 1 to 65535, '
  + 'COUNT 1 to 1000000000, TIMEOUT 0.001 to 86400 seconds, default 10)';

// A slot's text is what printf's "%.3f," makes of the value, cut to 7 characters. Whole, it
// ends with its comma; cut, it is exactly 7 characters of a longer number ("100.000",
// "1000000"). A NaN may come as "-nan,", as C's printf writes one with its sign bit set.
const WHOLE = /^(-?(0|[1-9][0-9]*)\.[0-9]{3}|-?inf|-?nan),$/;
const CUT = /^-?[1-9][0-9]*(\.[0-9]{0,3})?$/;

// The value's text in an 8-byte slot, or null when the slot breaks the rules.
function slotText(slot) {
  const length = slot.indexOf(0);
  if (length < 0) return null; // no zero byte ends the text
  if (slot.subarray(length).some((byte) => byte !== 0)) return null; // then only zero bytes
  // latin1 keeps one character a byte, so other bytes fail the patterns instead of vanishing.
  const text = slot.toString('latin1', 0, length);
  if (WHOLE.test(text)) return text.slice(0, -1);
  if (length === SLOT_SIZE - 1 && CUT.test(text)) return text;
  return null;
}

// The 42 texts of a frame, checked before any is shown: never half a frame. Throws an Error
// saying which slot breaks the rules.
function frameTexts(frame, number) {
  const texts = [];
  for (let slot = 0; slot < FRAME_SIZE / SLOT_SIZE; slot++) {
    const bytes = frame.subarray(slot * SLOT_SIZE, (slot + 1) * SLOT_SIZE);
    const text = slotText(bytes);
    if (text === null) {
      const where = `${JOINTS[Math.floor(slot / 3)]} ${'xyz'[slot % 3]}`;
      const hex = bytes.toString('hex');
      throw new Error(`frame ${number}, slot ${slot} (${where}) is malformed: ${hex}`);
    }
    texts.push(text);
  }
  return texts;
}

// A whole number from 1 to highest, or null.
function numberArgument(text, highest) {
  if (!/^[0-9]{1,10}$/.test(text)) return null;
  const value = Number(text);
  return value >= 1 && value <= highest ? value : null;
}

// Seconds from 0.001 to 86400, digits with at most three decimals, as milliseconds, or null.
function millisecondsArgument(text) {
  if (!/^[0-9]{1,5}(\.[0-9]{1,3})?$/.test(text)) return null;
  const milliseconds = Math.round(Number(text) * 1000);
  return milliseconds >= 1 && milliseconds <= 86400000 ? milliseconds : null;
}

// Fails the run with message, once: a socket can report more than one ending.
function fail(socket, message) {
  if (process.exitCode) return;
  console.error(`joint_stream: ${message}`);
  // Not process.exit(): it may drop output still on its way to a pipe.
  process.exitCode = 1;
  socket.destroy();
}

function main(args) {
  const port = numberArgument(args[1] || '', 65535);
  const count = numberArgument(args[2] || '', 1e9);
  const timeout = args.length === 4 ? args[3] : '10';
  const milliseconds = millisecondsArgument(timeout);
  if ((args.length !== 3 && args.length !== 4) || port === null || count === null
      || milliseconds === null) {
    console.error(USAGE);
    process.exitCode = 2;
    return;
  }
  const host = args[0];
  // The stream is IPv4 only; family 4 also keeps Node 17 to 19, which try the first address a
  // name has and no other, from trying "localhost" at ::1 alone.
  const socket = net.connect({ host, port, family: 4 });
  // 'timeout' comes once the socket has been idle that long, connecting included.
  socket.setTimeout(milliseconds);
  let connected = false;
  let frame = Buffer.alloc(0); // what has come of the frame being read
  let number = 1;
  socket.on('connect', () => { connected = true; });
  // Data comes in whatever pieces TCP likes; a frame is whole at 336 bytes.
  socket.on('data', (piece) => {
    frame = Buffer.concat([frame, piece]);
    while (frame.length >= FRAME_SIZE && !socket.destroyed) {
      try {
        // Written at once: to a file or a pipe, Node.js writes standard output synchronously.
        process.stdout.write(`${frameTexts(frame.subarray(0, FRAME_SIZE), number).join(' ')}\n`);
      } catch (error) {
        fail(socket, error.message);
        return;
      }
      frame = frame.subarray(FRAME_SIZE);
      if (number === count) {
        socket.destroy(); // done: no 'end' or 'error' follows a destroy
      } else {
        number++;
        socket.write('n'); // any byte asks for one more frame
      }
    }
  });
  const ended = (reason) => fail(socket, connected
    ? `frame ${number} cut short after ${frame.length} of its ${FRAME_SIZE} bytes${reason}`
    : `cannot connect to ${host}:${port}${reason}`);
  socket.on('timeout', () => fail(socket, connected
    ? `no data for ${timeout} s in frame ${number} after ${frame.length} of its ${FRAME_SIZE} bytes`
    : `cannot connect to ${host}:${port}: no answer for ${timeout} s`));
  socket.on('end', () => ended(''));
  socket.on('error', (error) => ended(`: ${error.message}`));
}

main(process.argv.slice(2));
