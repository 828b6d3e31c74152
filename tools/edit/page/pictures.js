// The frames' pictures: asked at the size they are shown (full size when zoomed in), kept as
// object URLs in a small cache so that a frame seen comes back at once, the next frames asked
// ahead of the key in the direction of travel, and only the latest frame wanted fetched: frames
// the user has passed (a held key, a seek) are dropped, not queued.
import { state, $ } from './state.js';

const KEPT = 48;   // pictures in the cache
const AHEAD = 3;   // frames asked ahead of the one shown (more while playing)
const IN_FLIGHT = 1; // fetched ahead at a time: a seek waits behind one at most

const cache = new Map(); // key -> { key, n, url, ready, fetching, abort, failed }
let widthServed = true;  // false once the server refuses w=
let wantedKey = null, shownKey = null, direction = 1, lastWanted = -1, stepped = true;
let hooks = { failed() {}, shown() {} };
export function pictureHooks(h) { hooks = { ...hooks, ...h }; }

// The width to ask for: what the picture covers on the screen in device pixels, rounded up to a
// multiple of 64 (a resize by a few pixels keeps the cache); 0 for full size.
export function pictureWidth(shownWidth, zoomed) {
  const v = state.video;
  if (zoomed || !widthServed) return 0;
  const w = Math.ceil(shownWidth * (window.devicePixelRatio || 1) / 64) * 64;
  return w >= v.width ? 0 : Math.max(16, w);
}

// A preview is of the selected object's table, as it is at this version.
const keyOf = (n, w, preview) => (preview ? 'p' + n + '@' + state.version + '/' + state.selected : n + '@' + w);

function forget(key) {
  const c = cache.get(key);
  if (!c) return;
  if (c.abort) c.abort.abort();
  if (c.url) URL.revokeObjectURL(c.url);
  cache.delete(key);
}

function trim() {
  for (const key of cache.keys()) {
    if (cache.size <= KEPT) break;
    const c = cache.get(key);
    if (key !== shownKey && key !== wantedKey && !c.fetching) forget(key);
  }
}

// Fetches one picture into the cache (decoded too if asked); tries again while it is still
// wanted or ahead.
async function fetchPicture(n, w, preview, decode = false) {
  const key = keyOf(n, w, preview);
  let c = cache.get(key);
  if (c) { cache.delete(key); cache.set(key, c); return c.ready; } // most recently used last
  c = { key, n, preview, object: state.selected, url: null, fetching: true, abort: new AbortController() };
  cache.set(key, c);
  c.ready = (async () => {
    for (let i = 0; ; i++) {
      const target = (preview ? '/api/preview?n=' : '/api/frame?n=') + n +
        (w && widthServed && !preview ? '&w=' + w : '') + (preview && c.object ? '&object=' + c.object : '');
      let r = null;
      try {
        r = await fetch(target, { signal: c.abort.signal, credentials: 'same-origin', priority: decode ? 'low' : 'high' });
      } catch (e) {
        if (c.abort.signal.aborted) break;
      }
      if (r && r.ok) {
        const blob = await r.blob().catch(() => null);
        if (blob) {
          c.url = URL.createObjectURL(blob);
          if (decode) {
            // A frame asked ahead is decoded too, so that showing it is a swap; a frame wanted
            // now goes straight to the picture, which decodes it.
            const image = new Image();
            image.src = c.url;
            await image.decode().catch(() => {});
          }
          break;
        }
      } else if (r && r.status === 400 && w && widthServed && !preview) {
        widthServed = false; // a server that sends frames at full size only
        c.fetching = false;
        cache.delete(key);
        return fetchPicture(n, 0, preview, decode);
      } else if (r) {
        c.failed = (await r.json().catch(() => ({}))).error || String(r.status);
        c.refused = r.status === 409; // the plug-in is busy with a render
        break;
      }
      // No answer: again while the frame is still wanted or ahead.
      if (key !== wantedKey && !inWindow(n)) break;
      await new Promise((res) => setTimeout(res, Math.min(5000, 150 << i)));
    }
    c.fetching = false;
    if (!c.url && cache.get(key) === c) cache.delete(key);
    trim();
    return c;
  })();
  return c.ready;
}

