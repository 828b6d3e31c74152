// vlptv edit: the page. It shows frame n with its entry's box, the timeline of the whole table,
// and the filter's controls; every change goes to the server as one request carrying the
// version of the state it was made on. The server holds the table; this page holds a copy.
'use strict';

const ENABLE = 1, MOSAIC = 2, BLUR = 4, BLACK = 8, INVERT = 16;
const EFFECTS = [MOSAIC, BLUR, BLACK, INVERT];
const EFFECT_COLOURS = { [MOSAIC]: '#4f8ff7', [BLUR]: '#4fc38a', [BLACK]: '#c9c9c9', [INVERT]: '#c77dff' };

const japanese = (navigator.language || '').toLowerCase().startsWith('ja');
const TEXT = {
  undo: ['Undo', '元に戻す'], redo: ['Redo', 'やり直し'], track: ['Track (T)', 'トラッキング (T)'],
  preview: ['Preview (V)', 'プレビュー (V)'], save: ['Save (Ctrl+S)', '保存 (Ctrl+S)'],
  render: ['Render…', '書き出し…'], unsaved: ['● unsaved', '● 未保存'],
  frame: ['frame', 'フレーム'], keyframe: ['keyframe:', 'キーフレーム:'], yes: ['yes', 'はい'],
  no: ['no', 'いいえ'], step: ['step (Space):', 'ステップ (Space):'],
  noEntry: ['no entry on this frame: a change writes one', 'このフレームは未設定: 変更すると書き込みます'],
  noEffect: ['enabled with no effect: this box hides nothing', '効果が選ばれていません: この枠は何も隠しません'],
  disabled: ['not enabled: this frame is not masked', 'フィルタ有効がオフ: このフレームは隠されません'],
  reach: ['the box reaches past what the plug-in masks (columns 0-{x}, rows 0-{y}; its mosaic inside {mx} x {my}): that part stays visible',
          '枠がプラグインの届く範囲 (列 0-{x}, 行 0-{y}; モザイクは {mx} x {my} まで) を越えています: その部分は隠されません'],
  flagged: ['flagged by the last tracking', '前回のトラッキングで要確認'],
  flaggedTitle: ['Flagged frames (N / P)', '要確認のフレーム (N / P)'], none: ['none', 'なし'],
  previewMode: ['preview: as render saves it', 'プレビュー: 書き出し結果と同じ'],
  keys: ['E S D F: move the box (Shift: resize)\nSpace: step 1 / 8   ← →: frames (Shift: 10)\nHome End: ends   K: keyframe   Delete: clear\nDrag the box to move it, a corner to resize,\nan empty place to draw a new one.',
         'E S D F: 枠を移動 (Shift: 大きさ)\nSpace: ステップ 1 / 8   ← →: フレーム (Shift: 10)\nHome End: 先頭・末尾   K: キーフレーム   Delete: 消去\n枠をドラッグで移動、角で大きさ、\n空いた所で新しい枠。'],
  tracking: ['tracking frames {a}-{b}…', 'フレーム {a}-{b} をトラッキング中…'],
  rendering: ['rendering…', '書き出し中…'],
  renderTitle: ['Render the masked video', '隠した動画を書き出す'],
  renderName: ['file name (beside the video):', 'ファイル名 (動画と同じフォルダ):'],
  renderLossless: ['lossless (FFV1; .mkv, .avi or .nut)', 'ロスレス (FFV1; .mkv, .avi, .nut)'],
  renderHint: ['The saved table is rendered, as vlptv render does.', '保存したテーブルで vlptv render と同じように書き出します。'],
  cancel: ['Cancel', 'キャンセル'], go: ['Render', '書き出す'],
  saveFirst: ['There are unsaved changes. Save them and render?', '未保存の変更があります。保存して書き出しますか?'],
  replace: ['{name} exists. Replace it?', '{name} は既にあります。置き換えますか?'],
  leave: ['There are unsaved changes.', '未保存の変更があります。'],
  previewBusy: ['the preview waits while the video is rendered', '書き出し中はプレビューできません'],
};
const t = (key, values = {}) => {
  let s = TEXT[key][japanese ? 1 : 0];
  for (const [k, v] of Object.entries(values)) s = s.replaceAll('{' + k + '}', v);
  return s;
};
const $ = (id) => document.getElementById(id);

