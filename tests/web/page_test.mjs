// The web page in headless Chromium, against the site as a plain static
// server serves it: the report read from the terminal's accessibility tree,
// the plot compared pixel for pixel with the golden one in a screenshot, the
// end of a run and Ctrl-C at the first wait. Every page is watched
// throughout: no request may leave its origin and nothing may go wrong in
// its console.
//
//   node [--test-name-pattern=NAME] tests/web/page_test.mjs BUILD-WEB/site
//
// Fails at once, saying what to install, when Chromium, the npm packages or
// the site are missing: a test asked for never passes by not running.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const source = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const site = resolve(process.argv[2] ?? join(source, 'build-web/site'));

function cannot_run(reason) {
    console.error(`cannot run: ${reason}`);
    process.exit(1);
}

const chromium = ['chromium', 'chromium-browser']
    .map((name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim())
    .find((path) => path !== '');
if (chromium === undefined) {
    cannot_run('no chromium on PATH (Debian: apt-get install chromium, or scripts/install-deps.sh web)');
}
let puppeteer;
try {
    puppeteer = createRequire(join(source, 'web/package.json'))('puppeteer-core');
} catch {
    cannot_run('puppeteer-core is not installed in web/node_modules (cd web && npm ci)');
}
if (!existsSync(join(site, 'index.html'))) {
    cannot_run(`no site in ${site} (make web builds it)`);
}

const golden_report = readFileSync(join(source, 'tests/data/report.utf8.txt'), 'utf8').split('\r\n');
assert.equal(golden_report.length, 30, 'the golden report has its 30 lines');

// The palette of src/graphics/framebuffer.hpp, colour by colour.
const palette = [
    [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170],
    [170, 0, 0], [170, 0, 170], [170, 85, 0], [170, 170, 170],
    [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255],
    [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
const plot_width = 640;
const plot_height = 480;
// column row colour of every pixel that is not black
const golden_plot = new Map();
for (const line of readFileSync(join(source, 'tests/data/plot.pixels'), 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) {
        continue;
    }
    const [column, row, colour] = line.split(' ').map(Number);
    golden_plot.set(row * plot_width + column, colour);
}

function free_port() {
    return new Promise((done, failed) => {
        const probe = createServer();
        probe.once('error', failed);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => done(port));
        });
    });
}

let server;
let browser;
let profile;
let origin;

before(async () => {
    const port = await free_port();
    origin = `http://127.0.0.1:${port}`;
    server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', site], {
        stdio: 'ignore',
    });
    for (let tries = 0; ; ++tries) {
        try {
            if ((await fetch(`${origin}/`)).ok) {
                break;
            }
        } catch (error) {
            if (tries > 100) {
                throw new Error(`the server at ${origin} did not start: ${error}`);
            }
        }
        await new Promise((done) => setTimeout(done, 50));
    }
    profile = mkdtempSync(join(tmpdir(), 'lsqplot-chromium-'));
    const args = [
        '--headless',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        // Nothing but this machine's loopback is reachable, whatever the page asks.
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
        '--proxy-server=127.0.0.1:1',
        `--user-data-dir=${profile}`,
    ];
    // Chromium refuses to sandbox itself as root.
    if (process.getuid?.() === 0) {
        args.push('--no-sandbox');
    }
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, defaultViewport: null });
});

after(async () => {
    await browser?.close();
    server?.kill();
    if (profile !== undefined) {
        rmSync(profile, { recursive: true, force: true });
    }
});

// A page at device pixel ratio 1, where the plot is pixel-exact, with what
// it requests and what its console says kept for the check at the end.
async function open_page() {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 900, deviceScaleFactor: 1 });
    const watched = { page, foreign: [], errors: [] };
    page.on('request', (request) => {
        const url = new URL(request.url());
        if (url.origin !== origin) {
            watched.foreign.push(request.url());
        }
    });
    page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warn') {
            watched.errors.push(`${message.type()}: ${message.text()}`);
        }
    });
    page.on('pageerror', (error) => watched.errors.push(`page error: ${error}`));
    page.on('requestfailed', (request) => watched.errors.push(`failed: ${request.url()}`));
    watched.loaded = page.goto(`${origin}/`);
    await watched.loaded;
    return watched;
}