function inWindow(n) {
  const ahead = state.playing ? 8 : AHEAD;
  const d = (n - lastWanted) * direction;
  return d >= 0 && d <= ahead;
}

// Shows frame n (its picture, or its preview with the table of now). shownWidth: the picture's
// width on the screen; zoomed: shown larger than it fits.
let wanted = null;   // { n, w, preview, key } of the latest frame wanted and not shown yet
let pumping = false; // a wanted picture is on its way
let aheadOf = null;  // { n, w } of the frame whose next ones are asked ahead; null for a preview
export function want(n, shownWidth, zoomed) {
  const preview = state.preview;
  const w = preview ? 0 : pictureWidth(shownWidth, zoomed);
  const key = keyOf(n, w, preview);
  if (key === wantedKey) return;
  // A step sets the direction of travel; after a jump the frames ahead are the next ones, and
  // only one: the server's time goes to the next jump rather than to frames not looked at.
  if (lastWanted >= 0 && n !== lastWanted) {
    stepped = Math.abs(n - lastWanted) <= 10;
    direction = n < lastWanted && stepped ? -1 : 1;
  }
  lastWanted = n;
  wantedKey = key;
  $('frame').dataset.loaded = '';
  aheadOf = preview ? null : { n, w };
  const c = cache.get(key);
  if (c && c.url) {
    cache.delete(key);
    cache.set(key, c);
    wanted = null;
    show(c, preview ? n + 'p' : String(n));
    askAhead();
    return;
  }
  wanted = { n, w, preview, key };
  pump();
}

// One wanted picture on its way at a time. The server decodes one frame after another, so a
// frame wanted meanwhile waits, and only the latest one wanted is asked for then: frames passed
// by a held key are skipped, not queued.
async function pump() {
  if (pumping) return;
  pumping = true;
  while (wanted) {
    const { n, w, preview, key } = wanted;
    const c = await fetchPicture(n, w, preview);
    if (wantedKey !== key) continue; // another frame is wanted now
    wanted = null;
    if (c.url) show(c, preview ? n + 'p' : String(n));
    else hooks.failed(n, preview, c.failed, c.refused);
  }
  pumping = false;
  askAhead();
}

function show(c, label) {
  const img = $('frame');
  shownKey = c.key;
  img.dataset.frame = label;
  if (img.src === c.url && img.complete) { img.dataset.loaded = label; hooks.shown(); return; }
  img.src = c.url;
}

// The frames after the last one wanted in the direction of travel, one at a time while nothing
// is wanted. Asked again whenever a picture comes in: the one wanted, or one asked ahead, which
// may be of a frame left behind (a jump while it was on its way) and still holds the slot.
function askAhead() {
  if (!aheadOf || aheadOf.n !== lastWanted) return;
  const { n, w } = aheadOf;
  const count = state.playing ? 8 : stepped ? AHEAD : 1;
  if (pumping || [...cache.values()].filter((c) => c.fetching).length >= IN_FLIGHT) return;
  for (let k = 1; k <= count; k++) {
    const m = n + k * direction;
    if (m < 0 || m >= state.video.frames) return;
    if (cache.has(keyOf(m, w, false))) continue;
    fetchPicture(m, w, false, true).then(askAhead);
    return;
  }
}

// The picture element says which frame it shows once it is loaded.
export function watchPicture() {
  const img = $('frame');
  img.addEventListener('load', () => { img.dataset.loaded = img.dataset.frame || ''; hooks.shown(); });
}

// A new table: previews made from the one before are of no use. The one shown stays, and so
// does the one wanted: dropped on its way it would never come (the same table again when a job
// ends), and one of an older table gives way to the next wanted once it is in.
export function dropPreviews() {
  for (const c of [...cache.values()]) {
    if (c.preview && c.key !== shownKey && c.key !== wantedKey) forget(c.key);
  }
}
// Forgets what is wanted, so that the same frame is asked again (the preview of a new version).
export function wantAgain() { wantedKey = null; }
