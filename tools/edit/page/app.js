// vlptv edit: the page. It shows frame n with its entry's box, the timeline of the whole table,
// and the filter's controls; every change goes to the server as one request carrying the
// version of the state it was made on. The server holds the table; this page holds a copy and
// the changes the server has not confirmed yet (requests.js). The modules:
//   labels.js   the words, English and Japanese     state.js     the table as the page holds it
//   requests.js retries, the queue, the journal      pictures.js  the frames' pictures and cache
//   drawing.js  the picture, panel and timeline      edits.js     the user's changes
//   input.js    keys and mouse                       jobs.js      track, render, the poll
//   help.js     the ? overlay                    objects.js   the objects: colours, boxes, lanes, Tab, new
import { state, $, clampControl } from './state.js';
import { t, japanese, controlName } from './labels.js';
import { requestHooks, net, readJournal, sendOffered, dropOffered, offered, pendingCount } from './requests.js';
import { pictureHooks, watchPicture } from './pictures.js';
import { say, showFrame } from './drawing.js';
import { loadState, writeShown, makeLocal, undo, redo, save } from './edits.js';
import { listen, togglePlay } from './input.js';
import { track, openRender, startRender, cancelJob, startPolling } from './jobs.js';
import { toggleHelp, keysInPanel } from './help.js';
import { objectHooks, openNewObject, makeObject } from './objects.js';

// The filter's controls, with the ranges the server serves (the filter's own).
function buildControls() {
  const tracks = $('tracks');
  tracks.textContent = '';
  state.controls.tracks.forEach((c, i) => {
    const row = document.createElement('label');
    row.className = 'control';
    const name = document.createElement('span');
    name.textContent = controlName(c);
    const range = document.createElement('input');
    range.type = 'range'; range.min = c.min; range.max = c.max; range.id = 'track-' + i;
    const number = document.createElement('input');
    number.type = 'number'; number.min = c.min; number.max = c.max; number.id = 'track-value-' + i;
    const changed = (input) => {
      const value = parseInt(input.value, 10);
      if (Number.isNaN(value)) return;
      state.shown[i] = clampControl(i, value);
      if (String(state.shown[i]) !== input.value) input.value = state.shown[i];
      writeShown();
    };
    range.addEventListener('input', () => changed(range));
    number.addEventListener('change', () => changed(number));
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
    name.textContent = controlName(c);
    row.append(box, name);
    checks.append(row);
  });
}

// Changes a page before this one (reloaded, closed by accident) made and never had confirmed.
function offerJournal() {
  const bar = $('journal');
  bar.hidden = offered.length === 0;
  if (bar.hidden) return;
  $('journal-text').textContent = t('journal', { count: offered.length });
}

let wasFailing = false;
function connectionChanged() {
  if (net.failing && !wasFailing) say(t('offline', { what: net.what }), true);
  if (!net.failing && wasFailing) say(t('backOnline'));
  wasFailing = net.failing;
}

async function start() {
  for (const id of ['undo', 'redo', 'track', 'preview', 'save', 'render', 'play', 'help']) $(id).textContent = t(id);
  $('cancel-job').textContent = t('stop');
  $('keys-help').textContent = keysInPanel();
  $('render-title').textContent = t('renderTitle');
  $('render-name-label').textContent = t('renderName');
  $('render-lossless-label').textContent = t('renderLossless');
  $('render-hint').textContent = t('renderHint');
  $('render-cancel').textContent = t('cancel');
  $('render-go').textContent = t('go');
  $('journal-send').textContent = t('journalSend');
  $('journal-drop').textContent = t('journalDrop');
  $('new-object').textContent = t('newObject');
  $('object-title').textContent = t('objectTitle');
  $('object-name-label').textContent = t('objectName');
  $('object-cancel').textContent = t('cancel');
  $('object-go').textContent = t('create');
  document.documentElement.lang = japanese ? 'ja' : 'en';
  requestHooks({
    changed: () => { connectionChanged(); offerJournal(); showFrame(false); },
    say,
    reload: loadState,
  });
  objectHooks({ show: () => showFrame(false), say, reload: loadState });
  pictureHooks({
    failed: (n, preview, why, refused) => {
      // A preview refused while a render runs is asked again once no job runs (see jobs.js).
      state.previewRefused = preview && refused;
      say(state.previewRefused ? t('previewBusy') : t('failed', { what: preview ? t('previewOf', { n }) : t('frame') + ' ' + n, why }), true);
    },
  });
  watchPicture();
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('track').addEventListener('click', track);
  $('save').addEventListener('click', save);
  $('play').addEventListener('click', togglePlay);
  $('help').addEventListener('click', toggleHelp);
  $('help-overlay').addEventListener('click', toggleHelp);
  $('cancel-job').addEventListener('click', cancelJob);
  $('preview').addEventListener('click', () => { state.preview = !state.preview; showFrame(false); });
  $('render').addEventListener('click', openRender);
  $('new-object').addEventListener('click', openNewObject);
  // Enter in the name makes the object (the dialog's first button is Cancel).
  $('object-name').addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') { ev.preventDefault(); $('object-dialog').close('go'); }
  });
  $('object-dialog').addEventListener('close', () => {
    const name = $('object-name').value.trim();
    if ($('object-dialog').returnValue === 'go' && name) makeObject(name);
    $('view').focus();
  });
  $('render-dialog').addEventListener('close', () => {
    if ($('render-dialog').returnValue === 'go') startRender(false);
    $('view').focus();
  });
  $('journal-send').addEventListener('click', () => {
    say(t('journalSent', { count: sendOffered(makeLocal) }));
    offerJournal();
    showFrame(false);
  });
  $('journal-drop').addEventListener('click', () => { dropOffered(); offerJournal(); showFrame(false); });
  listen();
  window.addEventListener('resize', () => showFrame(false));
  window.addEventListener('beforeunload', (ev) => {
    if (state.unsaved || pendingCount() > 0 || offered.length > 0) { ev.preventDefault(); ev.returnValue = t('leave'); return t('leave'); }
  });
  $('view').focus();
  if (!(await loadState())) return;
  buildControls();
  readJournal();
  offerJournal();
  showFrame(true);
  startPolling();
}

document.addEventListener('DOMContentLoaded', start);
