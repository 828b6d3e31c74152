// The tables as the page holds them, one per object (a person, a plate): the server's copy, the
// changes made here that the server has not confirmed yet, the flags of the last tracking; which
// object is selected; and what the filter's controls show.

export const ENABLE = 1, MOSAIC = 2, BLUR = 4, BLACK = 8, INVERT = 16;
export const EFFECTS = [MOSAIC, BLUR, BLACK, INVERT];
export const EMPTY = [0, 0, 0, 0, 0, 0, 0, 0];

// One object: its table's name and path, its frames and flagged runs as the server holds them,
// the changes made here not confirmed yet (by frame: shown at once, kept until the server's
// answer, which may lag behind a held key, confirms them), and whether it has unsaved changes.
export function newObject(name = '', table = '') {
  return { name, table, frames: [], flags: [], local: new Map(), unsaved: false, canUndo: false, canRedo: false };
}

export const state = {
  video: null, controls: null, reach: null, table: '',
  objects: [newObject()], selected: 0,
  version: 0, unsaved: false, job: null,
  warnings: [], recovery: [],
  current: 0, step: 1, preview: false, previewRefused: false, playing: false,
  // What the controls show: the current frame's entry, or what was last shown when the frame
  // has none (the filter's controls carry over in the same way).
  shown: [0, 0, 20, 50, 8, 1, ENABLE],
  drag: null,
  // The picture's zoom (1: fitted to the view) and pan, in video pixels of the view's centre.
  zoom: 1, centre: null,
};

// The selected object's frames, flags, changes not confirmed and history, under the names the
// page used when it had one table: everything that acts on "the" table acts on the selected one.
export const selectedObject = () => state.objects[state.selected];
for (const name of ['frames', 'flags', 'local', 'canUndo', 'canRedo']) {
  Object.defineProperty(state, name, {
    get: () => selectedObject()[name],
    set: (value) => { selectedObject()[name] = value; },
  });
}

export const $ = (id) => document.getElementById(id);

const objectAt = (k) => state.objects[k] || state.objects[0];
export function entryOf(n, k = state.selected) {
  const o = objectAt(k);
  return o.local.get(n) || o.frames[n] || EMPTY;
}
export function hasEntry(e) { return e[2] !== 0 || e[3] !== 0 || e[6] !== 0; }
export const sameEntry = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

export function flagOf(n, k = state.selected) {
  for (const [a, b, why] of objectAt(k).flags) if (n >= a && n <= b) return why;
  return '';
}

export function setFlag(n, why, k = state.selected) {
  const o = objectAt(k);
  const runs = [];
  for (const [a, b, w] of o.flags) {
    if (n < a || n > b) { runs.push([a, b, w]); continue; }
    if (a < n) runs.push([a, n - 1, w]);
    if (n < b) runs.push([n + 1, b, w]);
  }
  if (why) runs.push([n, n, why]);
  runs.sort((p, q) => p[0] - q[0]);
  o.flags = runs;
}

// A control's value kept inside the filter's own range, as the server serves it.
export function clampControl(i, value) {
  const c = state.controls.tracks[i];
  return Math.max(c.min, Math.min(c.max, Math.round(value)));
}

// The server's answer to a change of object k: its frames.
export function applyFrames(frames, k = state.selected) {
  const o = objectAt(k);
  for (const f of frames || []) {
    o.frames[f.n] = f.entry;
    setFlag(f.n, f.flag, k);
  }
}
// The version, what is unsaved and what can be undone, per object where the server says so.
export function applyStatus(d) {
  if (d.version !== undefined) state.version = d.version;
  if (d.unsaved !== undefined) state.unsaved = d.unsaved;
  if (Array.isArray(d.objects)) {
    d.objects.forEach((s, k) => {
      const o = state.objects[k];
      if (!o) return;
      o.unsaved = Boolean(s.unsaved);
      o.canUndo = Boolean(s.undo);
      o.canRedo = Boolean(s.redo);
    });
  } else if (d.undo !== undefined) {
    state.canUndo = d.undo; state.canRedo = d.redo;
    if (d.unsaved !== undefined) selectedObject().unsaved = d.unsaved;
  }
}
export function applyState(d) {
  // Each object's frames and flags; an answer of one table (no objects) is object 0's.
  const served = Array.isArray(d.objects) && d.objects.length && d.objects[0].frames
    ? d.objects : [{ name: d.table || '', table: d.table || '', frames: d.frames, flags: d.flags }];
  state.objects = served.map((s, k) => {
    const o = state.objects[k] || newObject();
    Object.assign(o, { name: s.name, table: s.table, frames: s.frames, flags: s.flags });
    return o;
  });
  state.selected = Math.min(state.selected, state.objects.length - 1);
  applyStatus(d);
  state.job = d.job;
  state.video = d.video;
  state.controls = d.controls;
  state.reach = d.reach;
  state.table = d.table || '';
  state.warnings = Array.isArray(d.warnings) ? d.warnings : [];
  state.recovery = Array.isArray(d.recovery) ? d.recovery : [];
  state.current = Math.min(state.current, d.video.frames - 1);
}

export function keyframeBoxes() {
  const found = [];
  for (let n = 0; n < state.video.frames; n++) {
    const e = entryOf(n);
    if (e[7] && e[2] > 0 && e[3] > 0) found.push(n);
  }
  return found;
}
