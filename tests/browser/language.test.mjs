// The page in one language, as a Japanese user meets it: Chromium in the Japanese locale with a
// Japanese font shows no English words in the header, the panel, the ? overlay and the messages
// of a tracking, a save and a refused name; the header stays on one line at 1280 px in Japanese
// and in English (the language switched on the page, and kept for the next visit); the
// timeline's lane names are whole on the first frame too.
//
// Run by CTest (test edit_browser_language) with VLPTV set to the program.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {vlptv, openDemo, closeSuite, until, api, post, goTo as goToFrame, jobStarted} from './common.mjs';

let dir, editor, browser, page;
const goTo = (n) => goToFrame(page, n);

// What may stay in Latin letters on the Japanese page: the filter's own control names, the
// names of keys as the keyboard shows them, formats and the program's name, and file names.
const ALLOWED = new Set([
    'x', 'y', 'width', 'height', 'write', 'auto-write', 'auto-read',
    'Ctrl', 'Shift', 'Alt', 'Space', 'Tab', 'Home', 'End', 'Delete', 'Esc',
    'FFV1', 'vlptv', 'render',
]);
const isFileName = (word) => /^[\w-]+\.(dat|mp4|mkv|avi|nut|png)$/.test(word) || /^\.(mkv|avi|nut)$/.test(word);
const isKey = (word) => /^[A-Z]$/.test(word);

// The Latin words of text that are not allowed.
function englishIn(text)
{
    return (text.match(/[.A-Za-z][A-Za-z0-9._-]*/g) || [])
        .map((w) => w.replace(/[.]+$/, ''))
        .filter((w) => /[A-Za-z]/.test(w) && !ALLOWED.has(w) && !isFileName(w) && !isKey(w));
}

function assertJapanese(text, where)
{
    assert.deepEqual(englishIn(text), [], `${where} has English words:\n${text}`);
    assert.match(text, /[\u3040-\u30ff\u4e00-\u9fff]/, `${where} has no Japanese:\n${text}`);
}

// Every text the status line shows while run() goes on, until done(text) holds for one.
async function statusTexts(run, done, what)
{
    await page.evaluate(() => {
        window.statusSeen = [];
        const s = document.getElementById('status');
        new MutationObserver(() => window.statusSeen.push(s.textContent))
            .observe(s, {childList : true, characterData : true, subtree : true});
    });
    await run();
    return until(async () => {
        const seen = await page.evaluate(() => window.statusSeen);
        return seen.some(done) ? seen : null;
    }, what, 120000);
}

// The header on one line: every item crosses one horizontal line, no button's words break onto
// a second line, and nothing reaches past the header's right end.
async function headerLayout()
{
    return page.evaluate(() => {
        const header = document.querySelector('header');
        const box = header.getBoundingClientRect();
        const items = [...header.children ].filter((e) => e.offsetParent !== null && !e.classList.contains('spacer'));
        const rects = items.map((e) => e.getBoundingClientRect());
        const broken = [...header.querySelectorAll('button') ].filter((b) => b.offsetParent !== null).filter((b) => {
            const s = getComputedStyle(b);
            const inner = b.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom);
            return inner > 1.5 * parseFloat(s.lineHeight);
        }).map((b) => b.textContent);
        return {
            oneLine : Math.max(...rects.map((r) => r.top)) < Math.min(...rects.map((r) => r.bottom)),
            broken,
            past : items.filter((e, i) => rects[i].right > box.right + 0.5).map((e) => e.id || e.textContent),
            overflows : header.scrollWidth > header.clientWidth,
            text : header.innerText,
        };
    });
}

async function assertHeaderOnOneLine(language)
{
    const h = await headerLayout();
    assert.ok(h.oneLine, `${language}: the header takes more than one line:\n${h.text}`);
    assert.deepEqual(h.broken, [], `${language}: buttons whose words break`);
    assert.deepEqual(h.past, [], `${language}: items past the header's end`);
    assert.equal(h.overflows, false, `${language}: the header overflows`);
}

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    ({dir, editor, browser, page} = await openDemo('vlptv-edit-language-', [ 'a.dat', 'b.dat' ], 'ja-JP'));
    await until(async () => (await page.textContent('#position')).includes('フレーム 0'), 'the Japanese page');
    // The font is there when text set in it is not set in the fallback.
    const font = await page.evaluate(() => {
        const g = document.createElement('canvas').getContext('2d');
        const width = (family) => {
            g.font = '20px ' + family;
            return g.measureText('mmmmmiiiii').width;
        };
        return width('"Noto Sans CJK JP", monospace') !== width('monospace');
    });
    assert.ok(font, 'a Japanese font (Noto Sans CJK JP, Debian\'s fonts-noto-cjk: bash .ci/setup)');
});

