// The objects (one table each: a person, a plate): their colours, the bar that lists them in the
// header, their boxes on the picture and their lanes on the timeline, which one is selected
// (Tab, Shift+Tab, a click on a box, a lane or the bar), and a new object made from a name.
import { state, $, ENABLE, entryOf, flagOf, hasEntry } from './state.js';
import { t } from './labels.js';
import { request, settled, pendingOf } from './requests.js';

// One colour per object, in order, far apart on the wheel and from the flags' red.
export const PALETTE = ['#ffd54f', '#4fc3f7', '#ff8a65', '#81c784', '#ba68c8', '#f06292', '#4db6ac', '#e0e0e0'];
export const colourOf = (k) => PALETTE[k % PALETTE.length];

const hooks = { show() {}, say() {}, reload: async () => true };
export function objectHooks(h) { Object.assign(hooks, h); }

export function selectObject(k) {
  const count = state.objects.length;
  if (!(k >= 0 && k < count) || k === state.selected) return;
  state.selected = k;
  state.drag = null;
  hooks.show();
}

// Tab: the next object; Shift+Tab: the one before.
export function cycleObject(direction) {
  const count = state.objects.length;
  selectObject((state.selected + direction + count) % count);
}

// ---- the bar in the header: each object's colour, name and unsaved mark; a click selects it

let barShown = '';
export function showObjectBar() {
  const items = state.objects.map((o, k) => [o.name, k === state.selected, o.unsaved || pendingOf(k) > 0]);
  const key = JSON.stringify(items);
  if (key === barShown) return;
  barShown = key;
  const bar = $('objects');
  bar.textContent = '';
  items.forEach(([name, selected, unsaved], k) => {
    const b = document.createElement('button');
    b.className = 'object';
    b.dataset.object = k;
    b.setAttribute('aria-pressed', selected ? 'true' : 'false');
    b.title = state.objects[k].table;
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = colourOf(k);
    const label = document.createElement('span');
    label.textContent = name + (unsaved ? ' ●' : '');
    if (unsaved) label.className = 'object-unsaved';
    b.append(swatch, label);
    b.addEventListener('click', () => selectObject(k));
    bar.append(b);
  });
}

// ---- the boxes on the picture

function boxOf(e) {
  if (!hasEntry(e) || e[2] <= 0 || e[3] <= 0) return null;
  return { x: e[0], y: e[1], w: e[2], h: e[3] };
}

// Every other object's box on the current frame, in its colour with its name; the selected
// object's is drawn after them by the caller, thicker and with its corners.
export function drawOtherBoxes(g, s) {
  state.objects.forEach((o, k) => {
    if (k === state.selected) return;
    const e = entryOf(state.current, k);
    const box = boxOf(e);
    if (!box) return;
    g.lineWidth = 1.5;
    g.strokeStyle = colourOf(k);
    g.setLineDash(e[7] ? [] : [6, 4]);
    g.strokeRect(box.x * s + 1, box.y * s + 1, box.w * s - 2, box.h * s - 2);
    g.setLineDash([]);
    label(g, o.name, box, s, colourOf(k), flagOf(state.current, k) !== '', false);
  });
}

// The object's name over the top left of its box (below it at the picture's top); red behind
// it when the frame is flagged for that object.
export function label(g, name, box, s, colour, flagged, selected) {
  g.font = (selected ? '600 ' : '') + '11px system-ui, sans-serif';
  g.textBaseline = 'top';
  const w = g.measureText(name).width + 8, h = 14;
  const x = box.x * s, y = box.y * s >= h + 1 ? box.y * s - h - 1 : box.y * s + box.h * s + 1;
  g.fillStyle = flagged ? '#ff4d4d' : colour;
  g.fillRect(x, y, w, h);
  g.fillStyle = '#111';
  g.fillText(name, x + 4, y + 1);
}

// The object whose box is under the video point p on the current frame, the selected one
// first; -1 when none.
export function objectAt(p) {
  const order = [state.selected, ...state.objects.keys()].filter((k, i, all) => all.indexOf(k) === i);
  for (const k of order) {
    const b = boxOf(entryOf(state.current, k));
    if (b && p.x >= b.x && p.x < b.x + b.w && p.y >= b.y && p.y < b.y + b.h) return k;
  }
  return -1;
}

// ---- the objects' lanes on the timeline, under the selected object's detail (with two or more)

export const LANES_Y = 76, LANE_H = 10;
export const objectLanes = () => (state.objects.length > 1 ? state.objects.length : 0);
export const timelineHeight = () => LANES_Y - 2 + objectLanes() * LANE_H + (objectLanes() ? 2 : 0);

export function drawObjectLanes(g, W, x, fw) {
  if (!objectLanes()) return;
  const frames = state.video.frames;
  state.objects.forEach((o, k) => {
    const y = LANES_Y + k * LANE_H;
    if (k === state.selected) { g.fillStyle = 'rgba(255,255,255,.12)'; g.fillRect(0, y - 1, W, LANE_H); }
    g.fillStyle = colourOf(k);
    g.globalAlpha = 0.75;
    for (let n = 0; n < frames; n++) if (entryOf(n, k)[6] & ENABLE) g.fillRect(x(n), y + 1, fw, LANE_H - 4);
    g.globalAlpha = 1;
    g.fillStyle = '#ffffff';
    for (let n = 0; n < frames; n++) if (entryOf(n, k)[7]) g.fillRect(x(n), y, Math.max(2, fw), 2);
    g.fillStyle = '#ff4d4d';
    for (const [a, b] of o.flags) g.fillRect(x(a), y + LANE_H - 3, Math.max(2, x(b + 1) - x(a)), 2);
    g.font = (k === state.selected ? '600 ' : '') + '8px system-ui, sans-serif';
    g.textBaseline = 'top';
    const name = (k === state.selected ? '▶ ' : '') + o.name;
    g.fillStyle = 'rgba(29,31,33,.75)';
    g.fillRect(0, y, g.measureText(name).width + 4, LANE_H - 2);
    g.fillStyle = colourOf(k);
    g.fillText(name, 2, y);
  });
}

// The object whose lane is at y on the timeline; -1 above the lanes.
export function laneAt(y) {
  if (!objectLanes() || y < LANES_Y - 1) return -1;
  const k = Math.floor((y - LANES_Y + 1) / LANE_H);
  return k >= 0 && k < state.objects.length ? k : -1;
}

// ---- a new object: its name asked for, its table made beside the first by the server

export function openNewObject() {
  $('object-hint').textContent = t('objectHint', { first: state.objects[0].name });
  $('object-error').textContent = '';
  $('object-dialog').returnValue = '';
  $('object-dialog').showModal();
}

export async function makeObject(name) {
  await settled();
  const r = await request('/api/object', { version: state.version, name });
  if (!r.ok) {
    const why = r.data.error || ('status ' + r.status);
    hooks.say(t('failed', { what: t('newObject'), why }), true);
    if (r.status === 409 && !r.data.exists) await hooks.reload();
    if (r.data.exists || r.status === 400) {
      $('object-error').textContent = why;
      $('object-dialog').returnValue = '';
      $('object-dialog').showModal();
    }
    hooks.show();
    return r;
  }
  await hooks.reload();
  selectObject(r.data.object);
  hooks.say(r.data.message);
  hooks.show();
  return r;
}
