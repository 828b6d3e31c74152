// vlptv edit's page when things go wrong: requests that fail (aborted with page.route), a save
// the server refuses, the poll through an outage, a reload with changes never confirmed; keys
// after a click on a check box or a slider; tracking and rendering cancelled from the page, their
// messages shown, the tracking's flag reasons in Japanese.
//
//   VLPTV=build/native/bin/vlptv node --test tests/browser/faults.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {vlptv, startEditor, launch, until, sleep, api, post, frameNumber, patchJson, jobStarted, goTo as goToFrame} from './common.mjs';

let dir, editor, browser, page, url;

const serverState = (p = page) => api(p, '/api/state');
const entry = async (n) => (await serverState()).frames[n];
const goTo = (n) => goToFrame(page, n);
async function entryIs(n, expected, what, ms)
{
    let last;
    await until(async () => JSON.stringify(last = await entry(n)) === JSON.stringify(expected),
                () => `${what}: frame ${n} to be ${JSON.stringify(expected)}, it is ${
                          JSON.stringify(last)}`,
                ms);
}
async function open(p = page)
{
    await p.goto(new URL(url).origin + '/');
    await until(async () => (await p.textContent('#position')).includes(' 0 /') &&
                            (await p.getAttribute('#frame', 'data-loaded')) === '0',
                'the page');
    await p.locator('#view').focus();
}
async function saved()
{
    await page.keyboard.press('Control+s');
    await until(async () => page.isHidden('#unsaved'), 'saved');
}

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-faults-'));
    execFileSync(vlptv, [ 'demo', '--out', dir ], {stdio : 'ignore'});
    editor = startEditor(dir, 'clip.mp4', 't.dat');
    url = await editor.url;
    browser = await launch('en-US');
    page = browser.ctx.pages()[0] || await browser.ctx.newPage();
    await page.goto(url);
    await open();
});

after(async () => {
    if (browser)
        await browser.close();
    if (editor)
        await editor.stop();
    fs.rmSync(dir, {recursive : true, force : true});
});

test('one aborted change: it is sent again and the keys after it reach the server', async () => {
    let aborted = 0;
    await page.route('**/api/entry', (route) => {
        if (aborted++ === 0)
            return route.abort('failed');
        return route.continue();
    });
    try {
        await goTo(5);
        await page.keyboard.press('f'); // the aborted one
        for (const n of [ 6, 7, 8 ]) {
            await page.keyboard.press('ArrowRight');
            await page.keyboard.press('f');
        }
        for (const n of [ 5, 6, 7, 8 ])
            await until(async () => (await entry(n))[7] === 1, 'frame ' + n + ' on the server');
        assert.ok(aborted >= 5, 'the aborted change was sent again');
        assert.equal(await page.isVisible('#unsaved'), true);
        await saved();
        assert.equal(await page.isHidden('#not-sent'), true);
    } finally {
        await page.unroute('**/api/entry');
    }
});

test('changes the server never confirms are shown as not sent, and offered after a reload',
     async () => {
         await page.route('**/api/entry', (route) => route.abort('failed'));
         await goTo(30);
         await page.keyboard.press('f');
         await page.keyboard.press('ArrowRight');
         await page.keyboard.press('f');
         await until(async () => page.isVisible('#not-sent'), 'the changes shown as not sent');
         assert.match(await page.textContent('#not-sent'), /2 change/);
         assert.equal(await page.isVisible('#unsaved'), true);
         await page.keyboard.press('ArrowLeft');
         assert.match(await page.textContent('#entry-note'), /not reached the editor/);
         // Saving now saves what the server holds; the changes not sent keep the page unsaved.
         await page.keyboard.press('Control+s');
         await sleep(1000);
         assert.equal(await page.isVisible('#unsaved'), true, 'unsaved with changes not sent');
         // The tab is reloaded while the server still never gets them: they are offered.
         await page.evaluate(() => { window.onbeforeunload = null; });
         page.once('dialog', (d) => d.accept());
         await page.reload();
         await page.unroute('**/api/entry');
         await until(async () => page.isVisible('#journal'), 'the journal offered');
         assert.match(await page.textContent('#journal-text'), /2 change/);
         assert.equal((await entry(30))[7], 0, 'not on the server yet');
         await page.click('#journal-send');
         await until(async () => (await entry(30))[7] === 1 && (await entry(31))[7] === 1,
                     'the journal\'s changes on the server');
         assert.equal(await page.isHidden('#journal'), true);
         await page.locator('#view').focus();
         await saved();
     });

test('a save the server refuses shows its reason and stays unsaved', async () => {
    await goTo(40);
    await page.keyboard.press('k');
    await until(async () => (await entry(40))[7] === 1, 'K on the server');
    for (const [status, error] of [[ 507, 'cannot write t.dat: No space left on device' ],
                                   [ 409, 't.dat changed on disk since it was opened' ]]) {
        await page.route('**/api/save', (route) => route.fulfill({status, json : {error}}));
        await page.keyboard.press('Control+s');
        await until(async () => (await page.textContent('#status')).includes(error),
                    'the reason ' + error);
        assert.equal(await page.isVisible('#unsaved'), true, 'still unsaved after ' + status);
        await page.unroute('**/api/save');
    }
    await page.route('**/api/save', (route) => route.abort('failed'), {times : 1});
    await saved(); // sent again after the abort
});

