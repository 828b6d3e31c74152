// The keys and the mouse. The keys are the picture's wherever the focus is, except while a
// number is typed (and while the render dialog is open); a click on a check box, a slider or a
// button gives the focus back to the picture.
import { state, $, ENABLE, entryOf } from './state.js';
import { say, showFrame, drawOverlay, layout, boxOf, corners, describeFrame } from './drawing.js';
import { writeShown, toggleKeyframe, clearEntry, undo, redo, save, fillBetweenKeyframes } from './edits.js';
import { track } from './jobs.js';
import { toggleHelp, helpOpen } from './help.js';
import { t, controlName } from './labels.js';
import { cycleObject, selectObject, objectAt, laneAt, openNewObject } from './objects.js';

// ---- moving about

export function goTo(n) {
  if (!state.video) return;
  state.current = Math.max(0, Math.min(state.video.frames - 1, n));
  showFrame(false);
}

function nextFlagged(direction) {
  const n = state.current;
  let best = null;
  for (const [a, b] of state.flags) {
    if (direction > 0) {
      const c = a > n ? a : (b > n ? n + 1 : null);
      if (c !== null && (best === null || c < best)) best = c;
    } else {
      const c = b < n ? b : (a < n ? n - 1 : null);
      if (c !== null && (best === null || c > best)) best = c;
    }
  }
  if (best !== null) goTo(best);
}

// Play at the video's rate from the current frame; the picture shows the latest frame it has.
let playTimer = null;
export function togglePlay() {
  state.playing = !state.playing;
  clearInterval(playTimer);
  if (state.playing) {
    const [num, den] = state.video.rate;
    playTimer = setInterval(() => {
      if (state.current >= state.video.frames - 1) { togglePlay(); return; }
      goTo(state.current + 1);
    }, 1000 * den / num);
  }
  showFrame(false);
}

// ---- zoom and pan

function zoomAt(factor, clientX, clientY) {
  const L = layout();
  const rect = $('view').getBoundingClientRect();
  const px = clientX === undefined ? rect.width / 2 : clientX - rect.left;
  const py = clientY === undefined ? rect.height / 2 : clientY - rect.top;
  // The video point under the mouse stays under it.
  const vx = (px - L.left) / L.scale, vy = (py - L.top) / L.scale;
  const zoom = Math.max(1, Math.min(16, state.zoom * factor));
  const scale = L.scale / state.zoom * zoom;
  state.zoom = zoom;
  state.centre = { x: vx + (rect.width / 2 - px) / scale, y: vy + (rect.height / 2 - py) / scale };
  showFrame(false);
}

// ---- the filter's keys

function moveKey(key, shift) {
  const c = state.controls.tracks;
  const s = state.shown;
  const step = state.step;
  const v = state.video;
  // As the filter's window: the bound on the side of the movement only. With --whole, from
  // where the box is, bounded by the picture (a box already past its edge is not pulled back).
  const edge = [v.width - s[2], v.height - s[3], v.width - s[0], v.height - s[1]];
  const most = (i) => state.controls.whole ? Math.max(s[i], edge[i]) : c[i].max;
  const down = (i) => { s[i] -= step; if (s[i] < c[i].min) s[i] = c[i].min; };
  const up = (i) => {
    const from = s[i];
    s[i] += step;
    if (s[i] > most(i)) s[i] = most(i);
    // The filter's rule throws a box beyond the slider's end back to it: say so.
    if (s[i] < from) say(t('yanked', { name: controlName(c[i]), from, to: s[i] }), true);
  };
  if (key === 'e') shift ? down(3) : down(1);
  if (key === 'd') shift ? up(3) : up(1);
  if (key === 's') shift ? down(2) : down(0);
  if (key === 'f') shift ? up(2) : up(0);
  writeShown();
}

// Where a key is text being typed: a number field, the render dialog's name.
function typing(target) {
  if (!target || target.tagName !== 'INPUT') return target && target.isContentEditable;
  return target.type !== 'checkbox' && target.type !== 'range' && target.type !== 'button';
}

