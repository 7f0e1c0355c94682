// joint_view's page: takes the frames joint_view reads from its event stream, draws the 14
// joints and their bones in 3-D with a projection of its own on a canvas, and shows the 42
// values, the frame count, the frames a second and how the stream ended.
'use strict';

const JOINTS = ['head', 'torso', 'left_shoulder', 'right_shoulder', 'left_elbow', 'right_elbow',
  'left_hand', 'right_hand', 'left_hip', 'right_hip', 'left_knee', 'right_knee', 'left_foot',
  'right_foot'];
const AXES = ['x', 'y', 'z'];
// head-torso, torso-each shoulder, shoulder-elbow-hand, torso-each hip, hip-knee-foot.
const BONES = [[0, 1], [1, 2], [1, 3], [2, 4], [4, 6], [3, 5], [5, 7], [1, 8], [1, 9], [8, 10],
  [10, 12], [9, 11], [11, 13]];
const SIDE_COLOURS = { left: '#5aa9ff', right: '#ff9f43', middle: '#f1f3f7' };

const elements = {};
for (const id of ['state', 'pause', 'canvas', 'frame', 'fps', 'skipped', 'connection', 'damaged',
  'paused', 'words', 'values']) {
  elements[id] = document.getElementById(id);
}

const view = {
  latest: null,     // the newest frame that came
  shown: null,      // the frame on show: the newest, or the one pause froze
  paused: false,
  arrivals: [],     // when each frame of the last second came, in ms
  firstArrival: null,  // when the first frame came, in ms
  skipped: 0,       // frames of this connection that never reached the page: it was slower
  bounds: null,     // the space the joints of this connection have taken up
  connection: 0,
  full: false,      // joint_view said it serves as many pages as it can, and to come back
  yaw: 0.75,        // the turn about the vertical axis, in radians
  pitch: 0.35,      // how far the camera looks down on the floor, in radians
  redraw: true,
};

// The table of values, a row a joint, made once.
const cells = [];
(function makeTable() {
  const body = elements.values.tBodies[0];
  JOINTS.forEach((name) => {
    const row = body.insertRow();
    const label = row.insertCell();
    label.textContent = name;
    AXES.forEach(() => {
      const cell = row.insertCell();
      cell.textContent = '\u2013';
      cells.push(cell);
    });
  });
  cells.forEach((cell, slot) => {
    cell.id = 'v-' + JOINTS[Math.floor(slot / 3)] + '-' + AXES[slot % 3];
  });
}());

// The coordinate a slot gives, or null where it gives none to draw: a damaged slot, one cut
// before its point, NaN and the infinities.
function coordinate(frame, slot) {
  if (frame.kinds[slot] !== 'n') return null;
  const value = Number(frame.texts[slot]);
  return Number.isFinite(value) ? value : null;
}

// The 14 joints of a frame as [x, y, z], or null for a joint with a coordinate missing.
function jointsOf(frame) {
  return JOINTS.map((_, joint) => {
    const point = AXES.map((__, axis) => coordinate(frame, joint * 3 + axis));
    return point.includes(null) ? null : point;
  });
}

function showTable(frame) {
  let damaged = 0;
  cells.forEach((cell, slot) => {
    const kind = frame.kinds[slot];
    const text = frame.texts[slot];
    let shown = text;
    let mark = '';
    let title = '';
    if (kind === 'b') {
      damaged += 1;
      mark = 'bad';
      title = 'this slot breaks the wire rules; its 8 bytes, escaped';
    } else if (kind === 'c') {
      shown = text + '...';
      mark = 'cut';
      title = 'cut before its point: its size is lost';
    } else if (!Number.isFinite(Number(text))) {
      mark = 'special';
    }
    cell.textContent = shown;
    cell.className = mark;
    cell.title = title;
  });
  elements.frame.textContent = String(frame.frame);
  elements.connection.textContent = String(frame.connection);
  elements.damaged.textContent = String(damaged);
}

function showState(state) {
  const source = state.source;
  if (state.phase === 'connecting') {
    elements.state.textContent = 'connecting to ' + source;
  } else if (state.phase === 'reading') {
    elements.state.textContent = 'reading ' + source + ', ' + state.pacing;
  } else {
    elements.state.textContent = 'the stream from ' + source + ' has ended' +
      (state.reconnect_ms > 0 ? ', trying again every ' + state.reconnect_ms / 1000 + ' s' : '');
  }
  elements.words.hidden = state.phase !== 'ended';
  elements.words.textContent = state.phase === 'ended' ? state.words : '';
  if (state.connection !== view.connection) {
    view.connection = state.connection;
    view.bounds = null;
  }
}

