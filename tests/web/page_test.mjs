// The web page in headless Chromium, against the site as a plain static
// server serves it: the report read from the terminal's accessibility tree,
// the plot compared pixel for pixel with the golden one in a screenshot (at
// device pixel ratios 1 and 2, and free of smoothing on a phone), the end of
// a run and Ctrl-C at the first wait, by key and by the page's buttons, and
// the page's ways of telling what it cannot do. Every page is watched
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
import { gunzipSync } from 'node:zlib';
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

function on_path(...names) {
    return names.map((name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim())
        .find((path) => path !== '');
}
const chromium = on_path('chromium', 'chromium-browser');
const firefox = on_path('firefox-esr', 'firefox');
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

const servers = [];
let browser;
let profile;
let origin;

// A static server for the site on a free port of the loopback, from the
// command given the port; resolves to its origin once it answers.
async function serve(command, args_for_port, options = {}) {
    const port = await free_port();
    const server_origin = `http://127.0.0.1:${port}`;
    const server = spawn(command, args_for_port(port), { stdio: 'ignore', ...options });
    servers.push(server);
    for (let tries = 0; ; ++tries) {
        try {
            if ((await fetch(`${server_origin}/`)).ok) {
                return server_origin;
            }
        } catch (error) {
            if (tries > 100) {
                throw new Error(`the server at ${server_origin} did not start: ${error}`);
            }
        }
        await new Promise((done) => setTimeout(done, 50));
    }
}

before(async () => {
    origin = await serve('python3', (port) => ['-m', 'http.server', String(port), '--bind', '127.0.0.1',
        '--directory', site]);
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
    for (const server of servers) {
        server.kill();
    }
    if (profile !== undefined) {
        rmSync(profile, { recursive: true, force: true });
    }
});

// A page (at device pixel ratio 1, where the plot is pixel-exact, unless
// told otherwise), with what it requests and what its console says kept
// for the check at the end. before_load may set the page up first.
async function open_page({ viewport = { width: 1024, height: 900, deviceScaleFactor: 1 }, at = origin,
    before_load = async () => {}, path = '/', in_browser = browser } = {}) {
    const page = await in_browser.newPage();
    await page.setViewport(viewport);
    const watched = { page, foreign: [], errors: [], page_origin: new URL(at).origin };
    page.on('request', (request) => {
        const url = new URL(request.url());
        if (url.origin !== watched.page_origin && url.protocol !== 'data:') {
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
    await before_load(page);
    watched.loaded = page.goto(`${at}${path}`);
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
// screenshot (in device pixels: scale of them to a CSS pixel) that is
// decoded in a blank page of its own.
async function screen_pixels(page, scale = 1) {
    const screen = await page.$('.xterm-screen');
    const box = await screen.boundingBox();
    return screenshot_pixels(page, { x: box.x, y: box.y, width: plot_width, height: plot_height }, scale);
}

async function screenshot_pixels(page, clip, scale = 1) {
    const png = await page.screenshot({ clip, encoding: 'base64' });
    const decoder = await browser.newPage();
    try {
        return await decoder.evaluate(async (base64, width, height) => {
            const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
            const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
            const canvas = new OffscreenCanvas(width, height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return { width, height, data: Array.from(context.getImageData(0, 0, width, height).data) };
        }, png, Math.round(clip.width * scale), Math.round(clip.height * scale));
    } finally {
        await decoder.close();
    }
}

// A sixel colour register holds whole percent, as the encoder rounds them;
// the terminal turns them back into levels, rounding either way.
const sixel_palette = palette.map((rgb) => rgb.map((level) => Math.floor((level * 100 + 127) / 255) * 255 / 100));

// Each of the plot's pixels as a block of scale by scale device pixels.
function plot_differences(pixels, scale = 1) {
    const differences = [];
    for (let row = 0; row < plot_height * scale; ++row) {
        for (let column = 0; column < plot_width * scale; ++column) {
            const plot_index = Math.floor(row / scale) * plot_width + Math.floor(column / scale);
            const colour = golden_plot.get(plot_index) ?? 0;
            const at = (row * pixels.width + column) * 4;
            const found = pixels.data.slice(at, at + 3);
            if (found.some((value, channel) => Math.abs(value - sixel_palette[colour][channel]) >= 1)) {
                differences.push(`(${column}, ${row}) is ${found}, not ${palette[colour]}`);
            }
        }
    }
    return differences;
}

// Enter at the first wait (the key, unless press is given), then the
// screenshot until it shows the plot (the compositor may show it a frame
// after it is drawn); gives the time from the key to the first of the
// plot's pixels in the image add-on's layer.
async function plot_after_enter(page, { scale = 1, press = () => page.keyboard.press('Enter') } = {}) {
    const [index, colour] = golden_plot.entries().next().value;
    await page.evaluate(() => {
        for (const type of ['keydown', 'click']) {
            document.addEventListener(type, () => {
                window.lsqplot_enter_at = performance.now();
            }, { capture: true, once: true });
        }
    });
    await press();
    const drawn = await page.waitForFunction((column, row, wanted) => {
        const layer = document.querySelector('canvas.xterm-image-layer');
        const found = layer?.getContext('2d').getImageData(column, row, 1, 1).data;
        return found !== undefined && found[0] + found[1] + found[2] > 0
            && Math.max(...wanted.map((level, channel) => Math.abs(level - found[channel]))) < 2
            && performance.now() - window.lsqplot_enter_at;
    }, { polling: 'raf', timeout: 10000 }, index % plot_width, Math.floor(index / plot_width), sixel_palette[colour]);
    const took = await drawn.jsonValue();
    if (scale === null) {
        return took;
    }
    let differences;
    for (let tries = 0; tries < 20; ++tries) {
        differences = plot_differences(await screen_pixels(page, scale), scale);
        if (differences.length === 0) {
            return took;
        }
        await new Promise((done) => setTimeout(done, 50));
    }
    assert.fail(`at scale ${scale}, ${differences.length} device pixels differ from the golden plot, the first: `
        + differences.slice(0, 5).join('; '));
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

// A line typed past the right edge, then erased back over it: a backspace
// in the first column does nothing, and the echo goes on to the end of the
// row above. The residual takes 23 columns: 100 characters wrap in a
// terminal of 78 to 122 columns, and 45 backspaces leave 55 in its row.
test('backspace_over_the_right_edge', async () => {
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    await page.keyboard.type('a'.repeat(100));
    await wait_for_rows(page, (rows, golden) => rows[29].startsWith(golden[29] + 'a')
        && rows[29].length + rows[30].length === golden[29].length + 100, 'the line wrapped');
    for (let times = 0; times < 45; ++times) {
        await page.keyboard.press('Backspace');
    }
    await wait_for_rows(page, (rows, golden) => rows[29].trimEnd() === golden[29] + 'a'.repeat(55)
        && rows[30].trim() === '', 'the line erased back over the right edge');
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

test('plot_at_ratio_2', async () => {
    // Each pixel of the plot a block of 2 by 2 device pixels, exactly.
    const watched = await open_page({ viewport: { width: 1024, height: 900, deviceScaleFactor: 2 } });
    await report_on_screen(watched.page);
    await plot_after_enter(watched.page, { scale: 2 });
    await close_page(watched);
});

// The pixels that are none of the palette's colours: where the browser
// smoothed the plot.
function off_palette(pixels) {
    const off = [];
    for (let at = 0; at < pixels.data.length; at += 4) {
        const found = pixels.data.slice(at, at + 3);
        if (!sixel_palette.some((colour) => colour.every((level, channel) => Math.abs(level - found[channel]) < 1))) {
            off.push(found.join(','));
        }
    }
    return off;
}

test('zoomed_with_the_plot', async () => {
    // Zoomed while the plot shows, the cells change size under it and the
    // plot is redrawn for them, still in nothing but its colours.
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    await plot_after_enter(page);
    await page.setViewport({ width: 1024, height: 900, deviceScaleFactor: 1.25 });
    // The terminal measures its cells again and renders at its next frames.
    await new Promise((done) => setTimeout(done, 500));
    const off = off_palette(await screen_pixels(page, 1.25));
    assert.deepEqual(off.slice(0, 5), [], `${off.length} device pixels are off the palette`);
    await close_page(watched);
});

// Whether the element's box lies within the viewport's width.
function within_width(page, selector) {
    return page.$eval(selector, (element) => {
        const box = element.getBoundingClientRect();
        return { left: box.left, right: box.right, width: box.width, room: document.documentElement.clientWidth };
    });
}

test('phone', async () => {
    // A phone's screen, touched: the page must not scroll sideways, the
    // plot must be whole and as wide as the page allows, free of
    // smoothing, and the buttons must go through a run and break one off.
    const watched = await open_page({
        viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    });
    const { page } = watched;
    await report_on_screen(page);
    const sideways = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(await sideways(), 0, 'the page scrolls sideways');
    const frame = await within_width(page, '#frame');
    assert.ok(frame.left >= 0 && frame.right <= frame.room, `the terminal spans ${frame.left} to ${frame.right}`);

    await plot_after_enter(page, { scale: null, press: () => page.tap('#enter') });
    const layer = await page.$eval('canvas.xterm-image-layer', (canvas) => {
        const box = canvas.getBoundingClientRect();
        const scale = box.width / canvas.width;
        return { left: box.left, top: box.top, scale, right: box.left + 640 * scale, bottom: box.top + 480 * scale };
    });
    const room = await page.$eval('#stage', (stage) => stage.clientWidth);
    assert.ok(layer.left >= 0 && layer.right <= frame.room, `the plot spans ${layer.left} to ${layer.right}`);
    assert.ok(layer.right - layer.left >= 0.98 * room,
        `the plot is ${layer.right - layer.left} CSS pixels wide where ${room} would fit`);
    assert.equal(await sideways(), 0, 'the page scrolls sideways with the plot');
    // Scaled by a fraction of a device pixel, each device pixel takes the
    // colour of one of the plot's: nothing but the palette.
    const pixels = await screenshot_pixels(page, {
        x: Math.ceil(layer.left), y: Math.ceil(layer.top),
        width: Math.floor(layer.right) - Math.ceil(layer.left), height: Math.floor(layer.bottom) - Math.ceil(layer.top),
    }, 3);
    const off = off_palette(pixels);
    assert.deepEqual(off.slice(0, 5), [], `${off.length} device pixels are off the palette`);

    await page.tap('#enter');
    await wait_for_rows(page, (rows, golden) => golden.every((line, index) => rows[index] === line)
        && rows[30] === 'exit status 0', 'the report and "exit status 0" after tapping Enter twice');
    assert.equal(await page.$eval('#keys', (keys) => keys.checkVisibility()), false, 'the keys outlast the run');
    await page.tap('#again');
    await report_on_screen(page);
    await wait_for_rows(page, (rows) => rows[30].trim() === '', 'the report of the second run');
    await page.tap('#interrupt');
    await wait_for_rows(page, (rows, golden) => rows[29] === `${golden[29]}^C` && rows[30] === 'exit status 255',
        'the "^C" and "exit status 255" after tapping Ctrl-C');
    assert.equal(await page.$eval('body', (body) => body.dataset.exitStatus), '255');
    await close_page(watched);
});

test('keys_by_keyboard', async () => {
    // Tab leaves the terminal for the buttons, which do what the keys do,
    // and the end of the run hands the focus on to "Run again".
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    const focused = () => page.evaluate(() => (document.activeElement.closest('#terminal') ? 'terminal'
        : document.activeElement.id));
    assert.equal(await focused(), 'terminal');
    const forwards = [];
    for (let step = 0; step < 3; ++step) {
        await page.keyboard.press('Tab');
        forwards.push(await focused());
    }
    assert.deepEqual(forwards, ['enter', 'interrupt', 'copy']);
    for (let step = 0; step < 3; ++step) {
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
    }
    assert.equal(await focused(), 'terminal');
    // Nothing of the Tabs reached the program.
    assert.deepEqual(await terminal_rows(page).then((rows) => rows.slice(0, 31)), [...golden_report, ' ']);
    await page.keyboard.press('Tab');
    await plot_after_enter(page, { press: () => page.keyboard.press('Enter') });
    await page.keyboard.press('Enter');
    await wait_for_rows(page, (rows) => rows[30] === 'exit status 0', '"exit status 0" by the Enter button');
    assert.equal(await focused(), 'again');
    await page.keyboard.press('Enter');
    await wait_for_rows(page, (rows, golden) => golden.every((line, index) => rows[index] === line)
        && rows[30].trim() === '', 'the report of the run started by "Run again"');
    await close_page(watched);
});

// The numbers of the figures that the text matches, as pairs.
function pairs(text, expression) {
    return Array.from(text.matchAll(expression), (match) => match.slice(1).map((figure) =>
        Number(figure.replace(/^minus /, '-'))));
}

test('accessibility', async () => {
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    // The page is English, the terminal Russian.
    const languages = await page.evaluate(() => ({
        page: document.documentElement.lang,
        rows: Array.from(document.querySelectorAll('.xterm-accessibility-tree > div'),
            (row) => row.closest('[lang]').lang),
        keys: document.querySelector('#enter').closest('[lang]').lang,
    }));
    assert.equal(languages.page, 'en');
    assert.deepEqual([...new Set(languages.rows)], ['ru']);
    assert.equal(languages.keys, 'en');
    // What is announced: the report as its lines, and nothing of too much
    // output.
    const live = () => page.evaluate(() => Array.from(
        document.querySelectorAll('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"]'),
        (region) => ({
            text: region.textContent,
            lines: Array.from(region.children, (line) => ({ text: line.textContent, lang: line.closest('[lang]').lang })),
        })));
    await page.waitForFunction(() => document.querySelector('#announcer').children.length > 0);
    const regions = await live();
    assert.ok(regions.every((region) => !/too much output/i.test(region.text)), JSON.stringify(regions));
    const announced = (await page.$$eval('#announcer > div', (lines) => lines.map((line) => line.textContent)));
    assert.deepEqual(announced, golden_report.map((line) => line.trimEnd()));
    const images = async () => (await page.accessibility.snapshot({ interestingOnly: false }))
        .children.flatMap(function flat(node) {
            return [node, ...(node.children ?? []).flatMap(flat)];
        }).filter((node) => node.role === 'image');
    assert.deepEqual(await images(), [], 'an image before the plot');

    await plot_after_enter(page, { scale: null });
    const [image] = await images();
    assert.ok(image !== undefined, 'no image in the accessibility tree while the plot shows');
    await page.waitForFunction(() => document.querySelector('#announcer > [lang="en"]') !== null);
    const announced_plot = await page.$$eval('#announcer > div', (lines) => lines.map((line) => line.textContent));
    assert.equal(announced_plot[0], image.name, 'the plot announced as its text alternative');
    assert.match(announced_plot.slice(1).join('\n'), /заданные точки/);

    // The alternative's figures are the plot's: each point is a marker's
    // centre, the curve passes through its figures, the axes end where the
    // ranges do, with their marks.
    const at = (x, y) => golden_plot.get(Math.trunc(400 - y * 100) * plot_width + Math.trunc(x * 50 + 100));
    const points = pairs(image.name.slice(0, image.name.indexOf('curve')), /\((-?[\d.]+), (-?[\d.]+)\)/g);
    assert.equal(points.length, 5, image.name);
    for (const [x, y] of points) {
        const column = Math.trunc(x * 50 + 100);
        const row = Math.trunc(400 - y * 100);
        const cross = [[0, 0], [0, 1], [1, 0], [0, -1], [-1, 0]].map(([dx, dy]) =>
            golden_plot.get((row + dy) * plot_width + column + dx));
        assert.deepEqual(cross, [14, 14, 14, 14, 14], `no marker at (${x}, ${y})`);
    }
    const curve = pairs(image.name.slice(image.name.indexOf('curve')), /\((-?[\d.]+), (-?[\d.]+)\)/g);
    assert.equal(curve.length, 3, image.name);
    for (const [x, y] of curve) {
        const column = Math.trunc(x * 50 + 100);
        const rows = [-1, 0, 1].map((offset) => Math.round(400 - y * 100) + offset);
        assert.ok(rows.some((row) => [-1, 0, 1].some((dx) => golden_plot.get(row * plot_width + column + dx) === 9)),
            `the curve does not pass through (${x}, ${y})`);
    }
    const lowest = Math.max(...Array.from(golden_plot).filter(([index, colour]) => colour === 9
        && index >= 20 * plot_width).map(([index]) => Math.floor(index / plot_width)));
    assert.equal(lowest, Math.round(400 - curve[1][1] * 100), 'the curve\'s lowest point');
    const [x_range, y_range] = pairs(image.name, /runs from ((?:minus )?[\d.]+) to ([\d.]+)/g);
    const white = (column, row) => golden_plot.get(row * plot_width + column) === 15;
    assert.ok(white(x_range[0] * 50 + 100, 400) && white(x_range[1] * 50 + 100, 400)
        && !white(x_range[0] * 50 + 99, 400) && !white(x_range[1] * 50 + 101, 400), `the x axis is not ${x_range}`);
    assert.ok(white(100, 400 - y_range[0] * 100) && white(100, 400 - y_range[1] * 100)
        && !white(100, 401 - y_range[0] * 100) && !white(100, 399 - y_range[1] * 100), `the y axis is not ${y_range}`);
    const [x_marks, y_marks] = pairs(image.name, /marked (\d+) to (\d+)/g);
    for (let mark = x_marks[0]; mark <= x_marks[1]; ++mark) {
        assert.ok(white(100 + mark * 50, 395), `no mark at x = ${mark}`);
    }
    for (let mark = y_marks[0]; mark <= y_marks[1]; ++mark) {
        assert.ok(white(95, 400 - mark * 100), `no mark at y = ${mark}`);
    }
    assert.ok(at(0, 0) === 15, 'the axes do not cross at 0');

    await page.keyboard.press('Enter');
    await wait_for_rows(page, (rows) => rows[30] === 'exit status 0', '"exit status 0"');
    assert.deepEqual(await images(), [], 'an image after the plot');
    await close_page(watched);
});

test('copy_report', async () => {
    const watched = await open_page();
    const { page } = watched;
    await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-sanitized-write']);
    await report_on_screen(page);
    await page.click('#copy');
    await page.waitForFunction(() => document.querySelector('#copied').textContent !== '');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, golden_report.map((line) => `${line.trimEnd()}\n`).join(''));
    // Ctrl-C in the terminal stays the interrupt.
    await page.focus('#terminal textarea');
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    await wait_for_rows(page, (rows) => rows[30] === 'exit status 255', '"exit status 255"');
    await close_page(watched);
});

test('octet_stream_host', async () => {
    // A host that knows nothing of WebAssembly.
    const plain = await serve('python3', (port) => ['-c', `
import http.server
handler = http.server.SimpleHTTPRequestHandler
handler.extensions_map = {**handler.extensions_map, '.wasm': 'application/octet-stream'}
http.server.test(HandlerClass=handler, port=${port}, bind='127.0.0.1')`], { cwd: site });
    const wasm = await fetch(`${plain}/lsqplot.wasm`);
    assert.equal(wasm.headers.get('content-type'), 'application/octet-stream');
    const watched = await open_page({ at: plain });
    await report_on_screen(watched.page);
    await close_page(watched);
});

test('loading_notice', async () => {
    // On a slow link the page says it is loading until the report comes.
    let release;
    const held = new Promise((done) => {
        release = done;
    });
    const watched = await open_page({
        before_load: async (page) => {
            await page.setRequestInterception(true);
            page.on('request', (request) => {
                if (request.url().endsWith('/lsqplot.wasm')) {
                    held.then(() => request.continue());
                } else {
                    request.continue();
                }
            });
        },
    });
    const { page } = watched;
    assert.match(await page.$eval('#loading', (notice) => notice.checkVisibility() && notice.textContent), /Loading/);
    release();
    await report_on_screen(page);
    assert.equal(await page.$eval('#loading', (notice) => notice.checkVisibility()), false);
    await close_page(watched);
});

test('file_url', async () => {
    // Chromium loads no WebAssembly from a file: the page says what to do,
    // once, and Enter does not try again.
    const page = await browser.newPage();
    let fetches = 0;
    page.on('request', (request) => {
        fetches += request.url().endsWith('/lsqplot.wasm') ? 1 : 0;
    });
    await page.goto(`file://${site}/index.html`);
    const said = await page.waitForFunction(() => {
        const problem = document.querySelector('#problem');
        return problem.checkVisibility() && problem.textContent;
    });
    const text = await said.jsonValue();
    assert.match(text, /served over HTTP/);
    assert.match(text, /make serve-web/);
    assert.match(text, /any static web server/);
    assert.equal(await page.$eval('#loading', (notice) => notice.checkVisibility()), false);
    await page.focus('#terminal textarea');
    await page.keyboard.press('Enter');
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(fetches, 1);
    assert.ok((await terminal_rows(page)).every((row) => row.trim() === ''), 'the terminal shows an error');
    await page.close();
});

test('served_compressed', async () => {
    // make serve-web: each file gzip-compressed for a browser that takes
    // it, as it is for one that does not, and the page works through it.
    const served = await serve('python3', (port) => [join(source, 'web/serve.py'), '--port', String(port), site]);
    for (const name of readdirSync(site)) {
        const original = readFileSync(join(site, name));
        const compressed = await fetch(`${served}/${name}`, { headers: { 'Accept-Encoding': 'gzip' } });
        assert.equal(compressed.headers.get('content-encoding'), 'gzip', name);
        // fetch decompresses as it reads.
        assert.ok(Buffer.from(await compressed.arrayBuffer()).equals(original), name);
        const plain = await fetch(`${served}/${name}`, { headers: { 'Accept-Encoding': 'identity' } });
        assert.equal(plain.headers.get('content-encoding'), null, name);
        assert.ok(Buffer.from(await plain.arrayBuffer()).equals(original), name);
    }
    assert.equal((await fetch(`${served}/lsqplot.wasm`)).headers.get('content-type'), 'application/wasm');
    const encodings = new Map();
    const watched = await open_page({
        at: served,
        before_load: async (page) => page.on('response', (response) => {
            encodings.set(new URL(response.url()).pathname, response.headers()['content-encoding']);
        }),
    });
    await report_on_screen(watched.page);
    for (const name of ['/', '/xterm.js', '/lsqplot.js', '/lsqplot.wasm']) {
        assert.equal(encodings.get(name), 'gzip', name);
    }
    await close_page(watched);
});

test('licences', async () => {
    // The page links to the licences of all the site ships, and every file
    // a shipped file points to for its licence is there.
    const watched = await open_page();
    const link = await watched.page.$eval('a[href*="licences"]', (anchor) => anchor.href);
    const response = await fetch(link);
    assert.ok(response.ok, link);
    const licences = (await response.text()).replaceAll(/\s+/g, ' ');
    const text = (path) => readFileSync(path, 'utf8').replaceAll('&', '&amp;').replaceAll('"', '&quot;')
        .replaceAll("'", '&#x27;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll(/\s+/g, ' ').trim();
    for (const path of ['LICENSE', 'web/node_modules/@xterm/xterm/LICENSE', 'web/node_modules/@xterm/addon-image/LICENSE']) {
        assert.ok(licences.includes(text(join(source, path))), `the licences lack ${path}`);
    }
    assert.match(licences, /The Emscripten Authors/);
    assert.match(licences, /musl as a whole is licensed under the following standard MIT license/);
    for (const name of readdirSync(site).filter((file) => file.endsWith('.js'))) {
        for (const [, named] of readFileSync(join(site, name), 'utf8').matchAll(/license information please see (\S+?)(?:\s|\*\/)/gi)) {
            assert.ok(existsSync(join(site, named)), `${name} points to ${named}, which is not there`);
            assert.match(readFileSync(join(site, named), 'utf8'), /Permission is hereby granted/);
        }
    }
    await close_page(watched);
});

test('firefox', async () => {
    // The same page in Firefox: the report, the plot pixel for pixel, the
    // end of the run, and the page opened as a file, where Firefox runs it.
    if (firefox === undefined) {
        cannot_run('no firefox on PATH (Debian: apt-get install firefox-esr, or scripts/install-deps.sh web)');
    }
    const gecko = await puppeteer.launch({ browser: 'firefox', executablePath: firefox, headless: true,
        defaultViewport: null });
    try {
        const watched = await open_page({ in_browser: gecko });
        const { page } = watched;
        await report_on_screen(page);
        await plot_after_enter(page);
        await page.keyboard.press('Enter');
        await wait_for_rows(page, (rows) => rows[30] === 'exit status 0', '"exit status 0"');
        await close_page(watched);

        const from_file = await open_page({ in_browser: gecko, at: `file://${site}`, path: '/index.html' });
        await report_on_screen(from_file.page);
        assert.equal(await from_file.page.$eval('#problem', (problem) => problem.checkVisibility()), false);
        await close_page(from_file);
    } finally {
        await gecko.close();
    }
});
