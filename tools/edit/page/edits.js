// The user's changes to the table: each is shown at once, kept as not confirmed until the
// server answers, and sent through the queue of changes (requests.js).
import { state, entryOf, setFlag, applyState, applyStatus, keyframeBoxes, sameEntry } from './state.js';
import { t } from './labels.js';
import { change, request, isPending, settled } from './requests.js';
import { say, showFrame } from './drawing.js';
import { dropPreviews } from './pictures.js';

// The state again from the server; the changes not confirmed yet stay shown over it.
export async function loadState() {
  const r = await request('/api/state', undefined, 1000);
  if (!r.ok) { say(r.data.error || 'cannot load the state', true); return false; }
  const keep = state.objects.map((o, k) => new Map([...o.local].filter(([n]) => isPending(n, k))));
  applyState(r.data);
  state.objects.forEach((o, k) => { o.local = keep[k] || new Map(); });
  dropPreviews();
  return true;
}

export function makeLocal(n, entry, k = state.selected) {
  state.objects[k].local.set(n, entry);
  setFlag(n, '', k);
}

function sendEntry(n, entry) {
  makeLocal(n, entry);
  const e = entry;
  return change('/api/entry', {
    object: state.selected,
    frame: n,
    entry: { x: e[0], y: e[1], width: e[2], height: e[3], cell: e[4], blur_level: e[5], flags: e[6] },
  }, n, entry);
}

// Writes the controls' values into the current frame's entry (and makes it a keyframe), as the
// filter records the controls into the current frame. What the user sets is kept in the filter's
// ranges where it is set (the controls, the keys, the mouse); a value the table already held
// beyond them is written back unchanged, as the filter does.
export function writeShown() {
  const s = state.shown;
  sendEntry(state.current, [s[0], s[1], s[2], s[3], s[4], s[5], s[6], 1]);
  showFrame(false);
}

export function toggleKeyframe() {
  const n = state.current;
  const e = entryOf(n).slice();
  e[7] = e[7] ? 0 : 1;
  makeLocal(n, e);
  change('/api/keyframe', { object: state.selected, frame: n }, n, e);
  showFrame(false);
}

export function clearEntry() {
  const n = state.current;
  const e = [0, 0, 0, 0, 0, 0, 0, 1];
  makeLocal(n, e);
  change('/api/clear', { object: state.selected, frame: n }, n, e);
  showFrame(false);
}

async function answered(r, what) {
  if (r.ok && r.data.message) say(r.data.message);
  else if (!r.ok && r.status !== 409) say(t('failed', { what, why: r.data.error || r.status }), true);
  showFrame(true);
}

export async function undo() { answered(await change('/api/undo', { object: state.selected }), 'undo'); }
export async function redo() { answered(await change('/api/redo', { object: state.selected }), 'redo'); }

// Every changed table is saved; an object counts as saved only when the server says it wrote
// its table. A table that failed is named with the server's reason (and the ones saved beside
// it), and its object stays unsaved.
export async function save() {
  const r = await change('/api/save');
  if (r.ok) {
    // Saved, with what was not kept beside it (the keyframe file) said as a warning.
    say([r.data.message, r.data.warning].filter(Boolean).join('\n'), Boolean(r.data.warning));
  } else {
    if (Array.isArray(r.data.objects)) applyStatus(r.data);
    say(t('notSaved', { why: r.data.error || ('status ' + r.status) }), true);
    state.unsaved = true;
  }
  showFrame(false);
  return r;
}

// The boxes between the two keyframes around the current frame, filled evenly (x, y, width and
// height in a straight line from one keyframe to the other; the rest as the first keyframe),
// sent as ordinary changes, each then marked as no keyframe again so the stretch keeps its two.
export function fillBetweenKeyframes() {
  const n = state.current;
  const keys = keyframeBoxes();
  let a = -1, b = -1;
  for (const k of keys) {
    if (k <= n) a = k;
    else if (b < 0) b = k;
  }
  if (a === n && b < 0) { // on the last keyframe: the stretch before it
    b = a;
    a = keys.filter((k) => k < n).pop() ?? -1;
  }
  if (a < 0 || b < 0 || b - a < 2) { say(t('fillNone'), true); return 0; }
  const ea = entryOf(a), eb = entryOf(b);
  for (let m = a + 1; m < b; m++) {
    const f = (m - a) / (b - a);
    const at = (i) => Math.round(ea[i] + (eb[i] - ea[i]) * f);
    const entry = [at(0), at(1), at(2), at(3), ea[4], ea[5], ea[6], 0];
    if (sameEntry(entryOf(m), entry)) continue;
    sendEntry(m, entry.slice(0, 7).concat([1]));
    makeLocal(m, entry);
    change('/api/keyframe', { object: state.selected, frame: m }, m, entry);
  }
  say(t('filled', { a: a + 1, b: b - 1 }));
  showFrame(false);
  return b - a - 1;
}

export { settled };
