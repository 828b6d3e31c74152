// What the server says, in the page's language. Each of its messages comes as English text in a
// field F and its key and values in F_said ({key, values}); the English page shows the text, the
// Japanese one words the key from this catalogue. A value that is itself a message ({key,
// values}) is worded too; a list is joined; "detail" is the English text of a reason without a
// key of its own (a system's error, a video's note), shown as it came.
import { japanese } from './labels.js';

const SAID = {
  refused: 'エディタが要求を受け付けませんでした（{detail}）',
  failed: 'エディタで処理できませんでした（{detail}）',
  stale: 'このページは最新の変更（このタブか別のタブでの変更）を反映していなかったため、最新の状態にしました。必要ならもう一度操作してください',
  nothingToUndo: '元に戻す操作はありません',
  nothingToRedo: 'やり直す操作はありません',
  saved: '{tables} を保存しました',
  notSaved: '{failed}{savedToo}',
  savedToo: '（{saved} は保存しました）',
  changedOnDisk: '{table} はこのエディタで開いた後にほかのプログラムが変更したため、そのままにしました。変更はこのエディタ{keptIn}に残っています',
  notWritten: '{table} を書き込めませんでした（{detail}）。変更はこのエディタ{keptIn}に残っています',
  keptIn: 'と復旧ファイル {kept}',
  notes: '{notes}',
  saveNote: '注意：{detail}',
  tooManyObjects: 'このエディタで扱える対象は {most} 個までです',
  badName: '対象の名前は半角英数字と _ - で 1～{most} 文字です（その名前の表 NAME.dat を {first} と同じフォルダに作ります）',
  nameOpen: '{path} はここで開いている対象の表です。新しい対象はファイルを置き換えません。別の名前にしてください',
  nameExists: '{path} は既にあります。新しい対象はファイルを置き換えません。別の名前にしてください',
  nameKeyframes: '{path} にはキーフレームのファイル（{sidecar}）があります。新しい対象はファイルを置き換えません。別の名前にしてください',
  objectMade: '新しい対象の空の表 {table} を作りました',
  noKeyframe: '{object} のフレーム {frames} に、領域のあるキーフレームがありません。先にその範囲のフレームで領域を描いてください（K でキーフレームにもできます）',
  busyTracking: 'トラッキング中です。終わってからもう一度操作してください',
  busyRendering: '書き出し中です。終わってからもう一度操作してください',
  keyframesChanged: 'トラッキング中に {object} のフレーム {frames} のキーフレームが変わったため、何も記録していません。もう一度 T を押してください',
  tracked: 'フレーム {frames} をトラッキングしました。{written} フレームを記録し、{flagged} フレームが要確認です',
  trackedObject: '{object} のフレーム {frames} をトラッキングしました。{written} フレームを記録し、{flagged} フレームが要確認です',
  stopped: '中止しました。何も記録していません',
  renderSaveFirst: '先に保存してください。書き出しは保存した表から動画を作ります',
  outputExists: '{name} は既にあります。置き換えますか？',
  badOutput: '書き出し先はファイル名だけにしてください（動画と同じフォルダに書き出します）。「{name}」は使えません',
  rendered: '{output} を書き出しました',
  renderedOne: '{output} を書き出しました。入っているのは {object} の領域だけで、{others} の領域は入っていません（vlptv render は 1 つの表で書き出します。ほかの表でもう一度書き出してください）',
  previewBusy: '書き出し中はプレビューできません',
  frameOutside: 'フレーム {n} は動画の範囲（0～{last}）の外です',
  jobNote: '{detail}',
};

function word(said) {
  const form = SAID[said.key];
  const values = said.values || {};
  if (form === undefined) return null;
  // The parts some messages add when they have them.
  const extra = {
    savedToo: Array.isArray(values.saved) && values.saved.length ? fill(SAID.savedToo, values) : '',
    keptIn: values.kept ? fill(SAID.keptIn, values) : '',
  };
  return fill(form, { ...values, ...extra });
}

function fill(form, values) {
  return form.replace(/\{(\w+)\}/g, (whole, name) => {
    const v = values[name];
    if (v === undefined) return whole;
    // Runs of frames ("0-119, 200") as Japanese writes a range.
    if (name === 'frames') return String(v).replace(/(\d)-(\d)/g, '$1～$2');
    return valueText(v);
  });
}

function valueText(v) {
  if (Array.isArray(v)) return v.map(valueText).join('、');
  if (v && typeof v === 'object' && typeof v.key === 'string') return word(v) ?? '';
  return String(v);
}

// The message in field of a server's answer (or a job), in the page's language; fallback when
// there is none.
export function told(data, field = 'error', fallback = '') {
  if (!data) return fallback;
  const said = data[field + '_said'];
  if (japanese && said && said.key) {
    const text = word(said);
    if (text !== null) return text;
  }
  return data[field] || fallback;
}