const state = {
  video: null, frames: [], flags: [], controls: null, reach: null,
  version: 0, unsaved: false, canUndo: false, canRedo: false, job: null,
  // Changes made here that the server has not answered yet, by frame: they are shown at once,
  // and the server's answers (which may lag behind a held key) do not undo them.
  local: new Map(),
  current: 0, step: 1, preview: false,
  // What the controls show: the current frame's entry, or what was last shown when the frame
  // has none (the filter's controls carry over in the same way).
  shown: [0, 0, 20, 50, 8, 1, ENABLE],
  drag: null,
};
let sending = Promise.resolve();
let pendingEntry = null; // an entry change not sent yet: key repeats are merged into it
let busy = 0;            // requests in flight

// ---- talking to the server

async function call(path, body) {
  busy++;
  try {
    const r = await fetch(path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin', cache: 'no-store',
    });
    const data = await r.json().catch(() => ({}));
    return { ok: r.ok, status: r.status, data };
  } finally {
    busy--;
  }
}

function say(text, error = false) {
  const s = $('status');
  s.textContent = text || '';
  s.className = error ? 'error' : '';
}

function applyStatus(d) {
  state.version = d.version;
  state.unsaved = d.unsaved;
  state.canUndo = d.undo;
  state.canRedo = d.redo;
  state.job = d.job;
}

async function loadState() {
  const r = await call('/api/state');
  if (!r.ok) { say(r.data.error || 'cannot load the state', true); return; }
  const d = r.data;
  applyStatus(d);
  state.video = d.video;
  state.frames = d.frames;
  state.local.clear();
  state.flags = d.flags;
  state.controls = d.controls;
  state.reach = d.reach;
  state.current = Math.min(state.current, d.video.frames - 1);
  buildControls();
  showFrame(true);
}

// Changes go one after another, each with the version the one before left. mine: the entry
// shown here meanwhile for body.frame, if any.
function send(path, body, after, mine) {
  sending = sending.then(async () => {
    const r = await call(path, { version: state.version, ...body });
    if (mine && state.local.get(body.frame) === mine) state.local.delete(body.frame);
    if (r.ok) {
      if (r.data.frames) {
        for (const f of r.data.frames) {
          state.frames[f.n] = f.entry;
          setFlag(f.n, f.flag);
        }
      }
      if (r.data.version !== undefined) {
        state.version = r.data.version;
        state.unsaved = r.data.unsaved;
        if (r.data.undo !== undefined) { state.canUndo = r.data.undo; state.canRedo = r.data.redo; }
      }
      if (r.data.message) say(r.data.message);
      if (after) after(r);
    } else {
      say(r.data.error || ('request failed: ' + r.status), true);
      if (r.status === 409 || r.status === 400) await loadState();
      if (after) after(r);
    }
    showFrame(r.data.frames && r.data.frames.some((f) => f.n === state.current));
  });
  return sending;
}

// ---- the table as the page holds it

