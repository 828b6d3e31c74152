// vlptv edit with several objects, one table each (`vlptv edit clip.mp4 a.dat sub/b.dat`), in
// Debian's chromium: each box drawn in its object's colour, Tab and clicks select an object, the
// keys move the selected one only, Ctrl+S writes every changed table (checked with vlptv dump
// --csv against what the page shows), a table that cannot be written is named while the other is
// saved and nothing of the page's work is lost, and a new object made from a name.
//
// Run by CTest (test edit_browser_objects) with VLPTV set to the program.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {vlptv, startEditor, launch, until, api, frameNumber, goTo as goToFrame, onScreen, dragOnPicture, dumpedTable} from './common.mjs';

const W = 320, FRAMES = 120; // the demo clip
const COLOURS = [ [ 0xff, 0xd5, 0x4f ], [ 0x4f, 0xc3, 0xf7 ], [ 0xff, 0x8a, 0x65 ] ]; // the palette's first

let dir, editor, browser, page;
const goTo = (n) => goToFrame(page, n);
const serverState = () => api(page, '/api/state');
const objectFrame = async (k, n) => (await serverState()).objects[k].frames[n];
const selectedName = async () =>
    (await page.evaluate(() => document.querySelector('#objects .object[aria-pressed="true"]')?.textContent))
        .replace(/ ●$/, ''); // its name, without the unsaved mark
const select = async (k) => {
    await page.click(`#objects .object[data-object="${k}"]`);
    await until(async () => (await page.getAttribute(`#objects .object[data-object="${k}"]`, 'aria-pressed')) === 'true',
                'object ' + k + ' selected');
};
const objectNames = async () =>
    page.evaluate(() => [...document.querySelectorAll('#objects .object') ].map((b) => b.textContent));

// The box the page shows for the selected object on the current frame: its x, y, width and height
// fields.
async function shownBox()
{
    return page.evaluate(() => [0, 1, 2, 3].map((i) => Number(document.getElementById('track-value-' + i).value)));
}

// A point of the picture on the screen, and a drag between two.
const screen = (x, y) => onScreen(page, W, x, y);
const drag = (from, to) => dragOnPicture(page, W, from, to);

// Whether the overlay has a pixel of colour c along the left edge of box e (x, y, width, height).
async function edgeHasColour(e, c)
{
    return page.evaluate(([ e, c, W ]) => {
        const canvas = document.getElementById('overlay');
        const s = canvas.width / W;
        const g = canvas.getContext('2d');
        const y = Math.round((e[1] + e[3] / 2) * s);
        const d = g.getImageData(Math.max(0, Math.round(e[0] * s) - 3), y, 8, 1).data;
        for (let i = 0; i < d.length; i += 4)
            if (Math.abs(d[i] - c[0]) + Math.abs(d[i + 1] - c[1]) + Math.abs(d[i + 2] - c[2]) < 40)
                return true;
        return false;
    }, [ e, c, W ]);
}

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-objects-'));
    execFileSync(vlptv, [ 'demo', '--out', dir ], {stdio : 'ignore'});
    fs.mkdirSync(path.join(dir, 'sub'));
    // Recoveries that cannot go beside their table go here, not to the user's own folder.
    process.env.XDG_STATE_HOME = path.join(dir, 'state');
    editor = startEditor(dir, 'clip.mp4', [ 'a.dat', 'sub/b.dat' ]);
    const url = await editor.url;
    browser = await launch('en-US');
    page = browser.ctx.pages()[0] || await browser.ctx.newPage();
    await page.goto(url);
    await until(async () => (await page.textContent('#position')).includes('frame 0'), 'the page');
    await until(async () => (await objectNames()).length === 2, 'the objects listed');
});

after(async () => {
    if (browser)
        await browser.close();
    if (editor)
        await editor.stop();
    fs.rmSync(dir, {recursive : true, force : true});
});

