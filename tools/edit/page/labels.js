// The page's words, in English and in Japanese, with the terms of docs/terms.tsv (one word a
// thing, the same as the readmes and the plug-in): the language the user chose on the page
// (kept in localStorage), else the browser's; and the names the tracking gives its flags, which
// the server sends in English.

const LANGUAGE_KEY = 'vlptv-edit-language';

function chosenLanguage() {
  try {
    const kept = localStorage.getItem(LANGUAGE_KEY);
    if (kept === 'ja' || kept === 'en') return kept === 'ja';
  } catch (e) {
    // Storage turned off: the browser's language.
  }
  return (navigator.language || '').toLowerCase().startsWith('ja');
}

export let japanese = chosenLanguage();

// The other language, kept for the next visit.
export function switchLanguage() {
  japanese = !japanese;
  try {
    localStorage.setItem(LANGUAGE_KEY, japanese ? 'ja' : 'en');
  } catch (e) {
    // Not kept: this page still switches.
  }
}

const TEXT = {
  undo: ['Undo', '元に戻す'], redo: ['Redo', 'やり直し'], track: ['Track', 'トラッキング'],
  preview: ['Preview', 'プレビュー'], save: ['Save', '保存'],
  render: ['Render…', '書き出し…'], unsaved: ['● unsaved', '● 未保存'],
  play: ['Play', '再生'], pause: ['Pause', '一時停止'],
  stop: ['Cancel', '中止'], help: ['Keys (?)', 'キー操作 (?)'],
  language: ['English', '日本語'],
  keyTip: ['key: {key}', 'キー：{key}'],
  languageTip: ['表示を日本語にする', 'Show the page in English'],
  frame: ['frame', 'フレーム'], keyframe: ['keyframe:', 'キーフレーム：'], yes: ['yes', 'はい'],
  no: ['no', 'いいえ'], step: ['step (Space):', '移動量 (Space)：'],
  time: ['frames numbered by time', 'フレーム番号は時刻順'],
  decoded: ['frames numbered as decoded', 'フレーム番号はデコード順'],
  noEntry: ['no record on this frame: a change writes one', 'このフレームには記録がありません。変更すると記録します'],
  noEffect: ['enabled with no effect: this region hides nothing', '効果が選ばれていません。この領域は何も隠しません'],
  disabled: ['not enabled: this frame is not masked', 'フィルタ有効がオフです。このフレームは隠されません'],
  reach: ['the region reaches past what the plug-in masks (columns 0-{x}, rows 0-{y}; its mosaic inside {mx} x {my}): that part stays visible (--whole masks it; the rendered video then differs from what AviUtl renders)',
          '領域が隠せる範囲（x 0～{x}、y 0～{y}。モザイクは x 0～{mxl}、y 0～{myl}）を越えています。越えた部分は隠されません（--whole なら隠します。その場合、書き出した動画は AviUtl の書き出しとは異なります）'],
  reachAll: ['the whole region is beyond what the plug-in masks (columns 0-{x}, rows 0-{y}; its mosaic inside {mx} x {my}): nothing of it is hidden on this frame (--whole masks it; the rendered video then differs from what AviUtl renders)',
             '領域全体が隠せる範囲（x 0～{x}、y 0～{y}。モザイクは x 0～{mxl}、y 0～{myl}）の外です。このフレームでは何も隠されません（--whole なら隠します。その場合、書き出した動画は AviUtl の書き出しとは異なります）'],
  flagged: ['flagged by the last tracking', '前回のトラッキングで要確認'],
  flaggedTitle: ['Flagged frames (N / P)', '要確認のフレーム (N / P)'], none: ['none', 'なし'],
  previewMode: ['preview: as render saves it', 'プレビュー：書き出しと同じ結果'],
  tracking: ['tracking frames {a}-{b}…', 'フレーム {a}～{b} をトラッキング中…'],
  rendering: ['rendering…', '書き出し中…'],
  cancelling: ['cancelling…', '中止しています…'],
  renderTitle: ['Render the masked video', '隠した動画を書き出す'],
  renderName: ['file name (beside the video):', 'ファイル名（動画と同じフォルダ）：'],
  renderLossless: ['lossless (FFV1; .mkv, .avi or .nut)', 'ロスレス（FFV1。.mkv、.avi、.nut）'],
  renderHint: ['The saved table is rendered, as vlptv render does.', '保存した表で、vlptv render と同じように書き出します。'],
  cancel: ['Cancel', 'キャンセル'], go: ['Render', '書き出す'],
  saveFirst: ['There are unsaved changes. Save them and render?', '未保存の変更があります。保存して書き出しますか？'],
  replace: ['{name} exists. Replace it?', '{name} は既にあります。置き換えますか？'],
  leave: ['There are unsaved changes.', '未保存の変更があります。'],
  previewBusy: ['the preview waits while the video is rendered', '書き出し中はプレビューできません'],
  previewOf: ['the preview of frame {n}', 'フレーム {n} のプレビュー'],
  notSent: ['{count} change(s) not confirmed by the editor yet: retrying', '{count} 件の変更がまだエディタに届いていません。再送中'],
  notSentFrame: ['this frame\'s change has not reached the editor yet', 'このフレームの変更はまだエディタに届いていません'],
  offline: ['the editor does not answer ({what}): trying again', 'エディタが応答しません（{what}）。再試行中'],
  backOnline: ['the editor answers again', 'エディタが再び応答しています'],
  failed: ['{what} failed: {why}', '{what}に失敗しました。{why}'],
  notSaved: ['not saved: {why}', '保存されていません。{why}'],
  journal: ['{count} change(s) made before this page was reloaded never reached the editor.',
            'ページを再読み込みする前の変更 {count} 件がエディタに届いていません。'],
  journalSend: ['Send them', '送る'], journalDrop: ['Discard', '破棄'],
  journalSent: ['{count} change(s) sent again', '{count} 件の変更を送り直しました'],
  messagesTitle: ['Messages', 'メッセージ'],
  recovery: ['a recovery file of this table exists: {path}', 'この表の復旧ファイルがあります：{path}'],
  warning: ['warning', '警告'], note: ['note', '注意'],
  fillNone: ['no keyframes with a region on both sides of this frame to fill between', 'このフレームの前後に領域のあるキーフレームがありません'],
  filled: ['frames {a}-{b} filled evenly between their keyframes', 'フレーム {a}～{b} をキーフレームの間で均等に埋めました'],
  lanes: ['mosaic|blur|black|invert|flagged', 'モザイク|ぼかし|黒塗り|反転|要確認'],
  keysTitle: ['Keys', 'キー操作'],
  newObject: ['New object', '新しい対象'],
  objectTitle: ['A new object: its own table', '新しい対象（専用の表）'],
  objectName: ['name:', '名前：'],
  objectHint: ['Letters, digits, _ and - (at most 64). Its table NAME.dat is made beside {first}, empty; an existing file is never replaced.',
               '半角英数字と _ - で 64 文字まで。空の表 NAME.dat を {first} と同じフォルダに作ります。既存のファイルは置き換えません。'],
  create: ['Make', '作成'],
  objectFailed: ['New object failed: {why}', '新しい対象を作れませんでした。{why}'],
  keysHint: ['Keys work wherever the focus is, except in a number field. ? or Esc closes this.',
             'キー操作は数値の入力欄以外ならどこでも使えます。? か Esc で閉じます。'],
  mouse: ['mouse', 'マウス'], altDrag: ['Alt+drag', 'Alt+ドラッグ'],
  yanked: ['the filter\'s key sets {name} to {to}, its slider\'s end, from {from} (vlptv edit --whole moves it from where it is; the rendered video then differs from what AviUtl renders)',
           'フィルタのキー操作は {name} を {from} からスライダーの端の {to} にします（vlptv edit --whole なら今の位置から動かします。その場合、書き出した動画は AviUtl の書き出しとは異なります）'],
};