function showPaused() {
  elements.pause.textContent = view.paused ? 'Resume' : 'Pause';
  elements.pause.setAttribute('aria-pressed', String(view.paused));
  elements.paused.hidden = !view.paused;
  if (view.paused && view.latest) {
    elements.paused.textContent = 'paused; the stream is at frame ' + view.latest.frame +
      ' of connection ' + view.latest.connection;
  }
}

function widen(bounds, joints) {
  for (const point of joints) {
    if (!point) continue;
    if (!bounds) bounds = { low: point.slice(), high: point.slice() };
    for (let axis = 0; axis < 3; axis += 1) {
      bounds.low[axis] = Math.min(bounds.low[axis], point[axis]);
      bounds.high[axis] = Math.max(bounds.high[axis], point[axis]);
    }
  }
  return bounds;
}

// A round step for the grid near size: 1, 2 or 5 times a power of ten.
function gridStep(size) {
  const power = Math.pow(10, Math.floor(Math.log10(size)));
  for (const factor of [1, 2, 5]) {
    if (factor * power >= size) return factor * power;
  }
  return 10 * power;
}

// The projection of the scene: the joints' space, centred, turned by yaw and pitch, seen in
// perspective from a distance that keeps all of it in the canvas.
function projector(bounds, width, height) {
  const centre = [0, 1, 2].map((axis) => (bounds.low[axis] + bounds.high[axis]) / 2);
  const radius = Math.max(0.05, Math.hypot(...[0, 1, 2].map(
    (axis) => (bounds.high[axis] - bounds.low[axis]) / 2)));
  const distance = radius * 5;
  const focal = 0.42 * Math.min(width, height) * distance / radius;
  const cy = Math.cos(view.yaw);
  const sy = Math.sin(view.yaw);
  const cp = Math.cos(view.pitch);
  const sp = Math.sin(view.pitch);
  return {
    radius,
    centre,
    project(point) {
      const x = point[0] - centre[0];
      const y = point[1] - centre[1];
      const z = point[2] - centre[2];
      const x1 = cy * x + sy * z;
      const z1 = -sy * x + cy * z;
      // Tilted so that the camera looks down on the floor: farther points stand higher.
      const y2 = cp * y + sp * z1;
      const z2 = -sp * y + cp * z1 + distance;
      const scale = focal / Math.max(z2, radius * 0.05);
      return { x: width / 2 + x1 * scale, y: height / 2 - y2 * scale, depth: z2, scale };
    },
  };
}

function line(context, from, to) {
  context.beginPath();
  context.moveTo(from.x, from.y);
  context.lineTo(to.x, to.y);
  context.stroke();
}

// The floor under the lowest joint, a grid in x and z, and the three axes at its farthest
// corner, where the joints stand in front of them.
function drawFloor(context, projection, bounds) {
  const step = gridStep(projection.radius / 3);
  const floor = bounds.low[1];
  const reach = projection.radius;
  const low = [0, 2].map((axis) => Math.floor((projection.centre[axis] - reach) / step) * step);
  const high = [0, 2].map((axis) => Math.ceil((projection.centre[axis] + reach) / step) * step);
  context.lineWidth = 1;
  context.strokeStyle = 'rgba(160, 170, 190, 0.22)';
  for (let x = low[0]; x <= high[0] + step / 2; x += step) {
    line(context, projection.project([x, floor, low[1]]), projection.project([x, floor, high[1]]));
  }
  for (let z = low[1]; z <= high[1] + step / 2; z += step) {
    line(context, projection.project([low[0], floor, z]), projection.project([high[0], floor, z]));
  }
  const corners = [[low[0], floor, low[1]], [high[0], floor, low[1]], [low[0], floor, high[1]],
    [high[0], floor, high[1]]];
  const depths = corners.map((corner) => projection.project(corner).depth);
  const origin = corners[depths.indexOf(Math.max(...depths))];
  const length = 2 * step;
  // Along the grid's edges from that corner, whichever way they run from it.
  const inward = [origin[0] === low[0] ? 1 : -1, 1, origin[2] === low[1] ? 1 : -1];
  const axes = [['x', '#ff5c5c', [inward[0] * length, 0, 0]], ['y', '#5cd65c', [0, length, 0]],
    ['z', '#5c8cff', [0, 0, inward[2] * length]]];
  const from = projection.project(origin);
  context.lineWidth = 2;
  context.font = '12px system-ui, sans-serif';
  for (const [name, colour, offset] of axes) {
    const to = projection.project(origin.map((value, axis) => value + offset[axis]));
    context.strokeStyle = colour;
    context.fillStyle = colour;
    line(context, from, to);
    context.fillText(name, to.x + 4, to.y - 4);
  }
}