test('an undo whose answer is lost is made once, however late it is sent again', async () => {
    await goTo(70);
    const [before70, before71] = [ await entry(70), await entry(71) ];
    await page.keyboard.press('k');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('k');
    await until(async () => (await entry(70))[7] !== before70[7] && (await entry(71))[7] !== before71[7],
                'both keyframes toggled on the server');
    // The first undo reaches the server and its answer is lost. The copies the page sends after it
    // are lost on the way until the poll has asked twice since (a poll's second request starts
    // only when the first is done, a reload of the state included): then one goes through.
    let applied = false, polled = 0, sent = 0, through = null;
    await page.route('**/api/status', (route) => {
        if (applied)
            polled++;
        return route.continue().catch(() => {});
    });
    await page.route('**/api/undo', async (route) => {
        try {
            if (sent++ === 0) {
                await route.fetch();
                applied = true;
                return await route.abort('failed');
            }
            if (polled < 2)
                return await route.abort('failed');
            const response = await route.fetch();
            through = await response.json();
            await route.fulfill({response, json : through});
        } catch (e) {
            // the page closed, or the route was removed while the answer was on its way
        }
    });
    try {
        await page.keyboard.press('Control+z');
        await until(async () => through, 'the undo sent again and answered');
        await until(async () => page.isHidden('#not-sent'), 'the undo confirmed');
        assert.equal((await entry(71))[7], before71[7], 'frame 71\'s keyframe undone');
        assert.notEqual((await entry(70))[7], before70[7], 'frame 70\'s keyframe not undone');
        assert.doesNotMatch(await page.textContent('#status'), /not seen the latest change/);
        await goTo(70);
        assert.equal(await page.textContent('#keyframe'), before70[7] ? 'no' : 'yes');
    } finally {
        await page.unroute('**/api/undo');
        await page.unroute('**/api/status');
    }
    await saved();
});

test('the poll carries on through an outage and the page catches up', async () => {
    await page.route('**/api/status', (route) => route.abort('failed'));
    await sleep(2500);
    await page.unroute('**/api/status');
    // Another tab changes frame 50; this one sees it by itself.
    const other = await browser.ctx.newPage();
    await other.goto(new URL(url).origin + '/');
    assert.equal((await post(other, '/api/keyframe', {frame : 50})).status, 200);
    await other.close();
    await until(async () => page.isVisible('#unsaved'), 'the change from the other tab seen');
    await goTo(50);
    assert.equal(await page.textContent('#keyframe'), 'yes');
    await saved();
});

test('keys work after a click on a check box or a slider', async () => {
    await goTo(60);
    await page.click('#check-1'); // mosaic: writes the entry
    await until(async () => ((await entry(60))[6] & 2) === 2, 'mosaic ticked');
    const at = await entry(60);
    await page.keyboard.press('f');
    await entryIs(60, [ at[0] + 1, ...at.slice(1) ], 'F after the check box');
    await page.keyboard.press(' ');
    assert.equal(await page.textContent('#step'), '8', 'Space is the step, not the box');
    await page.keyboard.press(' ');
    assert.equal(await page.isChecked('#check-1'), true);
    // The cell size slider, clicked: Right is the next frame, the slider stays.
    const cell = await page.inputValue('#track-4');
    await page.click('#track-4');
    const moved = await page.inputValue('#track-4');
    await page.keyboard.press('ArrowRight');
    await until(async () => (await frameNumber(page)) === 61, 'Right after the slider');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.inputValue('#track-4'), moved);
    void cell;
    await page.keyboard.press('Control+s');
    await until(async () => page.isHidden('#unsaved'), 'Ctrl+S after the slider');
    // A number field keeps its keys: typed digits are typed.
    await page.click('#track-value-0');
    await page.keyboard.press('ArrowRight');
    assert.equal(await frameNumber(page), 60, 'Right in a number field stays there');
    await page.locator('#view').focus();
});

// A clip long enough for a job to be cancelled while it runs.
async function longClip()
{
    const name = 'long.mp4';
    execFileSync('ffmpeg', [
        '-v', 'error', '-n', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-frames:v',
        '3000', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '50', '-pix_fmt', 'yuv420p',
        path.join(dir, name)
    ]);
    return name;
}

