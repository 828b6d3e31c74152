// What users of such editors expect of vlptv edit's page: the timeline's ruler, lanes and tip,
// zoom and pan, play and pause, the ? list of keys, boxes filled between two keyframes, values
// kept in the filter's ranges as the server serves them, and pictures fetched at the size shown,
// ahead of the key, and once.
//
//   VLPTV=build/native/bin/vlptv node --test tests/browser/features.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {vlptv, startEditor, launch, until, sleep, api, post, frameNumber, patchJson, goTo as goToFrame} from './common.mjs';

const W = 320, FRAMES = 120;
let dir, editor, browser, page, url;
const serverState = () => api(page, '/api/state');

const goTo = (n) => goToFrame(page, n);

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-features-'));
    execFileSync(vlptv, [ 'demo', '--out', dir ], {stdio : 'ignore'});
    editor = startEditor(dir, 'clip.mp4', 't.dat');
    url = await editor.url;
    browser = await launch('en-US');
    page = browser.ctx.pages()[0] || await browser.ctx.newPage();
    await page.goto(url);
    await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '0', 'the page');
    await page.locator('#view').focus();
});

after(async () => {
    if (browser)
        await browser.close();
    if (editor)
        await editor.stop();
    fs.rmSync(dir, {recursive : true, force : true});
});

test('the timeline\'s tip names the frame and the entry under the mouse', async () => {
    const box = {x : 40, y : 50, width : 30, height : 20, cell : 8, blur_level : 1, flags : 3};
    assert.equal((await post(page, '/api/entry', {frame : 90, entry : box})).status, 200);
    await until(async () => (await serverState()).frames[90][7] === 1, 'the entry');
    await sleep(1200); // the poll brings it to the page
    const t = await page.locator('#timeline').boundingBox();
    await page.mouse.move(t.x + 90.5 * t.width / FRAMES, t.y + t.height / 2);
    await until(async () => page.isVisible('#timeline-tip'), 'the tip');
    const tip = await page.textContent('#timeline-tip');
    assert.match(tip, /frame 90 /);
    assert.match(tip, /40, 50 {2}30 x 20 {2}enabled mosaic/);
    assert.match(tip, /keyframe: yes/);
    await page.mouse.move(t.x + 10.5 * t.width / FRAMES, t.y + t.height / 2);
    await until(async () => /frame 10 [^]*no entry/.test(await page.textContent('#timeline-tip')),
                'the tip of an empty frame');
    // The ruler and the lanes' names are drawn at the left of the timeline: not blank there.
    const lit = await page.evaluate(() => {
        const c = document.getElementById('timeline');
        const d = c.getContext('2d').getImageData(0, 0, Math.min(40, c.width), c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4)
            if (d[i] > 150 && d[i + 1] > 150 && d[i + 2] > 150)
                n++;
        return n;
    });
    assert.ok(lit > 20, 'labels drawn: ' + lit);
    await page.mouse.move(0, 0);
});

test('+ and - zoom, the wheel zooms at the mouse, Alt+drag pans, 0 fits', async () => {
    await goTo(20);
    const fitted = await page.locator('#frame').boundingBox();
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    const zoomed = await page.locator('#frame').boundingBox();
    assert.ok(zoomed.width > fitted.width * 1.5, `${zoomed.width} > 1.5 x ${fitted.width}`);
    assert.match(await page.textContent('#mode'), /156%/);
    const view = await page.locator('#view').boundingBox();
    await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
    await page.keyboard.down('Alt');
    await page.mouse.down();
    await page.mouse.move(view.x + view.width / 2 + 60, view.y + view.height / 2, {steps : 4});
    await page.mouse.up();
    await page.keyboard.up('Alt');
    const panned = await page.locator('#frame').boundingBox();
    assert.ok(panned.x > zoomed.x + 20, `panned right: ${panned.x} after ${zoomed.x}`);
    assert.deepEqual((await serverState()).frames[20], [ 0, 0, 0, 0, 0, 0, 0, 0 ],
                     'panning draws no box');
    await page.keyboard.press('0');
    assert.deepEqual(await page.locator('#frame').boundingBox(), fitted);
    await page.mouse.move(view.x + 50, view.y + 50);
    await page.mouse.wheel(0, -100);
    const wheeled = await page.locator('#frame').boundingBox();
    assert.ok(wheeled.width > fitted.width, 'the wheel zooms in');
    await page.keyboard.press('0');
    // Zoomed in, the picture is the full-size frame.
    await page.keyboard.press('+');
    await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '20',
                'the zoomed frame');
    assert.equal(await page.evaluate(() => document.getElementById('frame').naturalWidth), W);
    await page.keyboard.press('0');
});