async function close_page(watched) {
    assert.deepEqual(watched.foreign, [], 'requests that left the page\'s origin');
    assert.deepEqual(watched.errors, [], 'errors in the page\'s console');
    await watched.page.close();
}

// The terminal's rows as assistive technology reads them, or as the
// renderer shows them (where spaces are no-break spaces).
const accessible = '.xterm-accessibility-tree > div';
const rendered = '.xterm-rows > div';

function terminal_rows(page, selector = accessible) {
    return page.evaluate((rows_selector) =>
        Array.from(document.querySelectorAll(rows_selector), (row) => row.textContent.replaceAll('\u00a0', ' ')),
    selector);
}

// Waits in the page until its rows satisfy the predicate, which is given
// them and the golden report; gives the page's time then.
async function wait_for_rows(page, predicate, what, selector = accessible) {
    try {
        const handle = await page.waitForFunction(
            (source_text, golden, rows_selector) => {
                const rows = Array.from(document.querySelectorAll(rows_selector), (row) =>
                    row.textContent.replaceAll('\u00a0', ' '));
                return new Function('rows', 'golden', `return (${source_text})(rows, golden);`)(rows, golden)
                    && performance.now();
            },
            { polling: 'mutation', timeout: 10000 },
            predicate.toString(),
            golden_report,
            selector);
        return await handle.jsonValue();
    } catch (error) {
        assert.fail(`${what}: ${error.message}\nthe rows:\n${(await terminal_rows(page, selector)).join('\n')}`);
    }
}

const report_shown = (rows, golden) => golden.every((line, index) => rows[index] === line);

// xterm.js renews its accessibility tree at most once a second, so the
// report may be read there a while after it is on the screen.
function report_on_screen(page) {
    return wait_for_rows(page, report_shown, 'the report');
}

