// Tracking and rendering, which the server runs one at a time: started from the page, their
// progress, messages and outcome shown, cancelled with the Cancel button; and the poll that keeps
// the page up to date with the server (another tab, a job), which carries on through errors.
import { state, $, applyStatus } from './state.js';
import { t } from './labels.js';
import { request, settled, busy, net } from './requests.js';
import { say, showFrame, showMessages } from './drawing.js';
import { loadState, save } from './edits.js';

let polling = null;
let jobTold = null; // the job whose outcome was last shown

export async function track() {
  await settled();
  const r = await request('/api/track', { version: state.version, frame: state.current, object: state.selected });
  if (!r.ok) {
    say(r.data.error || 'tracking did not start', true);
    if (r.status === 409) { await loadState(); showFrame(false); }
    return;
  }
  say(t('tracking', { a: r.data.first, b: r.data.last }));
  poll();
}

export function openRender() {
  const name = state.video.name.replace(/\.[^.]*$/, '');
  $('render-name').value = $('render-name').value || name + '-masked.mp4';
  $('render-dialog').showModal();
}

export async function startRender(overwrite) {
  await settled();
  if (state.unsaved) {
    if (!confirm(t('saveFirst'))) return;
    const saved = await save();
    if (!saved.ok || state.unsaved) return;
  }
  const name = $('render-name').value.trim();
  const r = await request('/api/render', { version: state.version, output: name, overwrite,
                                           lossless: $('render-lossless').checked, object: state.selected });
  if (!r.ok) {
    if (r.data.exists && confirm(t('replace', { name }))) return startRender(true);
    if (!r.data.exists) say(r.data.error || 'render did not start', true);
    return;
  }
  say(t('rendering'));
  poll();
}

export async function cancelJob() {
  const button = $('cancel-job');
  button.disabled = true;
  say(t('cancelling'));
  const r = await request('/api/cancel', {});
  if (!r.ok) say(t('failed', { what: t('stop'), why: r.data.error || r.status }), true);
  poll();
}

function showJob(job) {
  const running = !!job && job.state === 'running';
  const button = $('cancel-job');
  if (button.hidden === running) button.disabled = false;
  button.hidden = !running;
  const bar = $('progress');
  bar.hidden = !running;
  if (running) {
    const part = job.total ? job.done / job.total : 0;
    bar.max = 1;
    bar.value = part;
    if (!button.disabled) {
      say((job.kind === 'track' ? t('tracking', { a: job.first, b: job.last }) : t('rendering')) +
          ' ' + Math.round(100 * part) + '%');
    }
  } else if (job && job.id !== jobTold) {
    jobTold = job.id;
    say(job.message, job.state === 'failed');
  }
  showMessages(job && Array.isArray(job.messages) ? job.messages : []);
}

// The server's state every second (every 300 ms while a job runs). Nothing stops it: no
// answer is tried again on the next turn, and the page says so meanwhile.
let pollBusy = false, pollAgain = false;
// The server's state changed (another tab, a job) and the page has not loaded it yet.
let reloadOwed = false;
export async function poll() {
  clearTimeout(polling);
  if (pollBusy) { pollAgain = true; return; }
  pollBusy = true;
  try {
    await pollOnce();
  } catch (e) {
    say(String((e && e.message) || e), true);
  } finally {
    pollBusy = false;
  }
  const running = state.job && state.job.state === 'running';
  polling = setTimeout(poll, pollAgain ? 0 : running ? 300 : 1000);
  pollAgain = false;
}

async function pollOnce() {
  const r = await request('/api/status', undefined, 1);
  if (!r.ok) {
    if (!net.failing) say(r.data.error || ('status ' + r.status), true);
    showFrame(false);
    return;
  }
  const d = r.data;
  const ended = state.job && state.job.state === 'running' && !(d.job && d.job.state === 'running');
  state.job = d.job;
  if (d.version !== state.version || ended) reloadOwed = true;
  // Never while a request is on its way: the state loaded would not have its answer, and a
  // change sent again must not take the version it moved itself.
  if (reloadOwed && !busy()) {
    reloadOwed = false;
    await loadState();
  } else {
    applyStatus({ ...d, version: undefined });
  }
  showJob(state.job);
  const again = state.previewRefused && !(state.job && state.job.state === 'running');
  if (again) state.previewRefused = false;
  showFrame(again);
}

// The outcome of a job that ended before this page was opened is not news.
export function startPolling() {
  if (state.job && state.job.state !== 'running') jobTold = state.job.id;
  poll();
}