test('two objects: boxes in their colours, Tab switches, the keys move the selected one only',
     async () => {
         assert.deepEqual(await objectNames(), [ 'a.dat', 'b.dat' ]);
         assert.equal(await selectedName(), 'a.dat');
         await page.locator('#view').focus();
         await goTo(10);
         await drag([ 20, 20 ], [ 80, 70 ]);
         await until(async () => (await objectFrame(0, 10))[7] === 1, 'a.dat\'s box');
         await page.keyboard.press('Tab');
         assert.equal(await selectedName(), 'b.dat');
         await drag([ 150, 100 ], [ 230, 170 ]);
         await until(async () => (await objectFrame(1, 10))[7] === 1, 'b.dat\'s box');
         const a0 = await objectFrame(0, 10), b0 = await objectFrame(1, 10);
         assert.notDeepEqual(a0.slice(0, 4), b0.slice(0, 4));

         // F three times, D twice: b.dat's box moves, a.dat's stays.
         for (const key of [ 'f', 'f', 'f', 'd', 'd' ])
             await page.keyboard.press(key);
         const moved = [ b0[0] + 3, b0[1] + 2, ...b0.slice(2) ];
         await until(async () => JSON.stringify(await objectFrame(1, 10)) === JSON.stringify(moved),
                     'b.dat moved');
         assert.deepEqual(await objectFrame(0, 10), a0, 'a.dat untouched');
         assert.deepEqual(await shownBox(), moved.slice(0, 4), 'the fields show b.dat\'s box');

         // Shift+Tab back to a.dat: S moves it left, b.dat stays.
         await page.keyboard.press('Shift+Tab');
         assert.equal(await selectedName(), 'a.dat');
         await page.keyboard.press('s');
         await until(async () => (await objectFrame(0, 10))[0] === a0[0] - 1, 'a.dat moved');
         assert.deepEqual(await objectFrame(1, 10), moved, 'b.dat untouched');
         // Undo takes back a.dat's move, not b.dat's.
         await page.keyboard.press('Control+z');
         await until(async () => (await objectFrame(0, 10))[0] === a0[0], 'a.dat\'s move undone');
         assert.deepEqual(await objectFrame(1, 10), moved);

         // Both boxes on the picture, each in its colour.
         await until(async () => edgeHasColour(a0, COLOURS[0]), 'a.dat\'s box in yellow');
         await until(async () => edgeHasColour(moved, COLOURS[1]), 'b.dat\'s box in blue');
         // A click in b.dat's box selects b.dat; a press on a.dat's lane of the timeline selects
         // a.dat (and goes to the frame under it).
         await page.mouse.click(...await screen(moved[0] + moved[2] / 2, moved[1] + moved[3] / 2));
         assert.equal(await selectedName(), 'b.dat');
         assert.deepEqual(await objectFrame(1, 10), moved, 'a click moves nothing');
         const t = await page.locator('#timeline').boundingBox();
         assert.ok(t.height >= 76 + 2 * 10, 'a lane per object: ' + t.height);
         await page.mouse.click(t.x + 10.5 * t.width / FRAMES, t.y + 76 + 5);
         assert.equal(await selectedName(), 'a.dat');
         assert.equal(await frameNumber(page), 10);
         // Both marked unsaved.
         assert.match((await objectNames()).join(' '), /a\.dat ●.*b\.dat ●/);
     });

test('Ctrl+S writes both tables, and vlptv dump --csv of each is what the page shows', async () => {
    await page.locator('#view').focus();
    await page.keyboard.press('Control+s');
    await until(async () => page.isHidden('#unsaved'), 'saved');
    const status = await page.textContent('#status');
    assert.match(status, /saved .*a\.dat, .*sub\/b\.dat/);
    assert.deepEqual(await objectNames(), [ 'a.dat', 'b.dat' ], 'no unsaved mark left');
    const state = await serverState();
    for (const [k, file] of [[0, 'a.dat'], [1, 'sub/b.dat']]) {
        const table = dumpedTable(path.join(dir, file));
        // What the page shows for the object on frame 10: its fields, once selected.
        await select(k);
        assert.equal(await selectedName(), path.basename(file));
        assert.deepEqual(await shownBox(), table[10].slice(0, 4), file + ' as the page shows it');
        for (let n = 0; n < FRAMES; n++)
            assert.deepEqual(table[n], state.objects[k].frames[n].slice(0, 7), file + ' frame ' + n);
        assert.ok(fs.existsSync(path.join(dir, file + '.vlptv-edit')), 'its keyframes beside it');
    }
    assert.notDeepEqual(dumpedTable(path.join(dir, 'a.dat'))[10], dumpedTable(path.join(dir, 'sub/b.dat'))[10]);
});