// The terminal's screen, pixel for pixel, as RGB rows, taken from a
// screenshot that is decoded in a blank page of its own.
async function screen_pixels(page) {
    const screen = await page.$('.xterm-screen');
    const box = await screen.boundingBox();
    const png = await page.screenshot({
        clip: { x: box.x, y: box.y, width: plot_width, height: plot_height },
        encoding: 'base64',
    });
    const decoder = await browser.newPage();
    try {
        return await decoder.evaluate(async (base64, width, height) => {
            const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
            const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
            const canvas = new OffscreenCanvas(width, height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return Array.from(context.getImageData(0, 0, width, height).data);
        }, png, plot_width, plot_height);
    } finally {
        await decoder.close();
    }
}

// A sixel colour register holds whole percent, as the encoder rounds them;
// the terminal turns them back into levels, rounding either way.
const sixel_palette = palette.map((rgb) => rgb.map((level) => Math.floor((level * 100 + 127) / 255) * 255 / 100));

function plot_differences(rgba) {
    const differences = [];
    for (let index = 0; index < plot_width * plot_height; ++index) {
        const colour = golden_plot.get(index) ?? 0;
        const wanted = palette[colour];
        const found = rgba.slice(index * 4, index * 4 + 3);
        if (found.some((value, channel) => Math.abs(value - sixel_palette[colour][channel]) >= 1)) {
            differences.push(`(${index % plot_width}, ${Math.floor(index / plot_width)}) is ${found}, not ${wanted}`);
        }
    }
    return differences;
}

// Enter at the first wait, then the screenshot until it shows the plot
// (the compositor may show it a frame after it is drawn); gives the time
// from the key to the first of the plot's pixels in the image add-on's layer.
async function plot_after_enter(page) {
    const [index, colour] = golden_plot.entries().next().value;
    await page.evaluate(() => {
        document.addEventListener('keydown', () => {
            window.lsqplot_enter_at = performance.now();
        }, { capture: true, once: true });
    });
    await page.keyboard.press('Enter');
    const drawn = await page.waitForFunction((column, row, wanted) => {
        const layer = document.querySelector('canvas.xterm-image-layer');
        const found = layer?.getContext('2d').getImageData(column, row, 1, 1).data;
        return found !== undefined && found[0] + found[1] + found[2] > 0
            && Math.max(...wanted.map((level, channel) => Math.abs(level - found[channel]))) < 2
            && performance.now() - window.lsqplot_enter_at;
    }, { polling: 'raf', timeout: 10000 }, index % plot_width, Math.floor(index / plot_width), sixel_palette[colour]);
    const took = await drawn.jsonValue();
    let differences;
    for (let tries = 0; tries < 20; ++tries) {
        differences = plot_differences(await screen_pixels(page));
        if (differences.length === 0) {
            return took;
        }
        await new Promise((done) => setTimeout(done, 50));
    }
    assert.fail(`${differences.length} pixels differ from the golden plot, the first: ${differences.slice(0, 5).join('; ')}`);
}

test('report_lines', async () => {
    const watched = await open_page();
    const trimmed = (rows, golden) => golden.every((line, index) => rows[index]?.trimEnd() === line.trimEnd());
    const shown = await wait_for_rows(watched.page, trimmed, 'the report on the screen', rendered);
    const readable = await report_on_screen(watched.page);
    const rows = await terminal_rows(watched.page);
    assert.deepEqual(rows.slice(0, 30), golden_report);
    // Nothing but the wait's cursor below the report, and nothing scrolled away.
    assert.ok(rows.slice(30).every((row) => row.trim() === ''), `rows below the report: ${rows.slice(30)}`);
    const title = await watched.page.title();
    assert.match(title, /lsqplot/);
    const heading = await watched.page.$eval('h1', (element) => element.textContent);
    assert.notEqual(heading.trim(), '');
    const timing = await watched.page.evaluate(() => ({
        load: performance.getEntriesByType('navigation')[0].loadEventEnd,
        wait: performance.getEntriesByType('mark').find((mark) => mark.name === 'lsqplot-first-wait')?.startTime,
    }));
    console.log(`after the navigation started: the load event at ${Math.round(timing.load)} ms, the first wait at `
        + `${Math.round(timing.wait)} ms, the report on the screen at ${Math.round(shown)} ms and in the `
        + `accessibility tree at ${Math.round(readable)} ms`);
    await close_page(watched);
});

test('plot_pixels', async () => {
    const watched = await open_page();
    await report_on_screen(watched.page);
    const took = await plot_after_enter(watched.page);
    console.log(`the plot drawn ${Math.round(took)} ms after Enter`);
    await close_page(watched);
});

test('exit_status', async () => {
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    await plot_after_enter(page);
    await page.keyboard.press('Enter');
    // The report is back as it was, and the status below it.
    await wait_for_rows(page, (rows, golden) => golden.every((line, index) => rows[index] === line)
        && rows[30] === 'exit status 0', 'the report and "exit status 0"');
    assert.equal(await page.$eval('body', (body) => body.dataset.exitStatus), '0');
    assert.equal(await page.$eval('#again', (button) => button.checkVisibility()), true);
    // Enter runs the lesson again, from a cleared screen.
    await page.keyboard.press('Enter');
    await wait_for_rows(page, (rows, golden) => golden.every((line, index) => rows[index] === line)
        && rows.slice(30).every((row) => row.trim() === ''), 'the report of the second run');
    assert.equal(await page.$eval('#again', (button) => button.checkVisibility()), false);
    await close_page(watched);
});

test('ctrl_c_at_first_wait', async () => {
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    await page.keyboard.type('typed ahead');
    await wait_for_rows(page, (rows, golden) => rows[29] === `${golden[29]}typed ahead`, 'the echo at the wait');
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    // The echo of what was typed stays; "^C" ends its line, and the status
    // follows.
    await wait_for_rows(page, (rows, golden) => golden.slice(0, 29).every((line, index) => rows[index] === line)
        && rows[29] === `${golden[29]}typed ahead^C` && rows[30] === 'exit status 255',
    'the "^C" and "exit status 255"');
    assert.equal(await page.$eval('body', (body) => body.dataset.exitStatus), '255');
    await close_page(watched);
});

test('site_size', () => {
    let bytes = 0;
    for (const name of readdirSync(site)) {
        bytes += statSync(join(site, name)).size;
    }
    console.log(`the site: ${bytes} bytes`);
    assert.ok(bytes <= 2 * 1024 * 1024, `the site takes ${bytes} bytes, more than 2 MB`);
});
