// vlptv edit's page in a real browser: Debian's chromium, headless, driven by Playwright. A user's
// session on the demo clip: step through frames, draw, move and resize the box with the
// filter's keys and the mouse, mark keyframes, track, jump to a flagged frame and fix it, undo,
// save, and check the saved table with vlptv dump --csv; the preview against what render
// writes; two tabs; leaving with unsaved changes; the labels in Japanese.
//
// Run by CTest (test edit_browser) with VLPTV set to the program; node_modules comes from
// `npm ci` in this folder (.ci/setup does it).
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as common from './common.mjs';
import {
    vlptv,
    chromiumPath,
    sleep,
    until,
    api,
    launch,
    dragOnPicture,
    dumpedTable
} from './common.mjs';

const W = 320, H = 240, FRAMES = 120; // the demo clip

let dir, editor, context, page, profile;

// ---- the editor and the browser
const startEditor = (video, table) => common.startEditor(dir, video, table);

const serverState = (p = page) => api(p, '/api/state');
const frameNumber = (p = page) => common.frameNumber(p);

// Waits until the server holds entry e (x, y, width, height, cell, blur, flags, keyframe) for n.
async function entryIs(n, expected, what)
{
    let last;
    await until(
        async () => {
            last = (await serverState()).frames[n];
            return JSON.stringify(last) === JSON.stringify(expected);
        },
        () =>
            `${what}: frame ${n} to be ${JSON.stringify(expected)}, it is ${JSON.stringify(last)}`);
}

// A drag on the picture between two of its points.
const drag = (from, to) => dragOnPicture(page, W, from, to);
const goTo = (n) => common.goTo(page, n);
const jobDone = (start) => common.jobStarted(page, start, 'the job to end');

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    assert.ok(fs.existsSync(chromiumPath),
              chromiumPath + ' is missing: bash .ci/setup installs it');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-browser-'));
    execFileSync(vlptv, [ 'demo', '--out', dir ], {stdio : 'ignore'});
    editor = startEditor('clip.mp4', 't.dat');
    const url = await editor.url;
    ({ctx : context, home : profile} = await launch('en-US'));
    page = context.pages()[0] || await context.newPage();
    await page.goto(url);
    await until(async () => (await page.textContent('#position')).includes('frame 0'), 'the page');
});

after(async () => {
    if (context)
        await context.close();
    if (editor) {
        editor.child.kill('SIGINT');
        await editor.exited;
    }
    for (const d of [dir, profile])
        if (d)
            fs.rmSync(d, {recursive : true, force : true});
});

// ---- the session

test('the token leaves the address bar for a cookie the page cannot read', async () => {
    assert.equal(new URL(page.url()).search, '', page.url());
    assert.equal(await page.evaluate(() => document.cookie), '');
    const r = await page.evaluate(async () =>
                                      (await fetch('/api/frame?n=3')).headers.get('content-type'));
    assert.equal(r, 'image/jpeg');
});

test('frames step with the arrows, Home and End', async () => {
    await page.locator('#view').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await frameNumber(), 3);
    await page.keyboard.press('Shift+ArrowRight');
    assert.equal(await frameNumber(), 13);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await frameNumber(), 12);
    await page.keyboard.press('End');
    assert.equal(await frameNumber(), FRAMES - 1);
    await page.keyboard.press('ArrowRight');
    assert.equal(await frameNumber(), FRAMES - 1, 'no frame past the last');
    await page.keyboard.press('Home');
    assert.equal(await frameNumber(), 0);
    await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '0',
                'frame 0 shown');
});

// The mouse lands on whole screen pixels, a third of a video pixel or so: boxes it makes are
// checked to within a pixel, and set exactly through the filter's controls.
function near(got, want, what)
{
    for (let i = 0; i < want.length; i++) {
        assert.ok(Math.abs(got[i] - want[i]) <= 1,
                  `${what}: ${JSON.stringify(got)} is not near ${JSON.stringify(want)}`);
    }
}
async function setBox(box)
{
    for (let i = 0; i < 4; i++) {
        await page.fill('#track-value-' + i, String(box[i]));
        await page.locator('#track-value-' + i).dispatchEvent('change');
    }
    await page.locator('#view').focus();
}
async function entry(n) { return (await serverState()).frames[n]; }
async function settle()
{
    // Whatever the page has sent has arrived when two reads agree after a pause.
    let a, b;
    do {
        a = JSON.stringify(await serverState());
        await sleep(150);
        b = JSON.stringify(await serverState());
    } while (a !== b);
}