function onKey(ev) {
  if (!state.video || $('render-dialog').open || $('object-dialog').open) return;
  if (helpOpen() && (ev.key === 'Escape' || ev.key === '?')) { toggleHelp(); ev.preventDefault(); return; }
  if (typing(ev.target)) {
    if (ev.key === 'Escape' || ev.key === 'Enter') $('view').focus();
    return;
  }
  const key = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
  const ctrl = ev.ctrlKey || ev.metaKey;
  let handled = true;
  if (ctrl && key === 'z') ev.shiftKey ? redo() : undo();
  else if (ctrl && key === 'y') redo();
  else if (ctrl && key === 's') save();
  else if (ctrl || ev.altKey) handled = false;
  else if (key === 'Tab') cycleObject(ev.shiftKey ? -1 : 1);
  else if (key === 'o') openNewObject();
  else if ('esdf'.includes(key) && key.length === 1) moveKey(key, ev.shiftKey);
  else if (key === ' ') { state.step = state.step === 1 ? 8 : 1; showFrame(false); }
  else if (key === 'ArrowLeft') goTo(state.current - (ev.shiftKey ? 10 : 1));
  else if (key === 'ArrowRight') goTo(state.current + (ev.shiftKey ? 10 : 1));
  else if (key === 'Home') goTo(0);
  else if (key === 'End') goTo(state.video.frames - 1);
  else if (key === 'k') toggleKeyframe();
  else if (key === 'i') fillBetweenKeyframes();
  else if (key === 'Delete') clearEntry();
  else if (key === 't') track();
  else if (key === 'n') nextFlagged(1);
  else if (key === 'p') nextFlagged(-1);
  else if (key === 'v') { state.preview = !state.preview; showFrame(false); }
  else if (key === 'l') togglePlay();
  else if (key === '+' || key === '=') zoomAt(1.25);
  else if (key === '-') zoomAt(1 / 1.25);
  else if (key === '0') { state.zoom = 1; state.centre = null; showFrame(false); }
  else if (key === '?') toggleHelp();
  else if (key === 'Escape' && state.playing) togglePlay();
  else handled = false;
  if (handled) ev.preventDefault();
}

// ---- the mouse on the picture

function videoPoint(ev) {
  const L = layout();
  const rect = $('view').getBoundingClientRect();
  return { x: (ev.clientX - rect.left - L.left) / L.scale, y: (ev.clientY - rect.top - L.top) / L.scale, L };
}

function onMouseDown(ev) {
  $('view').focus();
  const pan = ev.button === 1 || (ev.button === 0 && ev.altKey);
  if (pan) {
    state.drag = { mode: 'pan', x: ev.clientX, y: ev.clientY, centre: { ...(state.centre || layoutCentre()) } };
    ev.preventDefault();
    return;
  }
  if (state.preview || ev.button !== 0) return;
  const p = videoPoint(ev);
  const near = 8 / p.L.scale;
  // A press on another object's box (not on the selected one's corners) selects that object.
  const own = boxOf(entryOf(state.current));
  const onCorner = own && corners(own).some(([cx, cy]) => Math.abs(cx - p.x) <= near && Math.abs(cy - p.y) <= near);
  const under = onCorner ? state.selected : objectAt(p);
  if (under >= 0 && under !== state.selected) selectObject(under);
  const box = boxOf(entryOf(state.current));
  let mode = 'draw', corner = null;
  if (box) {
    const found = corners(box).findIndex(([cx, cy]) => Math.abs(cx - p.x) <= near && Math.abs(cy - p.y) <= near);
    if (found >= 0) { mode = 'resize'; corner = found; }
    else if (p.x >= box.x && p.x < box.x + box.w && p.y >= box.y && p.y < box.y + box.h) mode = 'move';
  }
  state.drag = { mode, corner, start: p, from: box ? { ...box } : null, box: box ? { ...box } : { x: p.x, y: p.y, w: 0, h: 0 } };
  ev.preventDefault();
}

function layoutCentre() { return { x: state.video.width / 2, y: state.video.height / 2 }; }

