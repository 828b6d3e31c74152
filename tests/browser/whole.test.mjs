// The filter's keys in vlptv edit on a 1080p clip: with --whole, F, D and Shift+F move and
// resize a box past the sliders' ends by one step from where it is; without it, the filter's
// rule throws the box back to the slider's end, and the page says so.
//
//   VLPTV=build/native/bin/vlptv node --test tests/browser/whole.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {vlptv, startEditor, launch, until, sleep, api, post, frameNumber} from './common.mjs';

let dir, browser;

before(async () => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-edit-whole-'));
    execFileSync('ffmpeg', [
        '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=25', '-frames:v', '5',
        '-c:v', 'ffv1', path.join(dir, 'hd.mkv')
    ]);
    browser = await launch('en-US');
});

after(async () => {
    if (browser)
        await browser.close();
    fs.rmSync(dir, {recursive : true, force : true});
});

// The editor on the clip with the box at frame 0, the page open on it; keys pressed; the entry
// the server then holds, and the status line.
async function pressOnBox(table, extra, keys, settled)
{
    const editor = startEditor(dir, 'hd.mkv', table, extra);
    const page = await browser.ctx.newPage();
    try {
        await page.goto(await editor.url);
        await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '0',
                    'the page');
        const box = {x : 1500, y : 900, width : 400, height : 150, cell : 8, blur_level : 1,
                     flags : 3};
        assert.equal((await post(page, '/api/entry', {frame : 0, entry : box})).status, 200);
        await page.reload();
        await until(async () => (await page.inputValue('#track-value-0')) === '1500',
                    'the box on the page');
        await page.locator('#view').focus();
        assert.equal(await frameNumber(page), 0);
        for (const key of keys)
            await page.keyboard.press(key);
        const entry = await until(async () => {
            const e = (await api(page, '/api/state')).frames[0];
            return settled(e) ? e : null;
        }, () => 'the keys\' entry');
        return {entry, status : await page.textContent('#status')};
    } finally {
        await page.close();
        await editor.stop();
    }
}

test('with --whole, F, D and Shift+F move a box at 1500,900 400x150 by one step', async () => {
    const {entry} = await pressOnBox('whole.dat', [ '--whole' ], [ 'f', 'd', 'Shift+F' ],
                                     (e) => e[2] !== 400);
    assert.deepEqual(entry.slice(0, 4), [ 1501, 901, 401, 150 ]);
});

test('without --whole, F throws the box back to the slider\'s end and the page says so',
     async () => {
         const {entry, status} =
             await pressOnBox('plain.dat', [], [ 'f' ], (e) => e[0] !== 1500);
         assert.deepEqual(entry.slice(0, 4), [ 640, 900, 400, 150 ]);
         assert.match(status, /sets x to 640, its slider's end, from 1500 \(vlptv edit --whole/);
     });