test('a box drawn, moved and resized with the mouse and the filter\'s keys', async () => {
    // Drawn on the ball of frame 0, then put exactly on it with the controls, mosaic ticked.
    await drag([ 21, 91 ], [ 59, 129 ]);
    await until(async () => (await entry(0))[7] === 1, 'the drawn box');
    await settle();
    near(await entry(0), [ 21, 91, 38, 38, 8, 1, 1, 1 ], 'drawn');
    await setBox([ 21, 91, 38, 38 ]);
    await page.check('#check-1');
    await page.locator('#view').focus();
    await entryIs(0, [ 21, 91, 38, 38, 8, 1, 3, 1 ], 'mosaic');
    // F moves right by the step; Space makes it 8; Shift resizes; the filter's bounds hold.
    await page.keyboard.press('f');
    await entryIs(0, [ 22, 91, 38, 38, 8, 1, 3, 1 ], 'F');
    await page.keyboard.press(' ');
    await page.keyboard.press('s');
    await entryIs(0, [ 14, 91, 38, 38, 8, 1, 3, 1 ], 'Space, S');
    await page.keyboard.press('Shift+F');
    await page.keyboard.press('Shift+D');
    await entryIs(0, [ 14, 91, 46, 46, 8, 1, 3, 1 ], 'Shift+F, Shift+D');
    await page.keyboard.press('e');
    await page.keyboard.press('d');
    await page.keyboard.press('d');
    await entryIs(0, [ 14, 99, 46, 46, 8, 1, 3, 1 ], 'E, D, D');
    for (let i = 0; i < 6; i++)
        await page.keyboard.press('Shift+S'); // width 46 - 48: stops at 10
    await entryIs(0, [ 14, 99, 10, 46, 8, 1, 3, 1 ], 'Shift+S to the filter\'s minimum');
    await page.keyboard.press(' ');
    assert.equal(await page.textContent('#step'), '1');
    // Moved by dragging its middle, resized by dragging its bottom-right corner.
    await drag([ 19, 122 ], [ 29, 112 ]);
    await settle();
    const moved = await entry(0);
    near(moved, [ 24, 89 ], 'moved');
    assert.deepEqual(moved.slice(2), [ 10, 46, 8, 1, 3, 1 ]);
    await drag([ moved[0] + 10, moved[1] + 46 ], [ 62, 130 ]);
    await settle();
    const resized = await entry(0);
    assert.deepEqual(resized.slice(0, 2), moved.slice(0, 2), 'the opposite corner stays');
    near([ resized[0] + resized[2], resized[1] + resized[3] ], [ 62, 130 ], 'resized');
    await setBox([ 21, 91, 38, 38 ]);
    await entryIs(0, [ 21, 91, 38, 38, 8, 1, 3, 1 ], 'on the ball');
});

test('keyframes: K toggles without changing the box, Delete clears', async () => {
    await goTo(60);
    await page.keyboard.press('k');
    await entryIs(60, [ 0, 0, 0, 0, 0, 0, 0, 1 ], 'K on');
    await page.keyboard.press('k');
    await entryIs(60, [ 0, 0, 0, 0, 0, 0, 0, 0 ], 'K off');
    await goTo(0);
    await page.keyboard.press('k');
    await entryIs(0, [ 21, 91, 38, 38, 8, 1, 3, 0 ], 'K off on a box');
    await page.keyboard.press('k');
    await entryIs(0, [ 21, 91, 38, 38, 8, 1, 3, 1 ], 'K on again');
});