function sideOf(joint) {
  const name = JOINTS[joint];
  if (name.startsWith('left_')) return 'left';
  if (name.startsWith('right_')) return 'right';
  return 'middle';
}

function drawScene() {
  const canvas = elements.canvas;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.fillStyle = '#16181d';
  context.fillRect(0, 0, width, height);
  if (!view.shown || !view.bounds) return;
  const projection = projector(view.bounds, width, height);
  drawFloor(context, projection, view.bounds);
  const joints = jointsOf(view.shown).map((point) => (point ? projection.project(point) : null));
  context.lineWidth = 3;
  context.strokeStyle = 'rgba(220, 225, 235, 0.75)';
  for (const [a, b] of BONES) {
    if (joints[a] && joints[b]) line(context, joints[a], joints[b]);
  }
  const order = joints.map((point, joint) => joint).filter((joint) => joints[joint]);
  order.sort((a, b) => joints[b].depth - joints[a].depth);
  for (const joint of order) {
    const point = joints[joint];
    const size = Math.max(3, Math.min(9, point.scale * projection.radius * 0.035));
    context.beginPath();
    context.arc(point.x, point.y, size, 0, 2 * Math.PI);
    context.fillStyle = SIDE_COLOURS[sideOf(joint)];
    context.fill();
  }
}

// Frames a second, from the arrivals of the last second; a dash until frames have come for
// a whole second, which a count of less would understate.
function framesPerSecond(now) {
  while (view.arrivals.length > 0 && now - view.arrivals[0] > 1000) view.arrivals.shift();
  if (view.firstArrival === null || now - view.firstArrival < 1000) return '\u2013';
  return String(view.arrivals.length);
}

let lastFigures = 0;
function animate(now) {
  if (!view.paused && view.latest && view.latest !== view.shown) {
    view.shown = view.latest;
    showTable(view.shown);
    view.redraw = true;
  }
  if (now - lastFigures > 250) {
    lastFigures = now;
    elements.fps.textContent = framesPerSecond(now);
    if (view.latest) elements.skipped.textContent = String(view.skipped);
    if (view.paused) showPaused();
  }
  if (view.redraw) {
    view.redraw = false;
    drawScene();
  }
  window.requestAnimationFrame(animate);
}

function listen() {
  const events = new EventSource('/events');
  events.addEventListener('frame', (event) => {
    const frame = JSON.parse(event.data);
    const last = view.latest;
    if (!last) {
      view.skipped = 0;  // the frames before the page opened were never its to show
    } else if (last.connection !== frame.connection) {
      view.skipped = frame.frame - 1;
    } else if (frame.frame > last.frame + 1) {
      view.skipped += frame.frame - last.frame - 1;
    }
    view.latest = frame;
    view.arrivals.push(performance.now());
    if (view.firstArrival === null) view.firstArrival = view.arrivals[0];
    if (!view.paused) view.bounds = widen(view.bounds, jointsOf(frame));
  });
  events.addEventListener('state', (event) => {
    view.full = false;
    showState(JSON.parse(event.data));
  });
  // The stream then ends, and the browser comes back by itself after retry_ms.
  events.addEventListener('full', (event) => {
    const full = JSON.parse(event.data);
    view.full = true;
    elements.state.textContent = 'joint_view already serves ' + full.streams +
      ' pages, as many as it can; trying again every ' + full.retry_ms / 1000 + ' s';
  });
  events.addEventListener('error', () => {
    if (events.readyState !== EventSource.OPEN && !view.full) {
      elements.state.textContent = 'joint_view does not answer; trying again';
    }
  });
}

function turnByDragging() {
  const canvas = elements.canvas;
  let last = null;
  canvas.addEventListener('pointerdown', (event) => {
    last = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture(event.pointerId);
    canvas.classList.add('turning');
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!last) return;
    view.yaw += (event.clientX - last.x) * 0.01;
    view.pitch = Math.max(-1.5, Math.min(1.5, view.pitch + (event.clientY - last.y) * 0.01));
    last = { x: event.clientX, y: event.clientY };
    view.redraw = true;
  });
  const stop = () => {
    last = null;
    canvas.classList.remove('turning');
  };
  canvas.addEventListener('pointerup', stop);
  canvas.addEventListener('pointercancel', stop);
}

elements.pause.addEventListener('click', () => {
  view.paused = !view.paused;
  showPaused();
});
window.addEventListener('resize', () => { view.redraw = true; });
turnByDragging();
showPaused();
listen();
window.requestAnimationFrame(animate);