// Every key of the page, for the ? overlay and the panel: [keys, English, Japanese]; keys in
// {} are words of TEXT.
export const KEYS = [
  ['E S D F', 'move the region up, left, down, right', '領域を上・左・下・右へ移動'],
  ['Shift+E S D F', 'resize the region', '領域の大きさを変える'],
  ['Space', 'step 1 / 8 pixels', '移動量 1 / 8 ピクセル'],
  ['← →', 'previous / next frame (Shift: 10)', '前 / 次のフレーム（Shift で 10）'],
  ['Home End', 'first / last frame', '先頭 / 末尾のフレーム'],
  ['K', 'keyframe on / off', 'キーフレームのオン / オフ'],
  ['I', 'fill the regions between the keyframes around this frame evenly', '前後のキーフレームの間を均等に埋める'],
  ['Delete', 'clear this frame\'s record', 'このフレームの記録を消去'],
  ['T', 'track between the keyframes around this frame', '前後のキーフレームの間をトラッキング'],
  ['N P', 'next / previous flagged frame', '次 / 前の要確認フレーム'],
  ['V', 'preview as render writes it', '書き出しと同じ結果をプレビュー'],
  ['L', 'play / pause at the video\'s rate', '動画のフレームレートで再生 / 一時停止'],
  ['+ - 0', 'zoom in / out / fit (wheel: zoom at the mouse)', '拡大 / 縮小 / 全体（ホイールでマウス位置を拡大）'],
  ['{altDrag}', 'pan the zoomed picture (or the middle button)', '拡大した画像を動かす（中ボタンでも）'],
  ['Ctrl+Z  Ctrl+Shift+Z', 'undo / redo', '元に戻す / やり直し'],
  ['Tab  Shift+Tab', 'select the next / previous object (or click its region, lane or name)', '次 / 前の対象を選ぶ（領域・レーン・名前のクリックでも）'],
  ['O', 'a new object (its own table, named)', '新しい対象（名前を付けた専用の表）'],
  ['Ctrl+S', 'save every changed table', '変更した表をすべて保存'],
  ['?', 'this list', 'この一覧'],
  ['{mouse}', 'drag the region to move it, a corner to resize, an empty place to draw a new one',
   '領域をドラッグで移動、角のドラッグで大きさを変更、空いた所のドラッグで新しい領域'],
];

export function t(key, values = {}) {
  let s = TEXT[key][japanese ? 1 : 0];
  for (const [k, v] of Object.entries(values)) s = s.replaceAll('{' + k + '}', v);
  return s;
}

// A key's name as the ? overlay shows it.
export const keyName = (keys) => keys.replace(/^\{(\w+)\}$/, (_, word) => t(word));

// The tracking's reasons, as the server names them ("lost, trackers disagree").
const FLAG_NAMES = {
  'lost': '見失った',
  'cut': 'カット（場面の切り替わり）',
  'one direction': '片方向のみ',
  'looks different': '見た目の変化',
  'trackers disagree': 'トラッカーの結果が一致しない',
  'other object?': '別の物体？',
  'box over half the picture': '領域が画面の半分を超える',
  'not reached': '未到達',
};

export function flagReason(why) {
  if (!japanese || !why) return why;
  return why.split(', ').map((name) => FLAG_NAMES[name] || name).join('、');
}

// Joins a label and what follows it: "flagged: lost" / 「要確認：見失った」.
export const labelled = (label, text) => label + (japanese ? '：' : ': ') + text;

export const controlName = (c) => (japanese ? c.ja : c.en);