test('tracking between keyframes, a flagged frame found with N and fixed, undo and redo',
     async () => {
         // The last keyframe is put on the sky, not on the ball: the two directions disagree.
         await goTo(FRAMES - 1);
         await drag([ 150, 10 ], [ 188, 48 ]);
         await until(async () => (await entry(FRAMES - 1))[7] === 1, 'the second keyframe');
         await setBox([ 150, 10, 38, 38 ]);
         await entryIs(FRAMES - 1, [ 150, 10, 38, 38, 8, 1, 3, 1 ], 'second keyframe');
         await goTo(60);
         const job = await jobDone(() => page.keyboard.press('t'));
         assert.equal(job.state, 'done', job.message);
         let said = '';
         await until(async () => /tracked frames 0-119: 118 written, \d+ flagged/.test(
                         said = await page.textContent('#status')),
                     () => 'the outcome shown, not ' + said);
         const tracked = await serverState();
         assert.deepEqual(tracked.frames[0], [ 21, 91, 38, 38, 8, 1, 3, 1 ],
                          'keyframes never change');
         assert.deepEqual(tracked.frames[FRAMES - 1], [ 150, 10, 38, 38, 8, 1, 3, 1 ]);
         for (let n = 1; n < FRAMES - 1; n++) {
             const e = tracked.frames[n];
             assert.ok(e[2] > 0 && e[3] > 0 && e[6] === 3 && e[7] === 0,
                       `frame ${n} tracked: ${e}`);
         }
         assert.ok(tracked.flags.length > 0, 'the disagreement is flagged');
         assert.ok(tracked.flags.every(([, , why ]) => why.length > 0));
         await until(async () =>
                         (await page.locator('#flagged li').count()) === tracked.flags.length,
                     'the flagged list');

         await page.keyboard.press('Home');
         await page.keyboard.press('n');
         const first = tracked.flags[0][0];
         await until(async () => (await frameNumber()) === first, 'N to frame ' + first);
         assert.match(await page.textContent('#flag-note'), /flagged by the last tracking: .+/);
         // Fixed by dragging the box onto where the ball is.
         const before = tracked.frames[first];
         await drag([ before[0] + before[2] / 2, before[1] + before[3] / 2 ],
                    [ before[0] + before[2] / 2 + 5, before[1] + before[3] / 2 ]);
         await until(async () => (await entry(first))[7] === 1, 'the fixed frame');
         await settle();
         const fixed = await entry(first);
         near(fixed, [ before[0] + 5, before[1], before[2], before[3], 8, 1, 3, 1 ], 'fixed');
         assert.equal(await page.textContent('#flag-note'), '');
         await page.keyboard.press('Control+z');
         await entryIs(first, before, 'undone');
         await until(async () => (await page.textContent('#flag-note')) !== '', 'the flag back');
         await page.keyboard.press('Control+Shift+z');
         await entryIs(first, fixed, 'redone');
         // P goes back to a flagged frame before this one, if there is one.
         const earlier = (await serverState()).flags.filter(([ a ]) => a < first);
         await page.keyboard.press('p');
         if (earlier.length)
             await until(async () => (await frameNumber()) < first, 'P');
     });

test('Ctrl+S writes the 160,000-byte table that vlptv dump --csv reads back', async () => {
    assert.equal(await page.isHidden('#unsaved'), false);
    await page.keyboard.press('Control+s');
    await until(async () => page.isHidden('#unsaved'), 'saved');
    const file = path.join(dir, 't.dat');
    assert.equal(fs.statSync(file).size, 160000);
    const state = await serverState();
    const table = dumpedTable(file);
    for (let n = 0; n < FRAMES; n++)
        assert.deepEqual(table[n], state.frames[n].slice(0, 7), 'frame ' + n);
    for (let n = FRAMES; n < 10000; n++)
        assert.deepEqual(table[n], [ 0, 0, 0, 0, 0, 0, 0 ]);
    assert.ok(fs.existsSync(file + '.vlptv-edit'), 'the keyframes and flags beside it');
});