test('L plays at the video\'s rate and pauses; the filter\'s keys keep their meaning', async () => {
    await goTo(0);
    const rate = (await serverState()).video.rate;
    await page.keyboard.press('l');
    const t0 = Date.now();
    await sleep(1000);
    await page.keyboard.press('l');
    const seconds = (Date.now() - t0) / 1000;
    const n = await frameNumber(page);
    const expected = seconds * rate[0] / rate[1];
    assert.ok(n > expected * 0.5 && n <= expected + 2, `played to ${n}, ${expected} expected`);
    await sleep(300);
    assert.equal(await frameNumber(page), n, 'paused');
});

test('? lists every key; Esc closes it', async () => {
    await page.keyboard.press('?');
    await until(async () => page.isVisible('#help-overlay'), 'the list');
    const text = await page.textContent('#help-keys');
    for (const key of [ 'E S D F', 'Space', 'K', 'I', 'Delete', 'T', 'N P', 'V', 'L', '+ - 0', 'Ctrl+S', '?' ])
        assert.ok(text.includes(key), key);
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#help-overlay'), true);
});

test('I fills the boxes between two keyframes evenly, and undo takes it back', async () => {
    const at = (x, y, w, h) => ({x, y, width : w, height : h, cell : 8, blur_level : 2, flags : 3});
    assert.equal((await post(page, '/api/entry', {frame : 30, entry : at(10, 20, 40, 40)})).status, 200);
    assert.equal((await post(page, '/api/entry', {frame : 40, entry : at(110, 70, 60, 20)})).status, 200);
    await until(async () => (await serverState()).frames[40][7] === 1, 'the keyframes');
    await sleep(1200);
    await goTo(34);
    await page.keyboard.press('i');
    const want = (m) => {
        const f = (m - 30) / 10;
        return [ Math.round(10 + 100 * f), Math.round(20 + 50 * f), Math.round(40 + 20 * f),
                 Math.round(40 - 20 * f), 8, 2, 3, 0 ];
    };
    await until(async () => {
        const s = await serverState();
        for (let m = 31; m < 40; m++)
            if (JSON.stringify(s.frames[m]) !== JSON.stringify(want(m)))
                return false;
        return true;
    }, 'frames 31-39 filled', 20000);
    const s = await serverState();
    assert.equal(s.frames[30][7], 1);
    assert.equal(s.frames[40][7], 1);
    // Undone change by change, back to empty frames.
    while ((await serverState()).frames[31][2] !== 0) {
        await page.keyboard.press('Control+z');
        await sleep(30);
    }
    await until(async () => (await serverState()).frames.slice(31, 40).every((e) => e[2] === 0),
                'undone');
});

test('values stay in the ranges the server serves for the filter\'s controls', async () => {
    const s = await serverState();
    const width = s.controls.tracks[2];
    await goTo(70);
    await page.fill('#track-value-2', String(width.max + 5000));
    await page.locator('#track-value-2').dispatchEvent('change');
    await until(async () => (await serverState()).frames[70][2] === width.max, 'width at its max');
    assert.equal(await page.inputValue('#track-value-2'), String(width.max));
    // Served narrower, the page keeps to what is served: the limits come from the server.
    await page.route('**/api/state', patchJson((json) => { json.controls.tracks[4].max = 9; }));
    try {
        await page.reload();
        await until(async () => (await page.getAttribute('#track-4', 'max')) === '9', 'served max');
        await page.locator('#view').focus();
        await goTo(71);
        await page.fill('#track-value-4', '16');
        await page.locator('#track-value-4').dispatchEvent('change');
        await until(async () => (await serverState()).frames[71][4] === 9, 'cell size kept at 9');
    } finally {
        await page.unroute('**/api/state');
    }
    await page.locator('#view').focus();
});