after(() => closeSuite({browser, editor, dir}));

test('the Japanese page: the header, the panel and the ? overlay have no English words', async () => {
    await page.locator('#view').focus();
    assertJapanese(await page.innerText('header'), 'the header');
    assertJapanese(await page.innerText('#panel'), 'the panel');
    await page.keyboard.press('?');
    await until(async () => page.isVisible('#help-box'), 'the ? overlay');
    assertJapanese(await page.innerText('#help-box'), 'the ? overlay');
    await page.keyboard.press('Escape');
    await until(async () => page.isHidden('#help-overlay'), 'the overlay closed');
});

test('the Japanese page: the messages of a tracking, a save and a refused name are Japanese', async () => {
    // Two keyframes that disagree (the ball, then the sky): the tracking flags frames.
    const ball = {x : 21, y : 91, width : 38, height : 38, cell : 8, blur_level : 1, flags : 3};
    const sky = {x : 150, y : 10, width : 38, height : 38, cell : 8, blur_level : 1, flags : 3};
    assert.equal((await post(page, '/api/entry', {frame : 0, entry : ball})).status, 200);
    assert.equal((await post(page, '/api/entry', {frame : 119, entry : sky})).status, 200);
    await until(async () => (await api(page, '/api/state')).objects[0].frames[119][7] === 1, 'the keyframes');
    await page.locator('#view').focus();
    await goTo(60);
    const tracking = await statusTexts(async () => {
        const job = await jobStarted(page, () => page.keyboard.press('t'), 'the tracking');
        assert.equal(job.state, 'done', job.message);
        assert.ok(job.message_said && job.message_said.key, 'the outcome has a key');
    }, (s) => s.includes('トラッキングしました'), 'the tracking\'s outcome');
    for (const text of tracking)
        assertJapanese(text, 'the status line during the tracking');
    await until(async () => (await page.locator('#flagged li').count()) > 0, 'the flagged frames');
    await page.keyboard.press('n');
    await until(async () => (await page.textContent('#flag-note')) !== '', 'a flagged frame');
    assertJapanese(await page.innerText('#panel'), 'the panel after the tracking');

    const saving = await statusTexts(() => page.keyboard.press('Control+s'),
                                     (s) => s.includes('保存しました'), 'the save');
    for (const text of saving)
        assertJapanese(text, 'the status line of the save');
    assert.equal(fs.statSync(path.join(dir, 'a.dat')).size, 160000);

    await page.click('#new-object');
    await page.fill('#object-name', 'two words');
    const refusing = await statusTexts(() => page.press('#object-name', 'Enter'),
                                       (s) => s.includes('作れませんでした'), 'the refusal');
    for (const text of refusing)
        assertJapanese(text, 'the status line of the refused name');
    await until(async () => (await page.textContent('#object-error')) !== '', 'the reason in the dialog');
    assertJapanese(await page.innerText('#object-dialog'), 'the dialog with the refused name');
    assert.match(await page.textContent('#object-error'), /半角英数字/);
    await page.click('#object-cancel');
    assert.equal(fs.existsSync(path.join(dir, 'two words.dat')), false);
});

test('the header stays on one line at 1280 px in both languages; the language chosen is kept', async () => {
    assert.equal(page.viewportSize().width, 1280);
    await assertHeaderOnOneLine('Japanese');
    await page.click('#language');
    await until(async () => (await page.textContent('#position')).includes('frame'), 'the English page');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.match(await page.innerText('#panel'), /step \(Space\)/);
    await assertHeaderOnOneLine('English');
    // Kept for the next visit, whatever the browser's language.
    await page.reload();
    await until(async () => (await page.textContent('#position')).includes('frame 0'), 'English again');
    await assertHeaderOnOneLine('English after a reload');
    await page.click('#language');
    await until(async () => (await page.textContent('#position')).includes('フレーム'), 'Japanese again');
    assertJapanese(await page.innerText('header'), 'the header switched back');
    await assertHeaderOnOneLine('Japanese switched back');
});

test('the timeline\'s lane names are whole on the first frame, not under its mark', async () => {
    // The names' part of the lanes (the effects' four and the flags'), in canvas pixels.
    const names = () => page.evaluate(() => {
        const c = document.getElementById('timeline');
        const r = window.devicePixelRatio || 1;
        const g = c.getContext('2d');
        return [23, 33, 43, 53, 64].map((y) => Array.from(g.getImageData(0, Math.round(y * r), Math.round(16 * r),
                                                                        Math.round(8 * r)).data).join(','));
    });
    await page.locator('#view').focus();
    await goTo(60);
    const away = await names();
    await goTo(0);
    assert.deepEqual(await names(), away, 'the first frame\'s mark covers the lane names');
});
