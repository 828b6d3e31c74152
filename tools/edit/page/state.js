// The table as the page holds it: the server's copy, the changes made here that the server has
// not confirmed yet, the flags of the last tracking, and what the filter's controls show.

export const ENABLE = 1, MOSAIC = 2, BLUR = 4, BLACK = 8, INVERT = 16;
export const EFFECTS = [MOSAIC, BLUR, BLACK, INVERT];
export const EMPTY = [0, 0, 0, 0, 0, 0, 0, 0];

export const state = {
  video: null, frames: [], flags: [], controls: null, reach: null, table: '',
  version: 0, unsaved: false, canUndo: false, canRedo: false, job: null,
  warnings: [], recovery: [],
  // Changes made here that the server has not confirmed, by frame: shown at once, kept until
  // the server's answer (which may lag behind a held key) confirms them.
  local: new Map(),
  current: 0, step: 1, preview: false, playing: false,
  // What the controls show: the current frame's entry, or what was last shown when the frame
  // has none (the filter's controls carry over in the same way).
  shown: [0, 0, 20, 50, 8, 1, ENABLE],
  drag: null,
  // The picture's zoom (1: fitted to the view) and pan, in video pixels of the view's centre.
  zoom: 1, centre: null,
};

export const $ = (id) => document.getElementById(id);

export function entryOf(n) { return state.local.get(n) || state.frames[n] || EMPTY; }
export function hasEntry(e) { return e[2] !== 0 || e[3] !== 0 || e[6] !== 0; }
export const sameEntry = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

export function flagOf(n) {
  for (const [a, b, why] of state.flags) if (n >= a && n <= b) return why;
  return '';
}

export function setFlag(n, why) {
  const runs = [];
  for (const [a, b, w] of state.flags) {
    if (n < a || n > b) { runs.push([a, b, w]); continue; }
    if (a < n) runs.push([a, n - 1, w]);
    if (n < b) runs.push([n + 1, b, w]);
  }
  if (why) runs.push([n, n, why]);
  runs.sort((p, q) => p[0] - q[0]);
  state.flags = runs;
}

// A control's value kept inside the filter's own range, as the server serves it.
export function clampControl(i, value) {
  const c = state.controls.tracks[i];
  return Math.max(c.min, Math.min(c.max, Math.round(value)));
}

// The server's answer to a change: its frames, version and what can be undone.
export function applyFrames(frames) {
  for (const f of frames || []) {
    state.frames[f.n] = f.entry;
    setFlag(f.n, f.flag);
  }
}
export function applyStatus(d) {
  if (d.version !== undefined) state.version = d.version;
  if (d.unsaved !== undefined) state.unsaved = d.unsaved;
  if (d.undo !== undefined) { state.canUndo = d.undo; state.canRedo = d.redo; }
}
export function applyState(d) {
  applyStatus(d);
  state.job = d.job;
  state.video = d.video;
  state.frames = d.frames;
  state.flags = d.flags;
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
