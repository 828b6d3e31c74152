// Talking to the server so that nothing the user did is lost, whatever fails. A request that
// gets no answer (the network, the server busy) is tried again after a growing pause (capped),
// as the same request: the same body, the same version and the same request id, which the
// server remembers, so that one whose answer was lost gets that answer again and is never made
// twice. Changes go one after another, each with the version the one before left, and stay in a
// journal in sessionStorage until the server confirms them, so that a reload offers them back.
import { state, applyFrames, applyStatus, sameEntry } from './state.js';

// Object k's frames as the server holds them, and its changes not confirmed.
const framesOf = (k) => (state.objects[k] || state.objects[0]).frames;
const localOf = (k) => (state.objects[k] || state.objects[0]).local;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PAUSES = [150, 300, 600, 1200, 2500, 5000]; // then every 5 s

// What the rest of the page is told: a change confirmed or not, the server lost or back, an
// error to show, the state to load again.
const hooks = { changed() {}, say() {}, reload: async () => {} };
export function requestHooks(h) { Object.assign(hooks, h); }

// The connection as the page sees it: failing while requests get no answer.
export const net = { failing: false, what: '' };

// Request ids: this page's own random part, then a count.
const pageId = Array.from(crypto.getRandomValues(new Uint8Array(12)),
  (b) => b.toString(16).padStart(2, '0')).join('');
let requestsMade = 0;
const requestId = () => pageId + '-' + (++requestsMade);

// Requests other than changes (track, render, a new object) on their way.
let posting = 0;

// One request, once; never throws: a network error is status 0.
export async function call(path, body) {
  try {
    const r = await fetch(path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin', cache: 'no-store',
    });
    const data = await r.json().catch(() => ({}));
    return { ok: r.ok, status: r.status, data };
  } catch (e) {
    return { ok: false, status: 0, data: { error: String((e && e.message) || e) } };
  }
}

// No answer, or an answer that says to ask again later.
export const unanswered = (r) => r.status === 0 || r.status === 408 || r.status === 502 ||
  r.status === 503 || r.status === 504;

function failing(path) {
  if (!net.failing || net.what !== path) { net.failing = true; net.what = path; hooks.changed(); }
}
function answered() {
  if (net.failing) { net.failing = false; hooks.changed(); }
}

// A read, or a request with a body (one request id for all its tries), tried up to `tries`
// times.
export async function request(path, body, tries = 6) {
  const sent = body === undefined ? undefined : { request: requestId(), ...body };
  if (sent) posting++;
  try {
    for (let i = 0; ; i++) {
      const r = await call(path, sent);
      if (!unanswered(r)) { answered(); return r; }
      failing(path);
      if (i + 1 >= tries) return r;
      await sleep(PAUSES[Math.min(i, PAUSES.length - 1)]);
    }
  } finally {
    if (sent) posting--;
  }
}

// ---- changes, in order

// Each: { path, body, object, frame, expect, failed, resolve }. object: the one the change is
// made to (body.object; the selected one for a change that names none); frame and expect (the
// entry the frame holds once the change is made) for changes to one frame, which the journal
// keeps.
const queue = [];
let working = false;
// Changes the server never confirmed, from before a reload or refused: offered to the user.
export const offered = [];

const journalKey = () => 'vlptv-edit-journal ' + location.host + ' ' + state.table;

function writeJournal() {
  const items = offered.concat(queue.filter((c) => c.frame !== undefined))
    .map(({ path, body, object, frame, expect }) => ({ path, body, object, frame, expect }));
  try {
    if (items.length) sessionStorage.setItem(journalKey(), JSON.stringify(items));
    else sessionStorage.removeItem(journalKey());
  } catch (e) {
    // Storage full or turned off: the changes are still in this tab, shown as not sent.
  }
}

// The journal a page before this one left; its changes the server already holds are dropped.
export function readJournal() {
  let items = [];
  try { items = JSON.parse(sessionStorage.getItem(journalKey()) || '[]'); } catch (e) { items = []; }
  offered.length = 0;
  for (const c of Array.isArray(items) ? items : []) {
    if (!c || typeof c.path !== 'string') continue;
    c.object = Number.isInteger(c.object) && state.objects[c.object] ? c.object : 0;
    if (Number.isInteger(c.frame) && Array.isArray(c.expect) && c.frame >= 0 &&
        c.frame < state.video.frames && !sameEntry(framesOf(c.object)[c.frame], c.expect)) {
      offered.push(c);
    }
  }
  writeJournal();
  return offered.length;
}

