// What is shown: the picture and its box, the panel's controls and notes, the timeline with its
// ruler and lanes, the messages of the server and of the jobs.
import { state, $, ENABLE, MOSAIC, BLUR, BLACK, INVERT, EFFECTS, entryOf, hasEntry, flagOf } from './state.js';
import { t, flagReason, controlName } from './labels.js';
import { want, wantAgain } from './pictures.js';
import { net, pendingCount, failedCount, isPending, offered } from './requests.js';
import { colourOf, drawOtherBoxes, label, showObjectBar, drawObjectLanes, timelineHeight } from './objects.js';

const EFFECT_COLOURS = { [MOSAIC]: '#4f8ff7', [BLUR]: '#4fc38a', [BLACK]: '#c9c9c9', [INVERT]: '#c77dff' };

export function say(text, error = false) {
  const s = $('status');
  s.textContent = text || '';
  s.className = error ? 'error' : '';
}

function timeText(n) {
  const v = state.video;
  const seconds = n * v.rate[1] / v.rate[0];
  const m = Math.floor(seconds / 60);
  const s = (seconds - 60 * m).toFixed(3).padStart(6, '0');
  return m + ':' + s;
}

// The picture's place in the view: fitted and centred, times the zoom about state.centre.
export function layout() {
  const view = $('view');
  const v = state.video;
  const vw = view.clientWidth, vh = view.clientHeight;
  const fit = Math.min(vw / v.width, vh / v.height);
  const scale = fit * state.zoom;
  const w = Math.round(v.width * scale), h = Math.round(v.height * scale);
  let left = Math.floor((vw - w) / 2), top = Math.floor((vh - h) / 2);
  if (state.zoom > 1 && state.centre) {
    // The centre stays where the picture still covers the view.
    const half = (size, span) => Math.min(size / 2, span / 2 / scale);
    const cx = Math.max(half(v.width, vw), Math.min(v.width - half(v.width, vw), state.centre.x));
    const cy = Math.max(half(v.height, vh), Math.min(v.height - half(v.height, vh), state.centre.y));
    state.centre = { x: cx, y: cy };
    if (w > vw) left = Math.round(vw / 2 - cx * scale);
    if (h > vh) top = Math.round(vh / 2 - cy * scale);
  }
  // The part of the picture inside the view, where the box is drawn.
  const x0 = Math.max(0, left), y0 = Math.max(0, top);
  const x1 = Math.min(vw, left + w), y1 = Math.min(vh, top + h);
  return { scale, w, h, left, top, visible: { left: x0, top: y0, w: x1 - x0, h: y1 - y0 } };
}

export function showFrame(reloadImage = false) {
  if (!state.video) return;
  const n = state.current;
  const e = entryOf(n);
  if (hasEntry(e)) state.shown = e.slice(0, 7);
  $('video-name').textContent = state.video.name;
  $('position').textContent = t('frame') + ' ' + n + ' / ' + (state.video.frames - 1) + '   ' +
      timeText(n) + '   (' + state.video.numbering + ')';
  const pending = pendingCount();
  const unsaved = $('unsaved');
  unsaved.hidden = !(state.unsaved || pending > 0 || offered.length > 0);
  unsaved.textContent = t('unsaved');
  const notSent = $('not-sent');
  notSent.hidden = !(failedCount() > 0 || net.failing && pending > 0);
  notSent.textContent = t('notSent', { count: pending });
  showObjectBar();
  $('undo').disabled = !state.canUndo;
  $('redo').disabled = !state.canRedo;
  $('preview').setAttribute('aria-pressed', state.preview ? 'true' : 'false');
  $('play').textContent = state.playing ? t('pause') : t('play');
  $('play').setAttribute('aria-pressed', state.playing ? 'true' : 'false');
  $('mode').textContent = (state.preview ? t('previewMode') : '') +
      (state.zoom > 1 ? (state.preview ? '  ' : '') + Math.round(state.zoom * 100) + '%' : '');
  showControls();
  $('keyframe-label').textContent = t('keyframe');
  $('keyframe').textContent = e[7] ? t('yes') : t('no');
  $('step-label').textContent = t('step');
  $('step').textContent = state.step;
  const notes = [];
  if (isPending(n)) notes.push(t('notSentFrame'));
  if (!hasEntry(e)) notes.push(t('noEntry'));
  else if (!(e[6] & ENABLE)) notes.push(t('disabled'));
  else if (!(e[6] & (MOSAIC | BLUR | BLACK | INVERT))) notes.push(t('noEffect'));
  const past = hasEntry(e) ? reachPast(e) : null;
  if (past) {
    const r = state.reach;
    notes.push(t(past, { x: r.x_end - 1, y: r.y_end - 1, mx: r.mosaic_x_end, my: r.mosaic_y_end }));
  }
  $('entry-note').textContent = notes.join('\n');
  const why = flagOf(n);
  $('flag-note').textContent = why ? t('flagged') + ': ' + flagReason(why) : '';
  listFlagged();
  if (reloadImage) wantAgain();
  const L = layout();
  want(n, L.w, state.zoom > 1);
  drawOverlay(L);
  drawTimeline();
}

