// The picture of the editor in the README: the demo clip tracked from two keyframes (the ball
// on frames 0 and 119), shown at the first frame the tracking flagged, as N finds it; with --tip,
// the timeline's tip over that frame; with --objects, a second object (sign.dat: a still box on
// the clip's top right, blacked out, filled between its two keyframes with I). Run by hand:
//   VLPTV=build/native/bin/vlptv node tests/browser/screenshot.mjs docs/edit.png
//   VLPTV=build/native/bin/vlptv node tests/browser/screenshot.mjs docs/edit-page.png --tip --objects
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

const out = path.resolve(process.argv[2] && !process.argv[2].startsWith('--') ? process.argv[2] : 'edit.png');
const vlptv = path.resolve(process.env.VLPTV);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-screenshot-'));
execFileSync(vlptv, [ 'demo', '--out', dir ], {stdio : 'ignore'});
const objects = process.argv.includes('--objects');
const editor = spawn(vlptv, [ 'edit', 'clip.mp4', 'ball.dat', ...(objects ? [ 'sign.dat' ] : []), '--no-open' ],
                     {cwd : dir});
const url = await new Promise((resolve) => {
    let text = '';
    editor.stdout.on('data', (d) => {
        text += d;
        const m = text.match(/open (\S+)/);
        if (m)
            resolve(m[1]);
    });
});
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-chromium-'));
const context = await chromium.launchPersistentContext(home, {
    executablePath : '/usr/bin/chromium',
    headless : true,
    locale : 'en-US',
    viewport : {width : 1280, height : 720},
    args : [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'
    ],
});
const page = context.pages()[0] || await context.newPage();
await page.goto(url);
await page.waitForSelector('#track-0');
const post = (p, body) => page.evaluate(async ([ p, body ]) => {
    const version = (await (await fetch('/api/status')).json()).version;
    return (await fetch(p, {
               method : 'POST',
               headers : {'Content-Type' : 'application/json'},
               body : JSON.stringify({version, ...body})
           }))
        .json();
}, [ p, body ]);
const entry = (x, y, w, h) => ({x, y, width : w, height : h, cell : 8, blur_level : 1, flags : 3});
await post('/api/entry', {frame : 0, entry : entry(18, 88, 44, 44)});
await post('/api/entry', {frame : 119, entry : entry(258, 82, 44, 44)});
const tracked = async (object) => {
    await post('/api/track', {frame : 60, object});
    for (;;) {
        const job = (await (await page.evaluate(() => fetch('/api/status').then((r) => r.json())))).job;
        if (job && job.state !== 'running')
            break;
        await new Promise((r) => setTimeout(r, 200));
    }
};
await tracked(0);
if (objects) {
    const sign = (x, y, w, h) => ({x, y, width : w, height : h, cell : 8, blur_level : 1, flags : 9});
    await post('/api/entry', {frame : 0, entry : sign(236, 12, 70, 40), object : 1});
    await post('/api/entry', {frame : 119, entry : sign(236, 12, 70, 40), object : 1});
}
await page.reload();
await page.waitForSelector('#track-0');
await page.locator('#view').focus();
if (objects) {
    // sign.dat selected, filled between its keyframes from frame 118, then ball.dat again.
    await page.click('#objects .object[data-object="1"]');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('i');
    await page.waitForFunction(async () => {
        const s = await (await fetch('/api/state')).json();
        return s.objects[1].frames[1][2] > 0 && s.objects[1].frames[118][7] === 0;
    });
    await page.click('#objects .object[data-object="0"]');
    await page.keyboard.press('Home');
}
await page.keyboard.press('n');
await page.waitForFunction(() => Number(document.getElementById('frame').dataset.loaded) > 0);
await page.waitForTimeout(1500); // the status line catches up
if (process.argv.includes('--tip')) {
    // The timeline's tip over the frame shown (docs/edit-page.png).
    const n = Number(await page.getAttribute('#frame', 'data-loaded'));
    const t = await page.locator('#timeline').boundingBox();
    await page.mouse.move(t.x + (n + 0.5) * t.width / 120, t.y + 40);
    await page.waitForTimeout(300);
}
await page.screenshot({path : out});
await context.close();
editor.kill('SIGINT');
await new Promise((r) => editor.on('exit', r));
fs.rmSync(dir, {recursive : true, force : true});
fs.rmSync(home, {recursive : true, force : true});
console.log('wrote ' + out);