// The offered changes go to the server (each only if the frame does not hold it already).
export function sendOffered(makeLocal) {
  const items = offered.splice(0);
  let count = 0;
  for (const c of items) {
    const now = framesOf(c.object)[c.frame] || [];
    if (sameEntry(now, c.expect)) continue;
    let expect = c.expect;
    if (c.path === '/api/keyframe') {
      // A toggle, not a setting: sent again only where the keyframe differs.
      if (now[7] === c.expect[7]) continue;
      expect = now.slice(0, 7).concat([c.expect[7]]);
    }
    makeLocal(c.frame, expect, c.object);
    change(c.path, { ...c.body, object: c.object }, c.frame, expect);
    count++;
  }
  writeJournal();
  return count;
}
export function dropOffered() { offered.length = 0; writeJournal(); }

export const pendingCount = () => queue.filter((c) => c.frame !== undefined).length;
// Whether any change (undo, redo and save too) or other request is queued or on its way.
export const busy = () => queue.length > 0 || posting > 0;
export const failedCount = () => queue.filter((c) => c.failed).length;
export const isPending = (n, k = state.selected) => queue.some((c) => c.frame === n && c.object === k);
export const pendingOf = (k) => queue.filter((c) => c.frame !== undefined && c.object === k).length;
export const settled = () => new Promise((resolve) => {
  if (queue.length === 0) resolve();
  else queue[queue.length - 1].done.push(resolve);
});

// Queues a change; an entry for the frame of the last change not yet sent replaces it (a held
// key sends its last value, not every step).
export function change(path, body = {}, frame, expect) {
  const object = body.object !== undefined ? body.object : state.selected;
  const last = queue[queue.length - 1];
  if (last && !last.started && path === '/api/entry' && last.path === path && last.frame === frame &&
      last.object === object) {
    last.body = body;
    last.expect = expect;
    writeJournal();
    return last.promise;
  }
  const item = { path, body, object, frame, expect, id: requestId(), failed: false, started: false, done: [] };
  item.promise = new Promise((resolve) => { item.resolve = resolve; });
  queue.push(item);
  writeJournal();
  work();
  return item.promise;
}

async function work() {
  if (working) return;
  working = true;
  while (queue.length) {
    const item = queue[0];
    item.started = true;
    const r = await deliver(item);
    queue.shift();
    if (item.frame !== undefined && localOf(item.object).get(item.frame) === item.expect) {
      localOf(item.object).delete(item.frame);
    }
    writeJournal();
    item.resolve(r);
    for (const f of item.done) f();
    hooks.changed(r, item);
  }
  working = false;
}

// Sends one change until the server answers it. Without an answer it is tried again as it was
// first sent: with the version it was made on (whatever the page loaded since) and its request
// id, so that a copy of one that did arrive gets the answer it was given, never made twice.
async function deliver(item) {
  if (item.version === undefined) item.version = state.version;
  for (let i = 0; ; i++) {
    const r = await call(item.path, { version: item.version, request: item.id, ...item.body });
    if (r.ok) {
      answered();
      item.failed = false;
      applyFrames(r.data.frames, r.data.object !== undefined ? r.data.object : item.object);
      applyStatus(r.data);
      return r;
    }
    if (unanswered(r)) {
      item.failed = true;
      failing(item.path);
      await sleep(PAUSES[Math.min(i, PAUSES.length - 1)]);
      continue;
    }
    answered();
    item.failed = false;
    if (r.status === 409 && r.data.version !== undefined) {
      // The server has moved on: by this change itself (its answer lost) or by another tab.
      await hooks.reload();
      if (item.frame !== undefined && sameEntry(framesOf(item.object)[item.frame] || [], item.expect)) {
        return { ok: true, status: 200, data: {} };
      }
      if (item.frame !== undefined) offered.push(item);
      hooks.say(r.data.error || ('refused: ' + r.status), true);
      return r;
    }
    if (item.frame !== undefined) offered.push(item);
    hooks.say(r.data.error || (item.path + ': ' + r.status), true);
    return r;
  }
}
