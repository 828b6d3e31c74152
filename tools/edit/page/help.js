// The ? overlay: every key of the page, in the page's language.
import { $ } from './state.js';
import { t, KEYS, japanese } from './labels.js';

export const helpOpen = () => !$('help-overlay').hidden;

export function toggleHelp() {
  const box = $('help-overlay');
  if (box.hidden) {
    $('help-title').textContent = t('keysTitle');
    $('help-hint').textContent = t('keysHint');
    const table = $('help-keys');
    table.textContent = '';
    for (const [keys, en, ja] of KEYS) {
      const row = table.insertRow();
      const k = row.insertCell();
      const kbd = document.createElement('kbd');
      kbd.textContent = keys;
      k.append(kbd);
      row.insertCell().textContent = japanese ? ja : en;
    }
  }
  box.hidden = !box.hidden;
}

// The short list in the panel: the first keys, and where the others are.
export function keysInPanel() {
  return KEYS.slice(0, 6).map(([k, en, ja]) => k + ': ' + (japanese ? ja : en)).join('\n') +
    '\n?: ' + t('keysTitle') + ' …';
}