test('pictures: asked at the size shown, the next ones ahead, a frame seen not asked again',
     async () => {
         const asked = [];
         const listener = (r) => {
             const u = new URL(r.url());
             if (u.pathname === '/api/frame')
                 asked.push(u.search);
         };
         page.on('request', listener);
         try {
             await goTo(100);
             await until(async () => asked.some((q) => q.startsWith('?n=101')), 'frame 101 ahead');
             await sleep(500);
             const before = asked.length;
             await page.keyboard.press('ArrowRight');
             await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '101',
                         'frame 101');
             await page.keyboard.press('ArrowLeft');
             await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '100',
                         'frame 100 again');
             assert.ok(!asked.slice(before).some((q) => /^\?n=10[01](&|$)/.test(q)),
                       'frames 100 and 101 came from the cache: ' + asked.slice(before));
             // The width asked is the width shown (where the server takes w=).
             const shown = await page.evaluate(
                 () => document.getElementById('frame').getBoundingClientRect().width *
                       devicePixelRatio);
             const widths = asked.map((q) => new URLSearchParams(q).get('w')).filter(Boolean);
             for (const w of widths)
                 assert.ok(Number(w) >= shown && Number(w) < shown + 64, `w=${w} for ${shown}`);
         } finally {
             page.off('request', listener);
         }
     });

test('a picture asked ahead and answered late does not stop the next ones being asked', async () => {
    // The look-ahead of frame 0 is held on its way while the user goes to frame 30; once it is
    // in, the frame after 30 must be asked (a busy server answers late and in any order).
    const p = await browser.ctx.newPage();
    const asked = [];
    let release;
    const held = new Promise((r) => { release = r; });
    try {
        await p.route((u) => u.pathname === '/api/frame' && u.searchParams.get('n') === '1',
                      async (route) => {
                          await held;
                          await route.continue();
                      });
        p.on('request', (r) => {
            const u = new URL(r.url());
            if (u.pathname === '/api/frame')
                asked.push(Number(u.searchParams.get('n')));
        });
        await p.goto(url);
        await until(async () => (await p.getAttribute('#frame', 'data-loaded')) === '0', 'the page');
        await until(async () => asked.includes(1), 'frame 1 ahead');
        await p.locator('#view').focus();
        await goToFrame(p, 30);
        await until(async () => (await p.getAttribute('#frame', 'data-loaded')) === '30', 'frame 30');
        assert.ok(!asked.includes(31), 'one picture ahead at a time: ' + asked);
        release();
        await until(async () => asked.includes(31), 'frame 31 asked ahead after the late answer');
    } finally {
        release();
        await p.close();
    }
});

test('the note on a box past the plug-in\'s reach says whether part of it or all of it shows',
     async () => {
    const big = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-reach-'));
    execFileSync('ffmpeg', [ '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=1000x640:rate=10',
                             '-frames:v', '3', '-pix_fmt', 'yuv420p', path.join(big, 'big.mp4') ]);
    const other = startEditor(big, 'big.mp4', 'b.dat');
    const p = await browser.ctx.newPage();
    try {
        await p.goto(await other.url);
        await until(async () => (await p.getAttribute('#frame', 'data-loaded')) === '0', 'the page');
        const cases = [
            // a box straddling the last column the plug-in reaches: part of it shows
            {x : 820, y : 10, flags : 0b10001, note : /that part stays visible/},
            // a box wholly to its right: nothing of it is hidden
            {x : 900, y : 10, flags : 0b10001, note : /nothing of it is hidden/},
            // mosaic alone, wholly past the mosaic's reach but inside the plug-in's: nothing
            {x : 639, y : 10, flags : 0b00011, note : /nothing of it is hidden/},
            // well inside: no note at all
            {x : 10, y : 10, flags : 0b10001, note : null},
        ];
        for (const c of cases) {
            const entry = {x : c.x, y : c.y, width : 80, height : 40, cell : 8, blur_level : 1,
                           flags : c.flags};
            // Sent again if the connection drops on the way (a copy of one that arrived is
            // refused as made on an old version, never applied twice).
            const want = JSON.stringify([ c.x, c.y, 80, 40, 8, 1, c.flags ]);
            await until(async () => {
                await post(p, '/api/entry', {frame : 0, entry}).catch(() => null);
                return JSON.stringify((await api(p, '/api/state')).frames[0].slice(0, 7)) === want;
            }, 'the entry ' + want);
            await p.reload();
            await until(async () => (await p.getAttribute('#frame', 'data-loaded')) === '0',
                        'the page again');
            const note = await p.textContent('#entry-note');
            if (c.note)
                assert.match(note, c.note, JSON.stringify(c));
            else
                assert.doesNotMatch(note, /reach/, JSON.stringify(c));
        }
    } catch (e) {
        const {out, err} = other.output();
        throw new Error(`${e.message}\nthe second editor said:\n${out}${err}`);
    } finally {
        await p.close();
        await other.stop();
        fs.rmSync(big, {recursive : true, force : true});
    }
});
