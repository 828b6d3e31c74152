// The page's words, in English and in Japanese (the browser's language decides), and the names
// the tracking gives its flags, which the server sends in English.

export const japanese = (navigator.language || '').toLowerCase().startsWith('ja');

const TEXT = {
  undo: ['Undo', '元に戻す'], redo: ['Redo', 'やり直し'], track: ['Track (T)', 'トラッキング (T)'],
  preview: ['Preview (V)', 'プレビュー (V)'], save: ['Save (Ctrl+S)', '保存 (Ctrl+S)'],
  render: ['Render…', '書き出し…'], unsaved: ['● unsaved', '● 未保存'],
  play: ['Play (L)', '再生 (L)'], pause: ['Pause (L)', '一時停止 (L)'],
  stop: ['Cancel', '中止'], help: ['Keys (?)', 'キー (?)'],
  frame: ['frame', 'フレーム'], keyframe: ['keyframe:', 'キーフレーム:'], yes: ['yes', 'はい'],
  no: ['no', 'いいえ'], step: ['step (Space):', 'ステップ (Space):'],
  noEntry: ['no entry on this frame: a change writes one', 'このフレームは未設定: 変更すると書き込みます'],
  noEffect: ['enabled with no effect: this box hides nothing', '効果が選ばれていません: この枠は何も隠しません'],
  disabled: ['not enabled: this frame is not masked', 'フィルタ有効がオフ: このフレームは隠されません'],
  reach: ['the box reaches past what the plug-in masks (columns 0-{x}, rows 0-{y}; its mosaic inside {mx} x {my}): that part stays visible (--whole masks it; the saved video then differs from what AviUtl saves)',
          '枠がプラグインの届く範囲 (列 0-{x}, 行 0-{y}; モザイクは {mx} x {my} まで) を越えています: その部分は隠されません (--whole なら隠します。その場合、保存される動画は AviUtl が保存するものとは異なります)'],
  reachAll: ['the whole box is beyond what the plug-in masks (columns 0-{x}, rows 0-{y}; its mosaic inside {mx} x {my}): nothing of it is hidden on this frame (--whole masks it; the saved video then differs from what AviUtl saves)',
             '枠全体がプラグインの届く範囲 (列 0-{x}, 行 0-{y}; モザイクは {mx} x {my} まで) の外です: このフレームでは何も隠されません (--whole なら隠します。その場合、保存される動画は AviUtl が保存するものとは異なります)'],
  flagged: ['flagged by the last tracking', '前回のトラッキングで要確認'],
  flaggedTitle: ['Flagged frames (N / P)', '要確認のフレーム (N / P)'], none: ['none', 'なし'],
  previewMode: ['preview: as render saves it', 'プレビュー: 書き出し結果と同じ'],
  tracking: ['tracking frames {a}-{b}…', 'フレーム {a}-{b} をトラッキング中…'],
  rendering: ['rendering…', '書き出し中…'],
  cancelling: ['cancelling…', '中止しています…'],
  renderTitle: ['Render the masked video', '隠した動画を書き出す'],
  renderName: ['file name (beside the video):', 'ファイル名 (動画と同じフォルダ):'],
  renderLossless: ['lossless (FFV1; .mkv, .avi or .nut)', 'ロスレス (FFV1; .mkv, .avi, .nut)'],
  renderHint: ['The saved table is rendered, as vlptv render does.', '保存したテーブルで vlptv render と同じように書き出します。'],
  cancel: ['Cancel', 'キャンセル'], go: ['Render', '書き出す'],
  saveFirst: ['There are unsaved changes. Save them and render?', '未保存の変更があります。保存して書き出しますか?'],
  replace: ['{name} exists. Replace it?', '{name} は既にあります。置き換えますか?'],
  leave: ['There are unsaved changes.', '未保存の変更があります。'],
  previewBusy: ['the preview waits while the video is rendered', '書き出し中はプレビューできません'],
  previewOf: ['the preview of frame {n}', 'フレーム {n} のプレビュー'],
  notSent: ['{count} change(s) not confirmed by the editor yet: retrying', '{count} 件の変更がまだエディタに届いていません: 再送中'],
  notSentFrame: ['this frame\'s change has not reached the editor yet', 'このフレームの変更はまだエディタに届いていません'],
  offline: ['the editor does not answer ({what}): trying again', 'エディタが応答しません ({what}): 再試行中'],
  backOnline: ['the editor answers again', 'エディタが再び応答しています'],
  failed: ['{what} failed: {why}', '{what} に失敗しました: {why}'],
  notSaved: ['not saved: {why}', '保存されていません: {why}'],
  journal: ['{count} change(s) made before this page was reloaded never reached the editor.',
            'ページを再読み込みする前の変更 {count} 件がエディタに届いていません。'],
  journalSend: ['Send them', '送る'], journalDrop: ['Discard', '破棄'],
  journalSent: ['{count} change(s) sent again', '{count} 件の変更を送り直しました'],
  messagesTitle: ['Messages', 'メッセージ'],
  recovery: ['a recovery file of this table exists: {path}', 'このテーブルの復旧ファイルがあります: {path}'],
  warning: ['warning', '警告'], note: ['note', '注意'],
  fillNone: ['no keyframes with a box on both sides of this frame to fill between', 'このフレームの前後に枠のあるキーフレームがありません'],
  filled: ['frames {a}-{b} filled evenly between their keyframes', 'フレーム {a}-{b} をキーフレームの間で均等に埋めました'],
  lanes: ['mosaic|blur|black|invert|flagged', 'モザイク|ぼかし|黒塗り|反転|要確認'],
  keysTitle: ['Keys', 'キー'],
  newObject: ['New object (O)', '新しいオブジェクト (O)'],
  objectTitle: ['A new object: its own table', '新しいオブジェクト: 専用のテーブル'],
  objectName: ['name:', '名前:'],
  objectHint: ['Letters, digits, _ and - (at most 64). Its table NAME.dat is made beside {first}, empty; an existing file is never replaced.',
               '英数字、_ と - (64 文字まで)。テーブル NAME.dat を {first} と同じフォルダに空で作ります。既存のファイルは置き換えません。'],
  create: ['Make', '作成'],
  keysHint: ['Keys work wherever the focus is, except in a number field. ? or Esc closes this.',
             'キーは数値の入力欄以外ならどこでも使えます。? か Esc で閉じます。'],
  yanked: ['the filter\'s key sets {name} to {to}, its slider\'s end, from {from} (vlptv edit --whole moves it from where it is; the saved video then differs from what AviUtl saves)',
           'フィルタのキーは {name} を {from} からスライダーの端の {to} にします (vlptv edit --whole なら今の位置から動かします。その場合、保存される動画は AviUtl が保存するものとは異なります)'],
};