test('a table that cannot be saved is named, the other is saved, and nothing is lost', async () => {
    await page.locator('#view').focus();
    await goTo(20);
    await select(0);
    await drag([ 30, 30 ], [ 90, 90 ]);
    await until(async () => (await objectFrame(0, 20))[7] === 1, 'a.dat\'s change');
    await select(1);
    await drag([ 200, 120 ], [ 260, 200 ]);
    await until(async () => (await objectFrame(1, 20))[7] === 1, 'b.dat\'s change');
    const a20 = await objectFrame(0, 20), b20 = await objectFrame(1, 20);
    // b.dat's folder goes away: its table cannot be written (as with a disk unplugged).
    fs.renameSync(path.join(dir, 'sub'), path.join(dir, 'sub-away'));
    try {
        await page.keyboard.press('Control+s');
        const status = await until(async () => {
            const text = await page.textContent('#status');
            return /not saved/.test(text) ? text : null;
        }, 'the failed save');
        assert.match(status, /not saved: .*sub\/b\.dat/);
        assert.match(status, /saved a\.dat/);
        assert.equal(await page.isVisible('#unsaved'), true);
        const names = await objectNames();
        assert.equal(names[0], 'a.dat', 'a.dat saved');
        assert.equal(names[1], 'b.dat ●', 'b.dat still unsaved');
        assert.deepEqual(dumpedTable(path.join(dir, 'a.dat'))[20], a20.slice(0, 7));
        // b.dat's change is still the page's and the editor's, and in its recovery file.
        assert.deepEqual(await shownBox(), b20.slice(0, 4));
        assert.deepEqual(await objectFrame(1, 20), b20);
        // In the private folder, named by a checksum of the table's full path.
        const named = status.match(/b-[0-9a-f]{16}\.recovered\.dat/);
        assert.ok(named, status);
        const recovery = path.join(dir, 'state', 'vlptv', named[0]);
        assert.deepEqual(dumpedTable(recovery)[20], b20.slice(0, 7));
    } finally {
        fs.renameSync(path.join(dir, 'sub-away'), path.join(dir, 'sub'));
    }
    await page.keyboard.press('Control+s');
    await until(async () => page.isHidden('#unsaved'), 'saved once its folder is back');
    assert.match(await page.textContent('#status'), /^saved sub\/b\.dat$/);
    assert.deepEqual(dumpedTable(path.join(dir, 'sub/b.dat'))[20], b20.slice(0, 7));
});

test('a new object asks a name, makes NAME.dat beside the first, and never replaces a file',
     async () => {
         fs.writeFileSync(path.join(dir, 'taken.dat'), 'not a table of this editor');
         await page.locator('#view').focus();
         await page.keyboard.press('o');
         await until(async () => page.isVisible('#object-dialog'), 'the name asked');
         await page.fill('#object-name', 'taken');
         await page.click('#object-go');
         await until(async () => /taken\.dat exists/.test(await page.textContent('#object-error')),
                     'the existing name refused');
         assert.equal(fs.readFileSync(path.join(dir, 'taken.dat'), 'utf8'), 'not a table of this editor');
         assert.equal((await objectNames()).length, 2);
         await page.fill('#object-name', '../up');
         await page.click('#object-go');
         await until(async () => /letters, digits/.test(await page.textContent('#object-error')),
                     'a name with a folder refused');
         assert.equal(fs.existsSync(path.join(dir, '..', 'up.dat')), false);
         await page.fill('#object-name', 'plate');
         await page.press('#object-name', 'Enter'); // Enter makes it too
         await until(async () => (await objectNames()).length === 3, 'the new object');
         assert.equal(await selectedName(), 'plate.dat');
         assert.deepEqual(fs.readFileSync(path.join(dir, 'plate.dat')), Buffer.alloc(160000));
         // It is drawn and saved like the others.
         await goTo(30);
         await drag([ 100, 60 ], [ 150, 110 ]);
         await until(async () => (await objectFrame(2, 30))[7] === 1, 'plate.dat\'s box');
         const p30 = await objectFrame(2, 30);
         await until(async () => edgeHasColour(p30, COLOURS[2]), 'plate.dat\'s box in its colour');
         await page.keyboard.press('Control+s');
         await until(async () => page.isHidden('#unsaved'), 'saved');
         assert.match(await page.textContent('#status'), /^saved plate\.dat$/);
         assert.deepEqual(dumpedTable(path.join(dir, 'plate.dat'))[30], p30.slice(0, 7));
         assert.deepEqual(dumpedTable(path.join(dir, 'a.dat'))[30], [ 0, 0, 0, 0, 0, 0, 0 ]);
     });

test('a new object whose answer is lost is made once and shown as made', async () => {
    // The first request makes the table and its answer is lost; the page sends it again.
    let sent = 0;
    await page.route('**/api/object', async (route) => {
        try {
            if (sent++ === 0) {
                await route.fetch();
                return await route.abort('failed');
            }
            await route.continue();
        } catch (e) {
            // the page closed, or the route was removed while the answer was on its way
        }
    });
    try {
        const count = (await objectNames()).length;
        await page.locator('#view').focus();
        await page.keyboard.press('o');
        await until(async () => page.isVisible('#object-dialog'), 'the name asked');
        await page.fill('#object-name', 'lost');
        await page.click('#object-go');
        let said = '';
        await until(async () => /^made .*lost\.dat/.test(said = await page.textContent('#status')),
                    () => 'the object shown as made; the page says ' + JSON.stringify(said));
        assert.ok(sent >= 2, 'the request was sent again');
        assert.equal((await objectNames()).length, count + 1);
        assert.equal(await selectedName(), 'lost.dat');
        assert.equal(await page.isVisible('#object-dialog'), false);
        assert.deepEqual(fs.readFileSync(path.join(dir, 'lost.dat')), Buffer.alloc(160000));
    } finally {
        await page.unroute('**/api/object');
    }
});