test('tracking and rendering cancelled with the Cancel button', async () => {
    const clip = await longClip();
    const second = startEditor(dir, clip, 'long.dat');
    const p = await browser.ctx.newPage();
    try {
        await p.goto(await second.url);
        await until(async () => (await p.getAttribute('#frame', 'data-loaded')) === '0', 'open');
        assert.equal(await p.isHidden('#cancel-job'), true, 'no Cancel without a job');
        const box = {x : 300, y : 150, width : 40, height : 40, cell : 8, blur_level : 1, flags : 3};
        assert.equal((await post(p, '/api/entry', {frame : 0, entry : box})).status, 200);
        await until(async () => (await p.textContent('#keyframe')) === 'yes', 'the keyframe');
        for (const [what, begin] of [[ 'track',
                                       async () => {
                                           await p.locator('#view').focus();
                                           await p.keyboard.press('End');
                                           await p.keyboard.press('t');
                                       } ],
                                     [ 'render', async () => {
                                          await p.keyboard.press('Control+s');
                                          await until(async () => p.isHidden('#unsaved'), 'saved');
                                          await p.click('#render');
                                          await p.fill('#render-name', 'long-masked.mp4');
                                          await p.click('#render-go');
                                      } ]]) {
            await begin();
            await until(async () => p.isVisible('#cancel-job'), what + ': the Cancel button');
            await until(async () => Number(await p.getAttribute('#progress', 'value')) > 0,
                        what + ': progress');
            await p.click('#cancel-job');
            const job = await until(async () => {
                const s = await api(p, '/api/status');
                return s.job && s.job.state !== 'running' ? s.job : null;
            }, what + ' to stop', 60000);
            assert.equal(job.kind, what);
            assert.equal(job.state, 'cancelled', job.message);
            await until(async () => p.isHidden('#cancel-job'), what + ': Cancel gone');
            await until(async () => (await p.textContent('#status')).includes(job.message),
                        what + ': the outcome shown');
        }
        assert.equal(fs.existsSync(path.join(dir, 'long-masked.mp4')), false,
                     'a cancelled render leaves no file');
    } finally {
        await p.close();
        await second.stop();
    }
});

// The job's messages as the server gives them in /api/status (and the state's warnings), on a
// render of the demo clip; those the page gets are added here where the server has none to give.
test('a job\'s warnings and notes, and the state\'s warnings, are shown', async () => {
    const messages = [ {level : 'warning', text : 'frames 17-19 are damaged: shown as decoded'},
                       {level : 'note', text : 'frame 3: the box reaches past the mosaic'} ];
    await page.route('**/api/status', patchJson((json) => {
        if (json.job && !json.job.messages)
            json.job.messages = messages;
    }));
    await page.route('**/api/state', patchJson((json) => {
        if (!json.warnings || json.warnings.length === 0)
            json.warnings = [ 'clip.mp4: 2 frames could not be read' ];
    }));
    try {
        await page.reload();
        await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '0', 'open');
        await until(async () => (await page.textContent('#messages')).length > 0, 'warnings');
        await page.click('#render');
        await page.fill('#render-name', 'messages.mkv');
        await page.check('#render-lossless');
        const job = await jobStarted(page, () => page.click('#render-go'), 'the render');
        assert.equal(job.state, 'done', job.message);
        const shown = await until(async () => {
            const text = await page.textContent('#messages');
            return job.messages.every((m) => text.includes(m.text)) ? text : null;
        }, 'the job\'s messages');
        assert.match(shown, /warning: /);
        for (const w of (await serverState()).warnings)
            assert.ok(shown.includes(typeof w === 'string' ? w : w.text), w);
    } finally {
        await page.unroute('**/api/status');
        await page.unroute('**/api/state');
    }
});

test('the tracking\'s flag reasons are Japanese in the Japanese page', async () => {
    // Two keyframes that disagree (the ball, then the sky) make flagged frames.
    const ball = {x : 21, y : 91, width : 38, height : 38, cell : 8, blur_level : 1, flags : 3};
    const sky = {x : 150, y : 10, width : 38, height : 38, cell : 8, blur_level : 1, flags : 3};
    assert.equal((await post(page, '/api/entry', {frame : 0, entry : ball})).status, 200);
    assert.equal((await post(page, '/api/entry', {frame : 119, entry : sky})).status, 200);
    assert.equal((await post(page, '/api/track', {frame : 60})).status, 200);
    await until(async () => {
        const s = await api(page, '/api/status');
        return s.job && s.job.kind === 'track' && s.job.state === 'done';
    }, 'the tracking', 120000);
    const flags = (await serverState()).flags;
    assert.ok(flags.length > 0, 'frames flagged');
    const ja = await launch('ja-JP');
    try {
        const p = ja.ctx.pages()[0] || await ja.ctx.newPage();
        await p.goto(url);
        await until(async () => (await p.locator('#flagged li').count()) === flags.length,
                    'the flagged list');
        const listed = await p.textContent('#flagged');
        assert.doesNotMatch(listed, /lost|cut|one direction|looks different|disagree|other object|half the picture|not reached/);
        assert.match(listed, /[\u3040-\u30ff\u4e00-\u9fff]/);
        await p.locator('#view').focus();
        await p.keyboard.press('n');
        await until(async () => (await p.textContent('#flag-note')).startsWith('前回のトラッキングで要確認: '),
                    'the flag note in Japanese');
    } finally {
        await ja.close();
    }
});
