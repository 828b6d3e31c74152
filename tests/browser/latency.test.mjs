// How long the user waits for the picture in vlptv edit, measured in chromium from the key press
// (or the click on the timeline) to the load of the new frame in the page's picture: the next
// frame (Right, after a look at the frame before), a seek on the timeline, and 30 quick presses
// of Right (one each 33 ms, a key's repeat rate) until the last frame is shown. Clips of 768x576
// and 1920x1080 made with the ffmpeg CLI, keyframes every 60 and every 250 frames.
//
// It prints the figures (the table in docs/edit-page.md comes from here). Its bounds are
// generous, several times the figures on an idle machine: they catch a page that queues every
// frame or fetches the whole picture again, not a slow machine.
//
//   VLPTV=build/native/bin/vlptv node --test tests/browser/latency.test.mjs
//
// With VLPTV_LATENCY_OBJECTS=N (N > 1) the editor holds N objects, each with a box on every
// frame (tables made with vlptv build), so that the page draws N boxes and N lanes each time.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {vlptv, startEditor, launch, until, sleep, frameNumber, median} from './common.mjs';

const FRAMES = 600, RATE = 25;
const OBJECTS = Math.max(1, Number(process.env.VLPTV_LATENCY_OBJECTS || 1));
let dir;

function makeClip(name, size, gop)
{
    execFileSync('ffmpeg', [
        '-v', 'error', '-n', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=${RATE}`, '-frames:v',
        String(FRAMES), '-c:v', 'libx264', '-preset', 'veryfast', '-g', String(gop),
        '-keyint_min', String(gop), '-sc_threshold', '0', '-pix_fmt', 'yuv420p',
        path.join(dir, name)
    ]);
}

// Times in the page: the key or the click as the event's own time stamp, and the moment the
// page marks its picture loaded with the frame number (data-loaded, set on the image's load).
function instrument()
{
    window.__latency = {input : 0, loads : []};
    const input = (ev) => { window.__latency.input = ev.timeStamp; };
    document.addEventListener('keydown', input, true);
    document.addEventListener('mousedown', input, true);
    new MutationObserver((changes) => {
        const at = performance.now();
        for (const c of changes) {
            const n = c.target.id === 'frame' ? c.target.getAttribute('data-loaded') : '';
            if (n)
                window.__latency.loads.push({at, n});
        }
    }).observe(document, {subtree : true, attributes : true, attributeFilter : [ 'data-loaded' ]});
}

async function shownAfterInput(page, n)
{
    const got = await until(
        () => page.evaluate((n) => {
            const l = window.__latency.loads.find((x) => x.n === String(n));
            return l ? l.at - window.__latency.input : null;
        }, n),
        'frame ' + n + ' shown', 30000);
    return got;
}

async function session(name, size, gop)
{
    makeClip(name, size, gop);
    const tables = [ name + '.dat' ];
    for (let k = 1; k < OBJECTS; k++) {
        const table = `${name}-${k + 1}.dat`;
        const csv = path.join(dir, table + '.csv');
        fs.writeFileSync(csv, 'first,last,x,y,width,height,cell,blur_level,flags\n' +
                                  `0,${FRAMES - 1},${40 * k},${30 * k},120,90,8,1,3\n`);
        execFileSync(vlptv, [ 'build', csv, path.join(dir, table) ]);
        tables.push(table);
    }
    if (OBJECTS > 1) {
        const csv = path.join(dir, name + '.csv');
        fs.writeFileSync(csv, 'first,last,x,y,width,height,cell,blur_level,flags\n' +
                                  `0,${FRAMES - 1},10,10,100,80,8,1,3\n`);
        execFileSync(vlptv, [ 'build', csv, path.join(dir, tables[0]) ]);
    }
    const editor = startEditor(dir, name, tables);
    const browser = await launch('en-US');
    try {
        const page = browser.ctx.pages()[0] || await browser.ctx.newPage();
        await page.addInitScript(instrument);
        await page.goto(await editor.url, {timeout : 120000});
        await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '0',
                    'the first frame', 120000);
        await page.locator('#view').focus();
        const clear = () => page.evaluate(() => { window.__latency.loads = []; });

        // The next frame, 20 times, with a look at each frame before the next key.
        const next = [];
        for (let n = 1; n <= 20; n++) {
            await clear();
            await page.keyboard.press('ArrowRight');
            next.push(await shownAfterInput(page, n));
            await sleep(300);
        }
        // Seeks with a click on the timeline, frames far from each other and from keyframes.
        const seek = [];
        const box = await page.locator('#timeline').boundingBox();
        for (const target of [ 437, 171, 529, 95, 383, 233, 577, 141, 311, 487 ]) {
            await clear();
            await page.mouse.click(box.x + (target + 0.5) * box.width / FRAMES,
                                   box.y + box.height / 2);
            const n = await frameNumber(page);
            seek.push(await shownAfterInput(page, n));
            await sleep(300);
        }
        // 30 quick presses of Right, from frame 200: the first press to the last frame shown.
        await page.keyboard.press('Home');
        for (let i = 0; i < 20; i++)
            await page.keyboard.press('Shift+ArrowRight');
        await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '200',
                    'frame 200', 30000);
        await sleep(500);
        await clear();
        const first = Date.now();
        for (let i = 0; i < 30; i++) {
            await page.keyboard.press('ArrowRight');
            await sleep(33);
        }
        const lastPress = Date.now();
        await until(async () => (await page.getAttribute('#frame', 'data-loaded')) === '230',
                    'frame 230 after 30 presses', 60000);
        const shown = Date.now();
        const figures = {
            clip : `${size} keyframes every ${gop}`,
            objects : OBJECTS,
            next_median : Math.round(median(next)),
            next_range : `${Math.round(Math.min(...next))}-${Math.round(Math.max(...next))}`,
            seek_median : Math.round(median(seek)),
            seek_range : `${Math.round(Math.min(...seek))}-${Math.round(Math.max(...seek))}`,
            repeat_30_first_to_shown : shown - first,
            repeat_30_last_to_shown : shown - lastPress,
        };
        console.log('latency ' + JSON.stringify(figures));
        return figures;
    } finally {
        await browser.close();
        await editor.stop();
    }
}

before(() => {
    assert.ok(vlptv, 'VLPTV names the vlptv program');
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-latency-'));
});
after(() => { fs.rmSync(dir, {recursive : true, force : true}); });

for (const [size, gop] of [[ '768x576', 60 ], [ '768x576', 250 ], [ '1920x1080', 60 ],
                           [ '1920x1080', 250 ]]) {
    test(`the picture keeps up with the keys: ${size}, keyframes every ${gop}`, async () => {
        const f = await session(`clip-${size}-${gop}.mp4`, size, gop);
        // Bounds that a page which fetches every frame in turn, or none ahead, breaks.
        assert.ok(f.next_median < 1000, 'next frame median ' + f.next_median + ' ms');
        assert.ok(f.seek_median < 3000, 'seek median ' + f.seek_median + ' ms');
        assert.ok(f.repeat_30_last_to_shown < 5000,
                  '30 presses: the last frame ' + f.repeat_30_last_to_shown +
                      ' ms after the last press');
    });
}
