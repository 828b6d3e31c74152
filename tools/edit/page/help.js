// The ? overlay: every key of the page, in the page's language.
import { $ } from './state.js';
import { t, KEYS, japanese, keyName, labelled } from './labels.js';

export const helpOpen = () => !$('help-overlay').hidden;

export function toggleHelp() {
  const box = $('help-overlay');
  if (box.hidden) wordHelp();
  box.hidden = !box.hidden;
}

// The overlay's words, in the page's language.
export function wordHelp() {
  $('help-title').textContent = t('keysTitle');
  $('help-hint').textContent = t('keysHint');
  const table = $('help-keys');
  table.textContent = '';
  for (const [keys, en, ja] of KEYS) {
    const row = table.insertRow();
    const k = row.insertCell();
    const kbd = document.createElement('kbd');
    kbd.textContent = keyName(keys);
    k.append(kbd);
    row.insertCell().textContent = japanese ? ja : en;
  }
}

// The short list in the panel: the first keys, and where the others are.
export function keysInPanel() {
  return KEYS.slice(0, 6).map(([k, en, ja]) => labelled(keyName(k), japanese ? ja : en)).join('\n') +
    '\n' + labelled('?', t('keysTitle') + ' …');
}