test('the preview (V) is the frame render writes, pixel for pixel', async () => {
    // Rendered from the page, losslessly, beside the video.
    await page.click('#render');
    await page.fill('#render-name', 'out.mkv');
    await page.check('#render-lossless');
    const job = await jobDone(() => page.click('#render-go'));
    assert.equal(job.state, 'done', job.message);
    assert.ok(fs.existsSync(path.join(dir, 'out.mkv')));

    const n = 30;
    await page.locator('#view').focus();
    await goTo(n);
    // A preview asked while a render holds the plug-in is refused (here the first one): the page
    // says so and asks again by itself once no job runs.
    let asked = 0;
    const refuseFirst = (route) => asked++ > 0 ? route.continue() : route.fulfill({
        status : 409,
        contentType : 'application/json',
        body : JSON.stringify({error : 'the preview waits while the video is rendered'})
    });
    await page.route('**/api/preview*', refuseFirst);
    // The refusal shows only until the page's next poll asks again, which may come before a
    // loaded machine lets the test look: every text the status line shows is kept.
    await page.evaluate(() => {
        const status = document.getElementById('status');
        window.statusSaid = [];
        new MutationObserver(() => window.statusSaid.push(status.textContent))
            .observe(status, {childList : true, characterData : true, subtree : true});
    });
    await page.keyboard.press('v');
    let seen = {};
    await until(
        async () =>
            (seen = await page.evaluate(
                 () => ({
                     loaded : document.getElementById('frame').dataset.loaded,
                     pressed : document.getElementById('preview').getAttribute('aria-pressed'),
                     said : window.statusSaid
                 })))
                .loaded === n + 'p',
        () => `the preview (preview asked ${asked} times, page ${JSON.stringify(seen)})`);
    await page.unroute('**/api/preview*', refuseFirst);
    const said = await page.evaluate(() => window.statusSaid);
    assert.ok(said.some((text) => text.includes('the preview waits')),
              'the refusal said: ' + JSON.stringify(said));
    assert.ok(asked >= 2, 'asked again');
    assert.equal(await page.getAttribute('#preview', 'aria-pressed'), 'true');
    const shown = Buffer.from(await page.evaluate(() => {
        const img = document.getElementById('frame');
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const rgba = g.getImageData(0, 0, c.width, c.height).data;
        const rgb = [];
        for (let i = 0; i < rgba.length; i += 4)
            rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
        return rgb;
    }));
    const written = execFileSync('ffmpeg', [
        '-v', 'error', '-i', 'file:' + path.join(dir, 'out.mkv'), '-vf', `select=eq(n\\,${n})`,
        '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'
    ]);
    assert.equal(shown.length, W * H * 3);
    let differ = 0;
    for (let i = 0; i < shown.length; i++)
        if (shown[i] !== written[i])
            differ++;
    assert.equal(differ, 0, `${differ} of ${shown.length} samples differ`);
    // And the masked frame differs from the plain one: the preview shows the effect.
    const plain = execFileSync('ffmpeg', [
        '-v', 'error', '-i', 'file:' + path.join(dir, 'clip.mp4'), '-vf', `select=eq(n\\,${n})`,
        '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'
    ]);
    assert.notDeepEqual(plain, written);
    await page.keyboard.press('v');
});

test('a preview asked while a job ends still comes', async () => {
    // The page takes the state again when it sees a job end; a preview on its way then must not
    // be dropped. The server's status is made to say a job runs until the preview is asked.
    const n = 40;
    await page.locator('#view').focus();
    await goTo(n);
    let running = true, held = null, asked = 0;
    const status = async (route) => {
        if (!running)
            return route.continue();
        const reply = await route.fetch();
        const body = await reply.json();
        body.job = {...body.job, state : 'running', done : 1, total : 2};
        return route.fulfill({response : reply, json : body});
    };
    const preview = (route) => asked++ === 0 ? (held = route) : route.continue();
    await page.route('**/api/status*', status);
    await page.route('**/api/preview*', preview);
    await until(async () => !(await page.isHidden('#progress')), 'the job shown running');
    await page.keyboard.press('v');
    await until(async () => held, 'the preview asked');
    running = false;
    await until(async () => await page.isHidden('#progress'), 'the job shown ended');
    // The preview's answer comes after the page has taken the state again: refused, as while a
    // render runs; the page asks again.
    await held
        .fulfill({
            status : 409,
            contentType : 'application/json',
            body : JSON.stringify({error : 'the preview waits while the video is rendered'})
        })
        .catch(() => {}); // a request the page dropped cannot be answered
    let loaded = null, said = '';
    await until(async () => {
        said = await page.textContent('#status');
        return (loaded = await page.getAttribute('#frame', 'data-loaded')) === n + 'p';
    }, () => `the preview (asked ${asked} times; shown ${loaded}; the page said "${said}")`);
    await page.unroute('**/api/status*', status);
    await page.unroute('**/api/preview*', preview);
    assert.ok(asked >= 2, 'asked again');
    await page.keyboard.press('v');
});