// The controls show the entry, except a field being typed in, which keeps what is typed.
function showControls() {
  state.controls.tracks.forEach((c, i) => {
    for (const id of ['track-' + i, 'track-value-' + i]) {
      if (document.activeElement !== $(id)) $(id).value = state.shown[i];
    }
  });
  state.controls.checks.forEach((c, k) => { $('check-' + k).checked = (state.shown[6] >> k) & 1; });
}

// 'reachAll' when nothing of the box can be masked, 'reach' when a part of it stays visible,
// null when the plug-in reaches all of it (or with --whole).
function reachPast(e) {
  const r = state.reach, v = state.video;
  if (state.controls.whole) return null; // --whole masks boxes anywhere
  const x1 = Math.min(e[0] + e[2], v.width), y1 = Math.min(e[1] + e[3], v.height);
  if (e[2] <= 0 || e[3] <= 0) return null;
  const beyond = (xEnd, yEnd) => e[0] >= xEnd || e[1] >= yEnd;
  const otherEffects = e[6] & (BLUR | BLACK | INVERT);
  const nothingMasked = beyond(r.x_end, r.y_end) ||
    (!otherEffects && (e[6] & MOSAIC) && beyond(r.mosaic_x_end, r.mosaic_y_end));
  if (nothingMasked) return 'reachAll';
  const pastRect = x1 > r.x_end || y1 > r.y_end;
  const pastMosaic = (e[6] & MOSAIC) && (x1 > r.mosaic_x_end || y1 > r.mosaic_y_end);
  return pastRect || pastMosaic ? 'reach' : null;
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
    li.textContent = (a === b ? a : a + '-' + b) + ': ' + flagReason(why);
    li.dataset.frame = a;
    list.append(li);
  }
}

export function boxOf(e) {
  if (!hasEntry(e) || e[2] <= 0 || e[3] <= 0) return null;
  return { x: e[0], y: e[1], w: e[2], h: e[3] };
}
export function corners(b) { return [[b.x, b.y], [b.x + b.w, b.y], [b.x, b.y + b.h], [b.x + b.w, b.y + b.h]]; }

export function drawOverlay(L = layout()) {
  const canvas = $('overlay');
  const img = $('frame');
  img.style.left = L.left + 'px';
  img.style.top = L.top + 'px';
  img.style.width = L.w + 'px';
  img.style.height = L.h + 'px';
  const vis = L.visible;
  canvas.style.left = vis.left + 'px';
  canvas.style.top = vis.top + 'px';
  canvas.style.width = vis.w + 'px';
  canvas.style.height = vis.h + 'px';
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(vis.w * ratio);
  canvas.height = Math.round(vis.h * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, (L.left - vis.left) * ratio, (L.top - vis.top) * ratio);
  if (state.preview) return; // the picture alone, exactly as saved
  const s = L.scale;
  drawOtherBoxes(g, s);
  // The selected object's box: its colour (red on a flagged frame), solid on a keyframe, thicker,
  // with its corners to drag.
  const box = state.drag && state.drag.box ? state.drag.box : boxOf(entryOf(state.current));
  if (!box) return;
  const flagged = flagOf(state.current) !== '';
  const key = entryOf(state.current)[7];
  g.lineWidth = 2.5;
  g.strokeStyle = flagged ? '#ff4d4d' : colourOf(state.selected);
  g.setLineDash(key || state.drag ? [] : [6, 4]);
  g.strokeRect(box.x * s + 1, box.y * s + 1, box.w * s - 2, box.h * s - 2);
  g.setLineDash([]);
  g.fillStyle = g.strokeStyle;
  for (const [cx, cy] of corners(box)) g.fillRect(cx * s - 4, cy * s - 4, 8, 8);
  label(g, state.objects[state.selected].name, box, s, colourOf(state.selected), flagged, true);
}

// ---- the timeline: a ruler of frame numbers, keyframes, one lane per effect, the flags

