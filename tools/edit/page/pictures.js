// The frames' pictures: asked at the size they are shown (full size when zoomed in), kept as
// object URLs in a small cache so that a frame seen comes back at once, the next frames asked
// ahead of the key in the direction of travel, and only the latest frame wanted fetched: frames
// the user has passed (a held key, a seek) are dropped, not queued.
import { state, $ } from './state.js';

const KEPT = 48;   // pictures in the cache
const AHEAD = 3;   // frames asked ahead of the one shown (more while playing)
const IN_FLIGHT = 3;

const cache = new Map(); // key -> { key, n, url, ready, fetching, abort, failed }
let widthServed = true;  // false once the server refuses w=
let wantedKey = null, shownKey = null, direction = 1, lastWanted = -1;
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

const keyOf = (n, w, preview) => (preview ? 'p' + n + '@' + state.version : n + '@' + w);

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

// Fetches one picture into the cache; tries again while it is still wanted or ahead.
async function fetchPicture(n, w, preview) {
  const key = keyOf(n, w, preview);
  let c = cache.get(key);
  if (c) { cache.delete(key); cache.set(key, c); return c.ready; } // most recently used last
  c = { key, n, preview, url: null, fetching: true, abort: new AbortController() };
  cache.set(key, c);
  c.ready = (async () => {
    for (let i = 0; ; i++) {
      const target = (preview ? '/api/preview?n=' : '/api/frame?n=') + n +
        (w && widthServed && !preview ? '&w=' + w : '');
      let r = null;
      try {
        r = await fetch(target, { signal: c.abort.signal, credentials: 'same-origin' });
      } catch (e) {
        if (c.abort.signal.aborted) break;
      }
      if (r && r.ok) {
        const blob = await r.blob().catch(() => null);
        if (blob) {
          c.url = URL.createObjectURL(blob);
          // Decoded ahead, so that showing it is a swap.
          const image = new Image();
          image.src = c.url;
          await image.decode().catch(() => {});
          break;
        }
      } else if (r && r.status === 400 && w && widthServed && !preview) {
        widthServed = false; // a server that sends frames at full size only
        c.fetching = false;
        cache.delete(key);
        return fetchPicture(n, 0, preview);
      } else if (r) {
        c.failed = (await r.json().catch(() => ({}))).error || String(r.status);
        break;
      }
      // No answer: again while the frame is still wanted or ahead.
      if (key !== wantedKey && !inWindow(n)) break;
      await new Promise((res) => setTimeout(res, Math.min(5000, 150 << i)));
    }
    c.fetching = false;
    if (!c.url) cache.delete(key);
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
export async function want(n, shownWidth, zoomed) {
  const preview = state.preview;
  const w = preview ? 0 : pictureWidth(shownWidth, zoomed);
  const key = keyOf(n, w, preview);
  if (key === wantedKey) return;
  if (lastWanted >= 0 && n !== lastWanted) direction = n > lastWanted ? 1 : -1;
  lastWanted = n;
  wantedKey = key;
  // Frames behind the one wanted, or far from it, are not fetched any longer.
  for (const c of [...cache.values()]) {
    if (c.fetching && c.key !== key && (c.preview || !inWindow(c.n))) forget(c.key);
  }
  const img = $('frame');
  img.dataset.loaded = '';
  const c = await fetchPicture(n, w, preview);
  if (wantedKey !== key) return;
  if (!c.url) { hooks.failed(n, preview, c.failed); return; }
  show(c, preview ? n + 'p' : String(n));
  if (!preview) ahead(n, w);
}

function show(c, label) {
  const img = $('frame');
  shownKey = c.key;
  img.dataset.frame = label;
  if (img.src === c.url && img.complete) { img.dataset.loaded = label; hooks.shown(); return; }
  img.src = c.url;
}

// The frames after n in the direction of travel, a few at a time.
function ahead(n, w) {
  const count = state.playing ? 8 : AHEAD;
  let flying = [...cache.values()].filter((c) => c.fetching).length;
  for (let k = 1; k <= count && flying < IN_FLIGHT; k++) {
    const m = n + k * direction;
    if (m < 0 || m >= state.video.frames) break;
    if (cache.has(keyOf(m, w, false))) continue;
    flying++;
    fetchPicture(m, w, false).then(() => {
      if (lastWanted === n && keyOf(n, w, false) === shownKey) ahead(n, w);
    });
  }
}

// The picture element says which frame it shows once it is loaded.
export function watchPicture() {
  const img = $('frame');
  img.addEventListener('load', () => { img.dataset.loaded = img.dataset.frame || ''; hooks.shown(); });
}

// A new table: previews made from the one before are of no use.
export function dropPreviews() {
  for (const c of [...cache.values()]) if (c.preview && c.key !== shownKey) forget(c.key);
}
// Forgets what is wanted, so that the same frame is asked again (the preview of a new version).
export function wantAgain() { wantedKey = null; }