test('two tabs see one state, and a change from a stale one is refused', async () => {
    const other = await context.newPage();
    await other.goto(new URL(page.url()).origin + '/');
    await until(async () => (await other.textContent('#position')).includes('frame 0'),
                'the second tab');
    const seen = (await serverState(other)).version;
    await page.locator('#view').focus();
    await goTo(90);
    await page.keyboard.press('Delete');
    await entryIs(90, [ 0, 0, 0, 0, 0, 0, 0, 1 ], 'cleared in the first tab');
    // The second tab catches up by itself.
    await until(async () => other.isVisible('#unsaved'), 'the second tab to see the change');
    const refused = await other.evaluate(async (v) => {
        const r = await fetch('/api/keyframe', {
            method : 'POST',
            headers : {'Content-Type' : 'application/json'},
            body : JSON.stringify({version : v, frame : 5})
        });
        return {status : r.status, body : await r.json()};
    }, seen);
    assert.equal(refused.status, 409);
    assert.match(refused.body.error, /not seen the latest change/);
    await other.close();
});

test('leaving with unsaved changes asks first', async () => {
    const other = await context.newPage();
    await other.goto(new URL(page.url()).origin + '/');
    await until(async () => (await other.textContent('#position')).includes('frame 0'), 'the tab');
    await other.locator('#view').click();
    await other.keyboard.press('k');
    await until(async () => other.isVisible('#unsaved'), 'unsaved');
    const asked = new Promise((resolve) => other.on('dialog', async (d) => {
        resolve(d.type());
        await d.accept();
    }));
    await other.close({runBeforeUnload : true});
    assert.equal(await asked, 'beforeunload');
});

test('labels follow the browser\'s language, with the filter\'s own names', async () => {
    const english = await page.textContent('#tracks');
    assert.match(english, /cell size/);
    const {ctx, home} = await launch('ja-JP');
    try {
        const p = ctx.pages()[0] || await ctx.newPage();
        const url = await editor.url;
        await p.goto(url);
        await until(async () => (await p.textContent('#position')).includes('フレーム'),
                    'the Japanese page');
        const tracks = await p.textContent('#tracks'), checks = await p.textContent('#checks');
        for (const label of ['小領域', 'ぼかし度'])
            assert.ok(tracks.includes(label), label);
        for (const label of ['フィルタ有効', '代表値', 'ぼかし', '黒塗り', '反転'])
            assert.ok(checks.includes(label), label);
        assert.equal(await p.getAttribute('#track-4', 'min'), '2');
        assert.equal(await p.getAttribute('#track-4', 'max'), '16');
    } finally {
        await ctx.close();
        fs.rmSync(home, {recursive : true, force : true});
    }
});

test('Ctrl-C with unsaved changes writes the recovery file and says so', async () => {
    await page.locator('#view').focus();
    await page.keyboard.press('k');
    await until(async () => page.isVisible('#unsaved'), 'unsaved');
    await sleep(300);
    editor.child.kill('SIGINT');
    const code = await editor.exited;
    const {err} = editor.output();
    assert.equal(code, 1, err);
    assert.match(err, /unsaved changes: they are in .*t\.recovered\.dat/);
    assert.equal(fs.statSync(path.join(dir, 't.recovered.dat')).size, 160000);
    editor = null;
});