const RULER = 13, KEYS_Y = 14, LANE_Y = 23, FLAGS_Y = 64;
const lane = (k) => LANE_Y + k * 10;

// A step between numbered ticks of 1, 2 or 5 times a power of ten, some 80 px apart or more.
function rulerStep(frames, width) {
  const least = frames * 80 / Math.max(1, width);
  for (let p = 1; ; p *= 10) for (const m of [1, 2, 5]) if (m * p >= least) return m * p;
}

export function drawTimeline() {
  const canvas = $('timeline');
  const ratio = window.devicePixelRatio || 1;
  const height = timelineHeight() + 'px';
  if (canvas.style.height !== height) canvas.style.height = height;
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
  // The ruler.
  const step = rulerStep(frames, W);
  g.fillStyle = '#8a939c';
  g.font = '9px system-ui, sans-serif';
  g.textBaseline = 'top';
  for (let n = 0; n < frames; n += step / 5) {
    const major = n % step === 0;
    g.fillRect(Math.round(x(n)), major ? 0 : RULER - 4, 1, major ? RULER : 4);
    if (major) g.fillText(String(n), Math.round(x(n)) + 2, 0);
  }
  // Lanes, one per effect, for the enabled entries; flagged runs under them.
  for (let n = 0; n < frames; n++) {
    const e = entryOf(n);
    if (!(e[6] & ENABLE)) continue;
    EFFECTS.forEach((bit, k) => {
      if (e[6] & bit) { g.fillStyle = EFFECT_COLOURS[bit]; g.fillRect(x(n), lane(k), fw, 8); }
    });
  }
  g.fillStyle = '#ff4d4d';
  for (const [a, b] of state.flags) g.fillRect(x(a), FLAGS_Y, Math.max(2, x(b + 1) - x(a)), 8);
  // Keyframes as ticks above the lanes.
  g.fillStyle = '#ffd54f';
  for (let n = 0; n < frames; n++) if (entryOf(n)[7]) g.fillRect(x(n), KEYS_Y, Math.max(2, fw), 7);
  // The lanes' names at their left end, over what is drawn.
  g.font = '8px system-ui, sans-serif';
  t('lanes').split('|').forEach((name, k) => {
    const y = k < 4 ? lane(k) : FLAGS_Y;
    g.fillStyle = 'rgba(29,31,33,.7)';
    g.fillRect(0, y, g.measureText(name).width + 4, 8);
    g.fillStyle = '#e6e6e6';
    g.fillText(name, 2, y);
  });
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
  drawObjectLanes(g, W, x, fw);
  g.fillStyle = '#ffffff';
  g.fillRect(x(state.current), 0, Math.max(2, fw), H);
}

// What the tooltip says of frame n: object k's entry and its flag (the object named when there
// are several).
export function describeFrame(n, k = state.selected) {
  const e = entryOf(n, k);
  const names = state.controls.checks.map(controlName);
  let text = t('frame') + ' ' + n + '  ' + timeText(n) +
    (state.objects.length > 1 ? '  ' + state.objects[k].name : '');
  if (hasEntry(e)) {
    const on = names.filter((_, k) => e[6] & (1 << k));
    text += '\n' + e[0] + ', ' + e[1] + '  ' + e[2] + ' x ' + e[3] + '  ' + (on.join(' ') || '-');
  } else {
    text += '\n' + t('noEntry');
  }
  if (e[7]) text += '\n' + t('keyframe') + ' ' + t('yes');
  const why = flagOf(n, k);
  if (why) text += '\n' + t('flagged') + ': ' + flagReason(why);
  if (isPending(n, k)) text += '\n' + t('notSentFrame');
  return text;
}

// ---- messages: the state's warnings, recovery files, the last job's messages

let messagesShown = '';
export function showMessages(jobMessages) {
  const items = [];
  for (const p of state.recovery) items.push({ level: 'warning', text: t('recovery', { path: p }) });
  for (const w of state.warnings) items.push(typeof w === 'string' ? { level: 'warning', text: w } : w);
  for (const m of jobMessages || []) items.push(m);
  const key = JSON.stringify(items);
  if (key === messagesShown) return;
  messagesShown = key;
  $('messages-title').textContent = t('messagesTitle');
  $('messages-title').hidden = items.length === 0;
  const list = $('messages');
  list.textContent = '';
  for (const m of items) {
    const li = document.createElement('li');
    li.className = m.level === 'note' ? 'note' : 'warning';
    li.textContent = (m.level === 'note' ? t('note') : t('warning')) + ': ' + m.text;
    list.append(li);
  }
}