// Every key of the page, for the ? overlay and the panel: [keys, English, Japanese].
export const KEYS = [
  ['E S D F', 'move the box up, left, down, right', '枠を上・左・下・右へ移動'],
  ['Shift+E S D F', 'resize the box', '枠の大きさを変える'],
  ['Space', 'step 1 / 8 pixels', 'ステップ 1 / 8 ピクセル'],
  ['← →', 'previous / next frame (Shift: 10)', '前 / 次のフレーム (Shift: 10)'],
  ['Home End', 'first / last frame', '先頭 / 末尾のフレーム'],
  ['K', 'keyframe on / off', 'キーフレームのオン / オフ'],
  ['I', 'fill the boxes between the keyframes around this frame evenly', '前後のキーフレームの間を均等に埋める'],
  ['Delete', 'clear this frame\'s entry', 'このフレームを消去'],
  ['T', 'track between the keyframes around this frame', '前後のキーフレームの間をトラッキング'],
  ['N P', 'next / previous flagged frame', '次 / 前の要確認フレーム'],
  ['V', 'preview as render writes it', '書き出し結果のプレビュー'],
  ['L', 'play / pause at the video\'s rate', '動画のレートで再生 / 一時停止'],
  ['+ - 0', 'zoom in / out / fit (wheel: zoom at the mouse)', '拡大 / 縮小 / 全体 (ホイール: マウス位置で拡大)'],
  ['Alt+drag', 'pan the zoomed picture (or the middle button)', '拡大した画像を動かす (中ボタンでも)'],
  ['Ctrl+Z  Ctrl+Shift+Z', 'undo / redo', '元に戻す / やり直し'],
  ['Tab  Shift+Tab', 'select the next / previous object (or click its box, lane or name)', '次 / 前のオブジェクトを選ぶ (枠・レーン・名前のクリックでも)'],
  ['O', 'a new object (its own table, named)', '新しいオブジェクト (名前を付けた専用のテーブル)'],
  ['Ctrl+S', 'save every changed table', '変更したテーブルをすべて保存'],
  ['?', 'this list', 'この一覧'],
  ['mouse', 'drag the box to move it, a corner to resize, an empty place to draw a new one',
   '枠をドラッグで移動、角で大きさ、空いた所で新しい枠'],
];

export function t(key, values = {}) {
  let s = TEXT[key][japanese ? 1 : 0];
  for (const [k, v] of Object.entries(values)) s = s.replaceAll('{' + k + '}', v);
  return s;
}

// The tracking's reasons, as the server names them ("lost, trackers disagree").
const FLAG_NAMES = {
  'lost': '見失った',
  'cut': 'カット (場面の切り替わり)',
  'one direction': '片方向のみ',
  'looks different': '見た目が変わった',
  'trackers disagree': 'トラッカーの結果が一致しない',
  'other object?': '別の物体?',
  'box over half the picture': '枠が画面の半分を超える',
  'not reached': '届いていない',
};

export function flagReason(why) {
  if (!japanese || !why) return why;
  return why.split(', ').map((name) => FLAG_NAMES[name] || name).join('、');
}

export const controlName = (c) => (japanese ? c.ja : c.en);