function onMouseMove(ev) {
  const d = state.drag;
  if (!d) return;
  if (d.mode === 'pan') {
    const L = layout();
    state.centre = { x: d.centre.x - (ev.clientX - d.x) / L.scale, y: d.centre.y - (ev.clientY - d.y) / L.scale };
    showFrame(false);
    return;
  }
  const p = videoPoint(ev);
  const v = state.video;
  const clampX = (x) => Math.max(0, Math.min(v.width, x)), clampY = (y) => Math.max(0, Math.min(v.height, y));
  if (d.mode === 'move') {
    const dx = Math.round(p.x - d.start.x), dy = Math.round(p.y - d.start.y);
    d.box = { ...d.from, x: Math.max(0, Math.min(v.width - 1, d.from.x + dx)), y: Math.max(0, Math.min(v.height - 1, d.from.y + dy)) };
  } else {
    // Resizing keeps the corner opposite the one dragged; drawing spans from the press.
    let ax, ay;
    if (d.mode === 'resize') {
      const [ox, oy] = corners(d.from)[3 - d.corner];
      ax = ox; ay = oy;
    } else { ax = d.start.x; ay = d.start.y; }
    const bx = clampX(p.x), by = clampY(p.y);
    const x0 = Math.round(Math.min(ax, bx)), y0 = Math.round(Math.min(ay, by));
    const x1 = Math.round(Math.max(ax, bx)), y1 = Math.round(Math.max(ay, by));
    // No smaller than the filter's least width and height.
    const c = state.controls.tracks;
    d.box = { x: x0, y: y0, w: Math.max(c[2].min, x1 - x0), h: Math.max(c[3].min, y1 - y0) };
    d.drawn = { w: x1 - x0, h: y1 - y0 };
  }
  drawOverlay();
}

function onMouseUp() {
  const d = state.drag;
  if (!d) return;
  state.drag = null;
  if (d.mode === 'pan') return;
  const b = d.box;
  const moved = !d.from || b.x !== d.from.x || b.y !== d.from.y || b.w !== d.from.w || b.h !== d.from.h;
  const tiny = !d.drawn || d.drawn.w < 3 || d.drawn.h < 3; // a click, not a box drawn
  if (moved && !(d.mode === 'draw' && tiny)) {
    state.shown[0] = b.x; state.shown[1] = b.y; state.shown[2] = b.w; state.shown[3] = b.h;
    if (!(state.shown[6] & ENABLE)) state.shown[6] |= ENABLE;
    writeShown();
  } else {
    drawOverlay();
  }
}

function onWheel(ev) {
  ev.preventDefault();
  zoomAt(ev.deltaY < 0 ? 1.25 : 1 / 1.25, ev.clientX, ev.clientY);
}

// ---- the timeline: a press or a drag goes to the frame; the tip names the entry under the mouse

function timelineFrame(ev) {
  const rect = $('timeline').getBoundingClientRect();
  const n = Math.floor((ev.clientX - rect.left) / rect.width * state.video.frames);
  return Math.max(0, Math.min(state.video.frames - 1, n));
}

function onTimeline(ev) {
  if (!state.video) return;
  const lane = laneAt(ev.clientY - $('timeline').getBoundingClientRect().top);
  if (ev.type === 'mousemove' && !(ev.buttons & 1)) {
    const tip = $('timeline-tip');
    const n = timelineFrame(ev);
    tip.textContent = describeFrame(n, lane >= 0 ? lane : state.selected);
    tip.dataset.frame = n;
    tip.hidden = false;
    const rect = $('timeline').getBoundingClientRect();
    const x = Math.min(ev.clientX - rect.left + 12, rect.width - tip.offsetWidth - 4);
    tip.style.left = Math.max(0, x) + 'px';
    return;
  }
  if (ev.type === 'mousedown' && lane >= 0) selectObject(lane);
  goTo(timelineFrame(ev));
}

// ---- wiring

export function listen() {
  document.addEventListener('keydown', onKey);
  const overlay = $('overlay');
  overlay.addEventListener('mousedown', onMouseDown);
  $('view').addEventListener('mousedown', (ev) => { if (ev.target === $('view') || ev.target === $('frame')) onMouseDown(ev); });
  $('view').addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);
  const timeline = $('timeline');
  timeline.addEventListener('mousedown', onTimeline);
  timeline.addEventListener('mousemove', onTimeline);
  timeline.addEventListener('mouseleave', () => { $('timeline-tip').hidden = true; });
  $('flagged').addEventListener('click', (ev) => {
    const n = ev.target.dataset && ev.target.dataset.frame;
    if (n !== undefined) goTo(Number(n));
  });
  // A click that leaves the focus on a control would take the picture's keys (Space ticks the
  // box, Right moves the slider): the focus goes back to the picture once the click has done
  // its work. Number fields keep it, to be typed in.
  const giveBack = (ev) => {
    const el = ev.target;
    if (el.closest && el.closest('dialog')) return;
    if (el.tagName === 'BUTTON' || (el.tagName === 'INPUT' && !typing(el))) $('view').focus();
  };
  document.addEventListener('change', giveBack);
  document.addEventListener('click', giveBack);
  say('');
}
