// What the browser tests share: vlptv edit started on a video and a table, Debian's chromium
// driven by Playwright, and waiting for what the page shows.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

export const vlptv = process.env.VLPTV;
export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// vlptv edit VIDEO TABLE in dir (TABLE, or a list of tables: one object each); url resolves to
// the address with its token.
export function startEditor(dir, video, table, extra = [])
{
    const child = spawn(vlptv, [ 'edit', video, ...[ table ].flat(), '--no-open', ...extra ],
                        {cwd : dir, stdio : [ 'ignore', 'pipe', 'pipe' ]});
    let out = '', err = '';
    child.stderr.on('data', (d) => { err += d; });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const url = new Promise((resolve, reject) => {
        child.stdout.on('data', (d) => {
            out += d;
            const m = out.match(/open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})/);
            if (m)
                resolve(m[1]);
        });
        exited.then((code) => reject(new Error(`vlptv edit ended (${code}): ${err}`)));
    });
    const stop = async () => {
        child.kill('SIGINT');
        return exited;
    };
    return {child, url, exited, stop, output : () => ({out, err})};
}

export async function launch(locale, viewport = {width : 1280, height : 800})
{
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vlptv-chromium-'));
    const ctx = await chromium.launchPersistentContext(home, {
        executablePath : chromiumPath,
        headless : true,
        locale,
        viewport,
        args : [
            '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'
        ],
    });
    const close = async () => {
        await ctx.close();
        fs.rmSync(home, {recursive : true, force : true});
    };
    return {ctx, home, close};
}

// Waits are generous: the suites run beside the tracking tests, which take every core, and a
// wait that runs out there says nothing about the page.
export async function until(check, what, ms = 60000)
{
    const end = Date.now() + ms;
    for (;;) {
        const value = await check();
        if (value)
            return value;
        if (Date.now() > end)
            throw new Error('timed out waiting for ' +
                            (typeof what === 'function' ? what() : what));
        await sleep(50);
    }
}

export const api = (p, target) => p.evaluate(async (t) => (await fetch(t)).json(), target);

// Runs start (a click or a key that asks for a job) and waits for the job it started to end: a
// job that ended before, still shown by /api/status until the page's request arrives, is not it.
export async function jobStarted(p, start, what, ms = 120000)
{
    const before = (await api(p, '/api/status')).job;
    const seen = before ? before.id : 0;
    await start();
    return until(async () => {
        const s = await api(p, '/api/status');
        return s.job && s.job.id > seen && s.job.state !== 'running' ? s.job : null;
    }, what, ms);
}
export const frameNumber = async (p) =>
    Number((await p.textContent('#position')).match(/(\d+) \//)[1]);

// Frame n on page p, reached with the page's own keys (Home, Shift+Right by tens, Right).
export async function goTo(p, n)
{
    await p.keyboard.press('Home');
    for (let i = 0; i < Math.floor(n / 10); i++)
        await p.keyboard.press('Shift+ArrowRight');
    for (let i = 0; i < n % 10; i++)
        await p.keyboard.press('ArrowRight');
    await until(async () => (await frameNumber(p)) === n, 'frame ' + n);
}

// Point (x, y) of the picture, width pixels wide, where page p shows it on the screen.
export async function onScreen(p, width, x, y)
{
    const b = await p.locator('#overlay').boundingBox();
    const s = b.width / width;
    return [ b.x + x * s, b.y + y * s ];
}

// A drag with the mouse on page p's picture (width pixels wide) between two of its points.
export async function dragOnPicture(p, width, from, to)
{
    const [x0, y0] = await onScreen(p, width, ...from);
    const [x1, y1] = await onScreen(p, width, ...to);
    await p.mouse.move(x0, y0);
    await p.mouse.down();
    await p.mouse.move(x1, y1, {steps : 6});
    await p.mouse.up();
}

// A change sent as the page sends it, with the version the server has now.
export const post = (p, target, body) => p.evaluate(async ([ target, body ]) => {
    const version = (await (await fetch('/api/status')).json()).version;
    const r = await fetch(target, {
        method : 'POST',
        headers : {'Content-Type' : 'application/json'},
        body : JSON.stringify({version, ...body})
    });
    return {status : r.status, body : await r.json()};
}, [ target, body ]);

// The table in file as vlptv dump --csv gives it, frame by frame (10,000 entries of 7 fields).
export function dumpedTable(file)
{
    const csv = execFileSync(vlptv, [ 'dump', '--csv', file ], {encoding : 'utf8'});
    const table = Array.from({length : 10000}, () => [0, 0, 0, 0, 0, 0, 0]);
    for (const line of csv.trim().split('\n').slice(1)) {
        const [a, b, ...entry] = line.split(',').map(Number);
        for (let n = a; n <= b; n++)
            table[n] = entry;
    }
    return table;
}

export const median = (xs) => {
    const s = [...xs ].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A route handler that changes the server's JSON answer (a field the server may not send); the
// request unrouted meanwhile is left alone.
export const patchJson = (edit) => async (route) => {
    try {
        const response = await route.fetch();
        const json = await response.json();
        edit(json);
        await route.fulfill({response, json});
    } catch (e) {
        // the page closed, or the route was removed while the answer was on its way
    }
};