function entryOf(n) { return state.local.get(n) || state.frames[n] || [0, 0, 0, 0, 0, 0, 0, 0]; }
function hasEntry(e) { return e[2] !== 0 || e[3] !== 0 || e[6] !== 0; }
function flagOf(n) {
  for (const [a, b, why] of state.flags) if (n >= a && n <= b) return why;
  return '';
}
function setFlag(n, why) {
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

// Writes the controls' values into frame n's entry (and makes it a keyframe), as the filter
// records the controls into the current frame.
function writeShown() {
  const n = state.current;
  const s = state.shown;
  const entry = [s[0], s[1], s[2], s[3], s[4], s[5], s[6], 1];
  state.local.set(n, entry);
  setFlag(n, '');
  state.unsaved = true;
  queueEntry(n, entry);
  showFrame(false);
}

function queueEntry(n, entry) {
  if (pendingEntry && pendingEntry.n === n) { pendingEntry.entry = entry; return; }
  const item = { n, entry };
  pendingEntry = item;
  sending = sending.then(async () => {
    if (pendingEntry === item) pendingEntry = null;
    const e = item.entry;
    const r = await call('/api/entry', {
      version: state.version, frame: item.n,
      entry: { x: e[0], y: e[1], width: e[2], height: e[3], cell: e[4], blur_level: e[5], flags: e[6] },
    });
    if (state.local.get(item.n) === e) state.local.delete(item.n);
    if (r.ok) {
      for (const f of r.data.frames) { state.frames[f.n] = f.entry; setFlag(f.n, f.flag); }
      state.version = r.data.version;
      state.unsaved = r.data.unsaved;
      state.canUndo = r.data.undo;
      state.canRedo = r.data.redo;
    } else {
      say(r.data.error || ('request failed: ' + r.status), true);
      await loadState();
    }
    showFrame(false);
  });
}

// ---- what is shown

function buildControls() {
  const tracks = $('tracks');
  tracks.textContent = '';
  state.controls.tracks.forEach((c, i) => {
    const row = document.createElement('label');
    row.className = 'control';
    const name = document.createElement('span');
    name.textContent = japanese ? c.ja : c.en;
    const range = document.createElement('input');
    range.type = 'range'; range.min = c.min; range.max = c.max; range.id = 'track-' + i;
    const number = document.createElement('input');
    number.type = 'number'; number.min = c.min; number.max = c.max; number.id = 'track-value-' + i;
    const changed = (v) => {
      const value = parseInt(v, 10);
      if (Number.isNaN(value)) return;
      state.shown[i] = Math.max(-32768, Math.min(32767, value));
      writeShown();
    };
    range.addEventListener('input', () => changed(range.value));
    number.addEventListener('change', () => changed(number.value));
    row.append(name, range, number);
    tracks.append(row);
  });
  const checks = $('checks');
  checks.textContent = '';
  state.controls.checks.forEach((c, k) => {
    const row = document.createElement('label');
    row.className = 'check';
    const box = document.createElement('input');
    box.type = 'checkbox'; box.id = 'check-' + k;
    box.addEventListener('change', () => {
      state.shown[6] = box.checked ? (state.shown[6] | (1 << k)) : (state.shown[6] & ~(1 << k));
      writeShown();
    });
    const name = document.createElement('span');
    name.textContent = japanese ? c.ja : c.en;
    row.append(box, name);
    checks.append(row);
  });
}

function timeText(n) {
  const v = state.video;
  const seconds = n * v.rate[1] / v.rate[0];
  const m = Math.floor(seconds / 60);
  const s = (seconds - 60 * m).toFixed(3).padStart(6, '0');
  return m + ':' + s;
}

let frameLoaded = -1, previewLoaded = false, imageVersion = -1;

function showFrame(reloadImage) {
  if (!state.video) return;
  const n = state.current;
  const e = entryOf(n);
  if (hasEntry(e)) state.shown = e.slice(0, 7);
  $('video-name').textContent = state.video.name;
  $('position').textContent = t('frame') + ' ' + n + ' / ' + (state.video.frames - 1) + '   ' +
      timeText(n) + '   (' + state.video.numbering + ')';
  const unsaved = $('unsaved');
  unsaved.hidden = !state.unsaved;
  unsaved.textContent = t('unsaved');
  $('undo').disabled = !state.canUndo;
  $('redo').disabled = !state.canRedo;
  $('preview').setAttribute('aria-pressed', state.preview ? 'true' : 'false');
  $('mode').textContent = state.preview ? t('previewMode') : '';
  // A field being typed in keeps what is typed.
  state.controls.tracks.forEach((c, i) => {
    for (const id of ['track-' + i, 'track-value-' + i]) {
      if (document.activeElement !== $(id)) $(id).value = state.shown[i];
    }
  });
  state.controls.checks.forEach((c, k) => { $('check-' + k).checked = (state.shown[6] >> k) & 1; });
  $('keyframe-label').textContent = t('keyframe');
  $('keyframe').textContent = e[7] ? t('yes') : t('no');
  $('step-label').textContent = t('step');
  $('step').textContent = state.step;
  const notes = [];
  if (!hasEntry(e)) notes.push(t('noEntry'));
  else if (!(e[6] & ENABLE)) notes.push(t('disabled'));
  else if (!(e[6] & (MOSAIC | BLUR | BLACK | INVERT))) notes.push(t('noEffect'));
  if (hasEntry(e) && reachesPast(e)) {
    const r = state.reach;
    notes.push(t('reach', { x: r.x_end - 1, y: r.y_end - 1, mx: r.mosaic_x_end, my: r.mosaic_y_end }));
  }
  $('entry-note').textContent = notes.join('\n');
  const why = flagOf(n);
  $('flag-note').textContent = why ? t('flagged') + ': ' + why : '';
  listFlagged();
  // A new picture when the frame or the mode changed, or the preview's table did.
  const wanted = state.preview ? state.version : -1;
  if (reloadImage || frameLoaded !== n || previewLoaded !== state.preview ||
      (state.preview && imageVersion !== wanted)) {
    frameLoaded = n;
    previewLoaded = state.preview;
    imageVersion = wanted;
    const img = $('frame');
    img.dataset.loaded = '';
    img.src = (state.preview ? '/api/preview?n=' : '/api/frame?n=') + n;
  }
  drawOverlay();
  drawTimeline();
}

function reachesPast(e) {
  const r = state.reach, v = state.video;
  const x1 = Math.min(e[0] + e[2], v.width), y1 = Math.min(e[1] + e[3], v.height);
  if (e[2] <= 0 || e[3] <= 0) return false;
  const pastRect = x1 > r.x_end || y1 > r.y_end;
  const pastMosaic = (e[6] & MOSAIC) && (x1 > r.mosaic_x_end || y1 > r.mosaic_y_end);
  return pastRect || pastMosaic;
}

let flaggedShown = '';
function listFlagged() {
  const key = JSON.stringify(state.flags);
  if (key === flaggedShown) return;
  flaggedShown = key;
  $('flagged-title').textContent = t('flaggedTitle');
  const list = $('flagged');
  list.textContent = '';
  if (state.flags.length === 0) {
    const li = document.createElement('li');
    li.textContent = t('none');
    li.style.cursor = 'default';
    list.append(li);
  }
  for (const [a, b, why] of state.flags) {
    const li = document.createElement('li');
    li.textContent = (a === b ? a : a + '-' + b) + ': ' + why;
    li.addEventListener('click', () => goTo(a));
    list.append(li);
  }
}

// The picture's place in the view: scaled to fit, centred.
function layout() {
  const view = $('view');
  const v = state.video;
  const scale = Math.min(view.clientWidth / v.width, view.clientHeight / v.height);
  const w = Math.round(v.width * scale), h = Math.round(v.height * scale);
  const left = Math.floor((view.clientWidth - w) / 2), top = Math.floor((view.clientHeight - h) / 2);
  return { scale, w, h, left, top };
}

function drawOverlay() {
  const view = $('view');
  const canvas = $('overlay');
  const img = $('frame');
  const L = layout();
  for (const el of [img, canvas]) {
    el.style.left = L.left + 'px';
    el.style.top = L.top + 'px';
    el.style.width = L.w + 'px';
    el.style.height = L.h + 'px';
  }
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(L.w * ratio);
  canvas.height = Math.round(L.h * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, L.w, L.h);
  void view;
  if (state.preview) return; // the picture alone, exactly as saved
  const box = state.drag ? state.drag.box : boxOf(entryOf(state.current));
  if (!box) return;
  const flagged = flagOf(state.current) !== '';
  const key = entryOf(state.current)[7];
  g.lineWidth = 2;
  g.strokeStyle = flagged ? '#ff4d4d' : key ? '#ffd54f' : '#4fc3f7';
  g.setLineDash(key || state.drag ? [] : [6, 4]);
  g.strokeRect(box.x * L.scale + 1, box.y * L.scale + 1, box.w * L.scale - 2, box.h * L.scale - 2);
  g.setLineDash([]);
  g.fillStyle = g.strokeStyle;
  for (const [cx, cy] of corners(box)) g.fillRect(cx * L.scale - 4, cy * L.scale - 4, 8, 8);
}

function boxOf(e) {
  if (!hasEntry(e) || e[2] <= 0 || e[3] <= 0) return null;
  return { x: e[0], y: e[1], w: e[2], h: e[3] };
}
function corners(b) { return [[b.x, b.y], [b.x + b.w, b.y], [b.x, b.y + b.h], [b.x + b.w, b.y + b.h]]; }

function drawTimeline() {
  const canvas = $('timeline');
  const ratio = window.devicePixelRatio || 1;
  const W = canvas.clientWidth, H = canvas.clientHeight;
  canvas.width = Math.round(W * ratio);
  canvas.height = Math.round(H * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = '#1d1f21';
  g.fillRect(0, 0, W, H);
  const frames = state.video.frames;
  const x = (n) => n * W / frames;
  const fw = Math.max(1, W / frames);
  // Four lanes, one per effect, for the enabled entries.
  const lane = (k) => 14 + k * 10;
  for (let n = 0; n < frames; n++) {
    const e = entryOf(n);
    if (!(e[6] & ENABLE)) continue;
    EFFECTS.forEach((bit, k) => {
      if (e[6] & bit) { g.fillStyle = EFFECT_COLOURS[bit]; g.fillRect(x(n), lane(k), fw, 8); }
    });
  }
  // Flagged runs in red under the lanes.
  g.fillStyle = '#ff4d4d';
  for (const [a, b] of state.flags) g.fillRect(x(a), 56, Math.max(2, x(b + 1) - x(a)), 8);
  // Keyframes as ticks above.
  g.fillStyle = '#ffd54f';
  for (let n = 0; n < frames; n++) if (entryOf(n)[7]) g.fillRect(x(n), 2, Math.max(2, fw), 10);
  // A running job over its stretch.
  const job = state.job;
  if (job && job.state === 'running') {
    const a = job.kind === 'track' ? job.first : 0, b = job.kind === 'track' ? job.last : frames - 1;
    const part = job.total > 0 ? job.done / job.total : 0;
    g.fillStyle = 'rgba(120,170,255,.25)';
    g.fillRect(x(a), 0, x(b + 1) - x(a), H);
    g.fillStyle = 'rgba(120,170,255,.8)';
    g.fillRect(x(a), H - 4, (x(b + 1) - x(a)) * part, 4);
  }
  // The current frame.
  g.fillStyle = '#ffffff';
  g.fillRect(x(state.current), 0, Math.max(2, fw), H);
}

// ---- moving about

function goTo(n) {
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

// ---- the filter's keys

function moveKey(key, shift) {
  const c = state.controls.tracks;
  const s = state.shown;
  const step = state.step;
  // As the filter's window: the bound on the side of the movement only.
  const down = (i) => { s[i] -= step; if (s[i] < c[i].min) s[i] = c[i].min; };
  const up = (i) => { s[i] += step; if (s[i] > c[i].max) s[i] = c[i].max; };
  if (key === 'e') shift ? down(3) : down(1);
  if (key === 'd') shift ? up(3) : up(1);
  if (key === 's') shift ? down(2) : down(0);
  if (key === 'f') shift ? up(2) : up(0);
  writeShown();
}

function onKey(ev) {
  if (!state.video || ev.target.tagName === 'INPUT' || $('render-dialog').open) return;
  const key = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
  const ctrl = ev.ctrlKey || ev.metaKey;
  let handled = true;
  if (ctrl && key === 'z') ev.shiftKey ? redo() : undo();
  else if (ctrl && key === 'y') redo();
  else if (ctrl && key === 's') save();
  else if (ctrl) handled = false;
  else if ('esdf'.includes(key) && key.length === 1) moveKey(key, ev.shiftKey);
  else if (key === ' ') { state.step = state.step === 1 ? 8 : 1; showFrame(false); }
  else if (key === 'ArrowLeft') goTo(state.current - (ev.shiftKey ? 10 : 1));
  else if (key === 'ArrowRight') goTo(state.current + (ev.shiftKey ? 10 : 1));
  else if (key === 'Home') goTo(0);
  else if (key === 'End') goTo(state.video.frames - 1);
  else if (key === 'k') toggleKeyframe();
  else if (key === 'Delete') clearEntry();
  else if (key === 't') track();
  else if (key === 'n') nextFlagged(1);
  else if (key === 'p') nextFlagged(-1);
  else if (key === 'v') { state.preview = !state.preview; showFrame(false); }
  else handled = false;
  if (handled) ev.preventDefault();
}

function toggleKeyframe() {
  const n = state.current;
  const e = entryOf(n).slice();
  e[7] = e[7] ? 0 : 1;
  state.local.set(n, e);
  setFlag(n, '');
  send('/api/keyframe', { frame: n }, null, e);
  showFrame(false);
}

function clearEntry() {
  const n = state.current;
  const e = [0, 0, 0, 0, 0, 0, 0, 1];
  state.local.set(n, e);
  setFlag(n, '');
  send('/api/clear', { frame: n }, null, e);
  showFrame(false);
}

function undo() { send('/api/undo', {}, () => showFrame(true)); }
function redo() { send('/api/redo', {}, () => showFrame(true)); }
function save() { return send('/api/save', {}); }

async function track() {
  await sending;
  const r = await call('/api/track', { version: state.version, frame: state.current });
  if (!r.ok) { say(r.data.error || 'tracking did not start', true); if (r.status === 409) await loadState(); return; }
  say(t('tracking', { a: r.data.first, b: r.data.last }));
  poll();
}

// ---- the mouse

function videoPoint(ev) {
  const L = layout();
  const rect = $('overlay').getBoundingClientRect();
  return { x: (ev.clientX - rect.left) / L.scale, y: (ev.clientY - rect.top) / L.scale, L };
}

function onMouseDown(ev) {
  if (state.preview || ev.button !== 0) return;
  $('view').focus();
  const p = videoPoint(ev);
  const box = boxOf(entryOf(state.current));
  const near = 8 / p.L.scale;
  let mode = 'draw', corner = null;
  if (box) {
    const found = corners(box).findIndex(([cx, cy]) => Math.abs(cx - p.x) <= near && Math.abs(cy - p.y) <= near);
    if (found >= 0) { mode = 'resize'; corner = found; }
    else if (p.x >= box.x && p.x < box.x + box.w && p.y >= box.y && p.y < box.y + box.h) mode = 'move';
  }
  state.drag = { mode, corner, start: p, from: box ? { ...box } : null, box: box ? { ...box } : { x: p.x, y: p.y, w: 0, h: 0 } };
  ev.preventDefault();
}

function onMouseMove(ev) {
  const d = state.drag;
  if (!d) return;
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
    d.box = { x: x0, y: y0, w: Math.max(1, x1 - x0), h: Math.max(1, y1 - y0) };
  }
  drawOverlay();
}

function onMouseUp() {
  const d = state.drag;
  if (!d) return;
  state.drag = null;
  const b = d.box;
  const moved = !d.from || b.x !== d.from.x || b.y !== d.from.y || b.w !== d.from.w || b.h !== d.from.h;
  if (moved && !(d.mode === 'draw' && (b.w < 3 || b.h < 3))) {
    state.shown[0] = b.x; state.shown[1] = b.y; state.shown[2] = b.w; state.shown[3] = b.h;
    if (!(state.shown[6] & ENABLE)) state.shown[6] |= ENABLE;
    writeShown();
  } else {
    drawOverlay();
  }
}

function onTimeline(ev) {
  if (ev.type === 'mousemove' && !(ev.buttons & 1)) {
    const n = timelineFrame(ev);
    const why = flagOf(n);
    $('timeline').title = t('frame') + ' ' + n + (why ? ': ' + why : '');
    return;
  }
  goTo(timelineFrame(ev));
}
function timelineFrame(ev) {
  const rect = $('timeline').getBoundingClientRect();
  return Math.floor((ev.clientX - rect.left) / rect.width * state.video.frames);
}

// ---- render

function openRender() {
  const name = state.video.name.replace(/\.[^.]*$/, '');
  $('render-name').value = $('render-name').value || name + '-masked.mp4';
  $('render-dialog').showModal();
}

async function startRender(overwrite) {
  await sending;
  if (state.unsaved) {
    if (!confirm(t('saveFirst'))) return;
    await save();
    if (state.unsaved) return;
  }
  const name = $('render-name').value.trim();
  const r = await call('/api/render', { version: state.version, output: name, overwrite, lossless: $('render-lossless').checked });
  if (!r.ok) {
    if (r.data.exists && confirm(t('replace', { name }))) return startRender(true);
    if (!r.data.exists) say(r.data.error || 'render did not start', true);
    return;
  }
  say(t('rendering'));
  poll();
}

// ---- keeping up with the server (another tab, a job)

let polling = null;
let jobTold = null; // the job whose outcome was last shown
async function poll() {
  clearTimeout(polling);
  const r = await call('/api/status');
  if (r.ok) {
    const d = r.data;
    state.job = d.job;
    if (d.version !== state.version && busy === 0 && !pendingEntry && state.local.size === 0) {
      await loadState();
    } else {
      state.unsaved = d.unsaved;
      state.canUndo = d.undo;
      state.canRedo = d.redo;
    }
    const job = d.job;
    if (job && job.state === 'running') {
      const part = job.total ? Math.round(100 * job.done / job.total) : 0;
      say((job.kind === 'track' ? t('tracking', { a: job.first, b: job.last }) : t('rendering')) + ' ' + part + '%');
    } else if (job && job.id !== jobTold) {
      jobTold = job.id;
      say(job.message, job.state === 'failed');
    }
    showFrame(false);
  }
  const running = state.job && state.job.state === 'running';
  polling = setTimeout(poll, running ? 300 : 1000);
}

// ---- start

function start() {
  for (const id of ['undo', 'redo', 'track', 'preview', 'save', 'render']) $(id).textContent = t(id);
  $('keys-help').textContent = t('keys');
  $('render-title').textContent = t('renderTitle');
  $('render-name-label').textContent = t('renderName');
  $('render-lossless-label').textContent = t('renderLossless');
  $('render-hint').textContent = t('renderHint');
  $('render-cancel').textContent = t('cancel');
  $('render-go').textContent = t('go');
  document.documentElement.lang = japanese ? 'ja' : 'en';
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('track').addEventListener('click', track);
  $('save').addEventListener('click', save);
  $('preview').addEventListener('click', () => { state.preview = !state.preview; showFrame(false); });
  $('render').addEventListener('click', openRender);
  $('render-dialog').addEventListener('close', () => {
    if ($('render-dialog').returnValue === 'go') startRender(false);
  });
  document.addEventListener('keydown', onKey);
  const overlay = $('overlay');
  overlay.addEventListener('mousedown', onMouseDown);
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);
  const timeline = $('timeline');
  timeline.addEventListener('mousedown', onTimeline);
  timeline.addEventListener('mousemove', onTimeline);
  $('frame').addEventListener('load', () => { $('frame').dataset.loaded = String(frameLoaded) + (previewLoaded ? 'p' : ''); });
  $('frame').addEventListener('error', () => { if (state.preview) say(t('previewBusy'), true); });
  window.addEventListener('resize', () => showFrame(false));
  window.addEventListener('beforeunload', (ev) => {
    if (state.unsaved || pendingEntry) { ev.preventDefault(); ev.returnValue = t('leave'); return t('leave'); }
  });
  loadState().then(() => {
    // The outcome of a job that ended before this page was opened is not news.
    if (state.job && state.job.state !== 'running') jobTold = state.job.id;
    poll();
  });
  $('view').focus();
}

document.addEventListener('DOMContentLoaded', start);
