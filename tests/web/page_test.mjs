// The web page in headless Chromium, against the site as a plain static
// server serves it: the report read from the terminal's accessibility tree;
// a table of screens (phones held either way, small and large windows,
// fractional ratios, a zoom, a window changed after loading and while the
// plot shows), on each the report readable and whole with the keys, and the
// plot judged by its pixels, colour by colour, where it is shown at a whole
// scale, and by its axes, crosses, curve and labels where it is reduced;
// high contrast; the end of a run and Ctrl-C at the first wait, by key and
// by the page's buttons; the page opened again with its host stopped and
// replaced by a new build; and the page's ways of telling what it cannot
// do. Every page is watched throughout: no request may leave its origin and
// nothing may go wrong in its console.
//
//   node [--test-name-pattern=NAME] tests/web/page_test.mjs BUILD-WEB/site
//
// Fails at once, saying what to install, when Chromium, the npm packages or
// the site are missing: a test asked for never passes by not running.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, existsSync } from 'node:fs';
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
async function serve(command, args_for_port, { port: given_port, ...options } = {}) {
    const port = given_port ?? await free_port();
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
    before_load = async () => {}, path = '/', in_browser = browser, wait_for_load = true } = {}) {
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
    if (wait_for_load) {
        await watched.loaded;
    }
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

// The plot's image over the terminal's screen, as the page shows it: its
// size in image pixels and its box in CSS pixels.
function plot_image(page) {
    return page.evaluate(() => {
        const canvas = Array.from(document.querySelectorAll('#images canvas')).find((image) => !image.hidden);
        return canvas === undefined ? null
            : { width: canvas.width, height: canvas.height, box: canvas.getBoundingClientRect().toJSON() };
    });
}

// A part of the page as the screen shows it, in device pixels (ratio of
// them to a CSS pixel), as RGBA rows, decoded in a blank page of Chromium's.
async function screenshot_pixels(page, clip, ratio = 1) {
    // Within the viewport as it is: a capture beyond it would resize the page for the capture.
    const png = await page.screenshot({ clip, encoding: 'base64', captureBeyondViewport: false });
    const decoder = await browser.newPage();
    try {
        return await decoder.evaluate(async (base64, width, height) => {
            const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
            const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
            const canvas = new OffscreenCanvas(width, height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return { width, height, data: Array.from(context.getImageData(0, 0, width, height).data) };
        }, png, Math.round(clip.width * ratio), Math.round(clip.height * ratio));
    } finally {
        await decoder.close();
    }
}

// The plot's image as the screen shows it, device pixel by device pixel:
// a screenshot takes whole CSS pixels, of which the image may start inside one.
async function shown_plot(page, ratio) {
    const image = await plot_image(page);
    const { x, y, right, bottom } = image.box;
    const clip = { x: Math.floor(x), y: Math.floor(y) };
    clip.width = Math.ceil(right) - clip.x;
    clip.height = Math.ceil(bottom) - clip.y;
    const shot = await screenshot_pixels(page, clip, ratio);
    const left = Math.round((x - clip.x) * ratio);
    const top = Math.round((y - clip.y) * ratio);
    const data = [];
    for (let row = 0; row < image.height; ++row) {
        const from = ((top + row) * shot.width + left) * 4;
        data.push(...shot.data.slice(from, from + image.width * 4));
    }
    return { width: image.width, height: image.height, data };
}

const colour_names = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'brown', 'light grey', 'dark grey',
    'light blue', 'light green', 'light cyan', 'light red', 'light magenta', 'yellow', 'white'];

// Each of the plot's pixels as a block of scale by scale device pixels, in
// its colour to the bit: the differences, and the count of each colour
// found where the golden plot has it.
function plot_differences(pixels, scale) {
    const differences = [];
    const counts = new Map();
    for (let row = 0; row < plot_height * scale; ++row) {
        for (let column = 0; column < plot_width * scale; ++column) {
            const colour = golden_plot.get(Math.floor(row / scale) * plot_width + Math.floor(column / scale)) ?? 0;
            const at = (row * pixels.width + column) * 4;
            const found = pixels.data.slice(at, at + 3);
            if (found.every((value, channel) => value === palette[colour][channel])) {
                counts.set(colour, (counts.get(colour) ?? 0) + 1);
            } else {
                differences.push(`(${column}, ${row}) is ${found}, not ${palette[colour]}`);
            }
        }
    }
    return { differences, counts };
}

const golden_counts = new Map();
for (const colour of golden_plot.values()) {
    golden_counts.set(colour, (golden_counts.get(colour) ?? 0) + 1);
}

// Checks the plot on the screen at a whole scale: every device pixel, and
// the count of each colour, which light blue and yellow pixels a sixel's
// whole percent would miss.
async function check_plot_exact(page, scale, ratio) {
    let result;
    for (let tries = 0; tries < 20; ++tries) {
        // The compositor may show the image a frame after it is drawn.
        result = plot_differences(await shown_plot(page, ratio), scale);
        if (result.differences.length === 0) {
            break;
        }
        await new Promise((done) => setTimeout(done, 50));
    }
    const { differences, counts } = result;
    assert.deepEqual(differences.slice(0, 5), [], `at scale ${scale}, ${differences.length} device pixels differ `
        + 'from the golden plot');
    for (const [colour, count] of golden_counts) {
        assert.equal(counts.get(colour), count * scale * scale, `the ${colour_names[colour]} pixels`);
    }
}

// What a reduced plot must keep: the five crosses, the curve's samples,
// the axes along their length, and a mark of ink in each label's cell.
const crosses = [[155, 390], [205, 360], [255, 310], [305, 240], [355, 150]];
const curve_rows = [386, 389, 388, 385, 379, 371, 362, 351, 339, 327, 314, 300, 286, 271, 256, 241, 226, 210, 194,
    179, 163, 147, 131, 115, 99, 82];
const curve_samples = curve_rows.map((row, index) => [150 + 10 * index, row]);
const axis_points = [...Array.from({ length: 9 }, (_, index) => [100, 50 + 50 * index]),
    ...Array.from({ length: 12 }, (_, index) => [50 + 50 * index, 400])];
const labels = [[90, 410], [87, 300], [87, 200], [87, 100], [150, 405], [200, 405], [250, 405], [300, 405],
    [350, 405], [380, 6], [150, 6]];

// The reducer keeps more than half of a colour in the pixel that holds a
// screen pixel's centre.
const kept = {
    yellow: ([red, green, blue]) => red >= 140 && green >= 140 && blue <= Math.min(red, green) - 40,
    'light blue': ([red, green, blue]) => blue >= 140 && blue >= Math.max(red, green) + 40,
    white: ([red, green, blue]) => Math.min(red, green, blue) >= 140,
    ink: ([red, green, blue]) => Math.max(red, green, blue) >= 60,
};

function reduced_plot_faults(pixels) {
    const factor = pixels.width / plot_width;
    const faults = [];
    const found_near = (column, row, test, reach = 1) => {
        const centre_column = Math.floor((column + 0.5) * factor);
        const centre_row = Math.floor((row + 0.5) * factor);
        for (let dy = -reach; dy <= reach; ++dy) {
            for (let dx = -reach; dx <= reach; ++dx) {
                const x = centre_column + dx;
                const y = centre_row + dy;
                if (x >= 0 && y >= 0 && x < pixels.width && y < pixels.height) {
                    const at = (y * pixels.width + x) * 4;
                    if (test(pixels.data.slice(at, at + 3))) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    for (const [column, row] of crosses) {
        if (!found_near(column, row, kept.yellow)) {
            faults.push(`no cross at (${column}, ${row})`);
        }
    }
    for (const [column, row] of curve_samples) {
        if (!found_near(column, row, kept['light blue'])) {
            faults.push(`no curve at (${column}, ${row})`);
        }
    }
    for (const [column, row] of axis_points) {
        if (!found_near(column, row, kept.white)) {
            faults.push(`no axis at (${column}, ${row})`);
        }
    }
    for (const [column, row] of labels) {
        if (!found_near(column + 4, row + 4, kept.ink, Math.ceil(4 * factor))) {
            faults.push(`no label at (${column}, ${row})`);
        }
    }
    return faults;
}

// Enter at the first wait (the key, unless press is given), then the wait
// for the plot's image; gives the time from the key to the image.
async function plot_after_enter(page, { press = () => page.keyboard.press('Enter') } = {}) {
    await page.evaluate(() => {
        for (const type of ['keydown', 'click', 'touchstart']) {
            document.addEventListener(type, () => {
                window.lsqplot_enter_at ??= performance.now();
            }, { capture: true, once: true });
        }
    });
    await press();
    const drawn = await page.waitForFunction(() => {
        const canvas = document.querySelector('#images canvas:not([hidden])');
        return canvas !== null && performance.now() - window.lsqplot_enter_at;
    }, { polling: 'raf', timeout: 10000 });
    return drawn.jsonValue();
}

// The plot at the given whole scale, or reduced (scale 0) to the width.
async function check_plot(page, { scale, ratio, width }) {
    const image = await plot_image(page);
    if (scale > 0) {
        assert.deepEqual([image.width, image.height], [plot_width * scale, plot_height * scale], 'the plot\'s size');
        await check_plot_exact(page, scale, ratio);
        return image;
    }
    assert.ok(image.width < plot_width, `the plot is ${image.width} pixels wide, not reduced`);
    if (width !== undefined) {
        assert.equal(image.width, width, 'the reduced plot\'s width');
    }
    const faults = reduced_plot_faults(await shown_plot(page, ratio));
    assert.deepEqual(faults, [], `the plot reduced to ${image.width} x ${image.height}`);
    return image;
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
    await check_plot(watched.page, { scale: 1, ratio: 1 });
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

// Where the page's terminal and keys lie in the viewport, and what the
// page chose for it.
function layout_of(page) {
    return page.evaluate(() => {
        const box = (element) => element.getBoundingClientRect().toJSON();
        const rows = Array.from(document.querySelectorAll('.xterm-rows > div'));
        const root = document.documentElement;
        const page_element = document.getElementById('page');
        return {
            viewport: { width: root.clientWidth, height: root.clientHeight },
            sideways: root.scrollWidth - root.clientWidth,
            zoom: visualViewport.scale,
            row_height: rows[0].getBoundingClientRect().height,
            rows: rows.map(box),
            columns: Number(page_element.dataset.columns),
            frame: box(document.getElementById('frame')),
            keys: ['enter', 'interrupt'].map((id) => box(document.getElementById(id))),
        };
    });
}

function within(box, viewport, what) {
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= viewport.width + 0.5 && box.bottom <= viewport.height + 0.5,
        `${what} (${box.left}, ${box.top}) to (${box.right}, ${box.bottom}) is not within the viewport `
        + `${viewport.width} x ${viewport.height}`);
}

// The report readable and whole, with the keys, in the viewport.
async function check_report_layout(page, { phone }) {
    const layout = await layout_of(page);
    assert.equal(layout.sideways, 0, 'the page scrolls sideways');
    assert.equal(layout.zoom, 1, 'the page is zoomed to fit');
    if (phone) {
        assert.ok(layout.row_height >= 12, `rows of ${layout.row_height} CSS pixels`);
    }
    assert.ok(layout.columns >= 37 && layout.columns <= Math.max(80, layout.columns), `${layout.columns} columns`);
    // The report's 30 lines and the line of its wait.
    for (const [index, row] of layout.rows.slice(0, 31).entries()) {
        within(row, layout.viewport, `the report's row ${index + 1}`);
    }
    layout.keys.forEach((key, index) => within(key, layout.viewport, ['Enter', 'Ctrl-C'][index]));
    return layout;
}

// The screens of a classroom: the page loaded on each (or changed to it
// after loading), the report checked, Enter pressed (tapped on a touch
// screen), the plot checked at the largest whole scale of device pixels
// that fits there beside the keys and the heading, or reduced.
const screens = [
    { name: 'phone_portrait', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
        scale: 1, then_break: true },
    { name: 'phone_landscape', viewport: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
        scale: 2 },
    { name: 'small_phone', viewport: { width: 320, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
        scale: 0 },
    { name: 'small_window', viewport: { width: 500, height: 600, deviceScaleFactor: 1 }, scale: 0 },
    { name: 'zoomed_out', viewport: { width: 1000, height: 800, deviceScaleFactor: 0.5 }, scale: 0 },
    { name: 'large_screen', viewport: { width: 1920, height: 1080, deviceScaleFactor: 1 }, scale: 2 },
    { name: 'ratio_2', viewport: { width: 1024, height: 900, deviceScaleFactor: 2 }, scale: 3 },
    { name: 'fractional_ratio', viewport: { width: 1280, height: 800, deviceScaleFactor: 1.25 }, scale: 2 },
    { name: 'fractional_laptop', viewport: { width: 1366, height: 768, deviceScaleFactor: 1.5 }, scale: 2 },
    // Narrowed after loading, before Enter: the same plot as loaded there.
    { name: 'resized_after_load', first: { width: 1024, height: 900, deviceScaleFactor: 1 },
        viewport: { width: 500, height: 600, deviceScaleFactor: 1 }, scale: 0 },
];

// The plot as a fresh load on the screen shows it, device pixel by pixel.
async function fresh_plot(viewport) {
    const watched = await open_page({ viewport });
    await report_on_screen(watched.page);
    await plot_after_enter(watched.page);
    const pixels = await shown_plot(watched.page, viewport.deviceScaleFactor);
    await close_page(watched);
    return pixels;
}

function same_pixels(pixels, fresh, what) {
    assert.deepEqual([pixels.width, pixels.height], [fresh.width, fresh.height], `${what}: the plot's size`);
    const differing = pixels.data.filter((value, index) => value !== fresh.data[index]).length;
    assert.equal(differing, 0, `${what}: ${differing} channels differ from the plot of a fresh load`);
}

for (const screen of screens) {
    test(`screen_${screen.name}`, async () => {
        const { viewport } = screen;
        const watched = await open_page({ viewport: screen.first ?? viewport });
        const { page } = watched;
        await report_on_screen(page);
        if (screen.first !== undefined) {
            await page.setViewport(viewport);
            await page.waitForFunction(() => document.getElementById('page').dataset.width
                === String(document.documentElement.clientWidth), { timeout: 5000 });
        }
        const layout = await check_report_layout(page, { phone: viewport.isMobile === true });
        const took = await plot_after_enter(page, {
            press: () => (viewport.hasTouch ? page.tap('#enter') : page.keyboard.press('Enter')) });
        const image = await check_plot(page, { scale: screen.scale, ratio: viewport.deviceScaleFactor });
        console.log(`${screen.name}: ${layout.columns} columns of ${Math.round(layout.row_height * 10) / 10}-pixel rows, `
            + `the plot ${image.width} x ${image.height} drawn ${Math.round(took)} ms after Enter`);
        within(image.box, layout.viewport, 'the plot');
        layout.keys.forEach((key, index) => within(key, layout.viewport, ['Enter', 'Ctrl-C'][index]));
        if (screen.first !== undefined) {
            same_pixels(await shown_plot(page, viewport.deviceScaleFactor), await fresh_plot(viewport), screen.name);
        }
        // No cursor after the legend.
        assert.equal(await page.$('.xterm-rows .xterm-cursor'), null, 'a cursor on the plot\'s screen');
        await (viewport.hasTouch ? page.tap('#enter') : page.keyboard.press('Enter'));
        // Where the terminal has no row to spare, the status takes the
        // report's first line off the top.
        await wait_for_rows(page, (rows, golden) => [0, 1].some((shift) =>
            golden.slice(shift).every((line, index) => rows[index] === line) && rows[30 - shift] === 'exit status 0'),
        'the report and "exit status 0" after the plot');
        assert.equal(await page.$eval('#keys', (keys) => keys.checkVisibility()), false, 'the keys outlast the run');
        if (screen.then_break) {
            // The run again and broken off, by the buttons.
            await page.tap('#again');
            await wait_for_rows(page, (rows, golden) => rows[29] === golden[29] && rows[30].trim() === '',
                'the report of the second run');
            await page.tap('#interrupt');
            await wait_for_rows(page, (rows, golden) => rows[29] === `${golden[29]}^C` && rows[30] === 'exit status 255',
                'the "^C" and "exit status 255" after tapping Ctrl-C');
        }
        await close_page(watched);
    });
}

test('resized_with_the_plot', async () => {
    // While the plot shows, the window made larger, then smaller, then
    // zoomed: each time the plot the new size has, as a fresh load at that
    // size shows it.
    const small = { width: 500, height: 600, deviceScaleFactor: 1 };
    const fresh_small = await fresh_plot(small);
    const watched = await open_page({ viewport: { width: 1024, height: 900, deviceScaleFactor: 1 } });
    const { page } = watched;
    await report_on_screen(page);
    await plot_after_enter(page);
    await check_plot(page, { scale: 1, ratio: 1 });
    const changes = [
        { viewport: { width: 1920, height: 1080, deviceScaleFactor: 1 }, scale: 2 },
        { viewport: small, scale: 0, width: fresh_small.width, fresh: fresh_small },
        { viewport: { width: 1366, height: 768, deviceScaleFactor: 1.5 }, scale: 2 },
        { viewport: { width: 1024, height: 900, deviceScaleFactor: 2 }, scale: 3 },
    ];
    for (const change of changes) {
        await page.setViewport(change.viewport);
        const ratio = change.viewport.deviceScaleFactor;
        await page.waitForFunction((scale, wanted_width) => {
            const canvas = document.querySelector('#images canvas:not([hidden])');
            return canvas !== null && (scale > 0 ? canvas.width === 640 * scale
                : canvas.width < 640 && (wanted_width === null || canvas.width === wanted_width));
        }, { timeout: 10000 }, change.scale, change.width ?? null).catch(async () => {
            assert.fail(`after the change to ${JSON.stringify(change.viewport)} the plot is ${JSON.stringify(await plot_image(page))}`);
        });
        await check_plot(page, { scale: change.scale, ratio, width: change.width });
        if (change.fresh !== undefined) {
            same_pixels(await shown_plot(page, ratio), change.fresh, 'narrowed with the plot');
        }
    }
    await page.keyboard.press('Enter');
    await wait_for_rows(page, report_shown, 'the report after the plot');
    await close_page(watched);
});

test('forced_colours', async () => {
    // High contrast: the screen reader's rows paint nothing over the
    // report or the plot, and the terminal keeps its colours.
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    const frame_pixels = async () => {
        const frame = await page.$eval('#frame', (element) => element.getBoundingClientRect().toJSON());
        return screenshot_pixels(page, { x: frame.x, y: frame.y, width: frame.width, height: frame.height });
    };
    // The caret's blink and the focus outline aside, the frame as it shows.
    await page.evaluate(() => document.activeElement.blur());
    const plain = await frame_pixels();
    // Puppeteer's own call knows no forced-colors; Chromium's protocol does.
    const session = await page.createCDPSession();
    await session.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
    try {
        const forced = await page.evaluate(() => ({
            matches: matchMedia('(forced-colors: active)').matches,
            page: getComputedStyle(document.body).backgroundColor,
        }));
        assert.ok(forced.matches, 'forced colours are not in effect');
        assert.notEqual(forced.page, 'rgb(32, 32, 32)', 'the page keeps its own colours: forced colours are not applied');
        await new Promise((done) => setTimeout(done, 200));
        const report = await frame_pixels();
        const differing = report.data.filter((value, index) => value !== plain.data[index]).length;
        assert.equal(differing, 0, `${differing} channels of the report differ under forced colours`);
        await page.focus('#terminal textarea');
        await plot_after_enter(page);
        await check_plot(page, { scale: 1, ratio: 1 });
    } finally {
        await session.send('Emulation.setEmulatedMedia', { features: [] });
        await session.detach();
    }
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

    await plot_after_enter(page);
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
    // "Copied." was the last run's.
    assert.equal(await page.$eval('#copied', (element) => element.textContent), 'Copied.');
    await page.keyboard.press('Enter');
    await wait_for_rows(page, (rows) => rows[30]?.trim() === '', 'the report of the next run');
    assert.deepEqual(await page.$eval('#copy', (button) => ({ disabled: button.disabled, said: document.querySelector('#copied').textContent })),
        { disabled: false, said: '' });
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
    // On a slow link the page says it is loading until the report comes,
    // and the program is on its way while the terminal's script still is.
    const held = new Map();
    const release = (name) => held.get(name)?.();
    const holding = (name) => new Promise((done) => {
        held.set(name, done);
    });
    const wasm_requested = holding('wasm requested');
    const xterm = holding('/xterm.js');
    const wasm = holding('/lsqplot.wasm');
    const watched = await open_page({
        before_load: async (page) => {
            // What the page fetches, not what its worker kept from before.
            await page.setBypassServiceWorker(true);
            await page.setRequestInterception(true);
            page.on('request', (request) => {
                const path = new URL(request.url()).pathname;
                if (path === '/lsqplot.wasm') {
                    release('wasm requested');
                    wasm.then(() => request.continue());
                } else if (path === '/xterm.js') {
                    xterm.then(() => request.continue());
                } else {
                    request.continue();
                }
            });
        },
        wait_for_load: false,
    });
    const { page } = watched;
    await wasm_requested;
    const notice = () => page.$eval('#loading', (element) => element.checkVisibility() && element.textContent);
    assert.match(await page.waitForFunction(() => document.querySelector('#loading')?.checkVisibility()
        && document.querySelector('#loading').textContent).then((handle) => handle.jsonValue()), /Loading/);
    release('/xterm.js');
    await watched.loaded;
    assert.match(await notice(), /Loading/);
    // Nothing to copy yet.
    assert.equal(await page.$eval('#copy', (button) => button.disabled), true, 'Copy with nothing to copy');
    release('/lsqplot.wasm');
    await report_on_screen(page);
    assert.equal(await notice(), false);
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
    // What a teacher given the site's folder alone can do.
    const text = await said.jsonValue();
    assert.match(text, /from a file/);
    assert.match(text, /Firefox/);
    assert.match(text, /any web server/);
    assert.match(text, /python3 -m http\.server/);
    assert.doesNotMatch(text, /make |build-web/);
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
        // Images are compressed already.
        assert.equal(compressed.headers.get('content-encoding'), name.endsWith('.png') ? null : 'gzip', name);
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

// The licence texts as the licences page shows them, each a list of its
// lines, and whether the page scrolls sideways.
async function licence_texts(page) {
    return page.evaluate(() => ({
        texts: Array.from(document.querySelectorAll('pre'), (text) => Array.from(text.children, (line) => line.textContent.replace(/\n$/, ''))),
        sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    }));
}

function licence_lines(path) {
    return readFileSync(path, 'utf8').trim().split('\n');
}

test('licences', async () => {
    // The page links to the licences of all the site ships, each text with
    // its own lines.
    const watched = await open_page();
    const link = await watched.page.$eval('a[href*="licences"]', (anchor) => anchor.href);
    assert.ok((await fetch(link)).ok, link);
    await watched.page.goto(link);
    const { texts } = await licence_texts(watched.page);
    for (const path of ['LICENSE', 'web/node_modules/@xterm/xterm/LICENSE']) {
        const lines = licence_lines(join(source, path));
        assert.ok(texts.some((text) => text.length === lines.length && text.every((line, index) => line === lines[index])),
            `the licences lack ${path} line by line`);
    }
    const all = texts.flat().join('\n');
    assert.match(all, /The Emscripten Authors/);
    assert.match(all, /musl as a whole is licensed under the following standard MIT license/);
    for (const name of readdirSync(site).filter((file) => file.endsWith('.js'))) {
        for (const [, named] of readFileSync(join(site, name), 'utf8').matchAll(/license information please see (\S+?)(?:\s|\*\/)/gi)) {
            assert.ok(existsSync(join(site, named)), `${name} points to ${named}, which is not there`);
            assert.match(readFileSync(join(site, named), 'utf8'), /Permission is hereby granted/);
        }
    }
    await close_page(watched);
});

test('licences_on_a_phone', async () => {
    // On a 360-pixel phone: no sideways scrolling, and each of a text's
    // lines starts a line of its own on the screen, whose continuation,
    // where the screen is too narrow for it, is indented.
    const watched = await open_page({ path: '/licences.html',
        viewport: { width: 360, height: 740, deviceScaleFactor: 3, isMobile: true, hasTouch: true } });
    const { page } = watched;
    const { sideways, texts } = await licence_texts(page);
    assert.equal(sideways, 0, 'the licences page scrolls sideways');
    assert.ok(texts.length > 3, `${texts.length} licence texts`);
    const lines = await page.evaluate(() => Array.from(document.querySelectorAll('pre > span'), (line) => {
        const boxes = Array.from(line.getClientRects());
        const range = document.createRange();
        range.selectNodeContents(line);
        const pieces = Array.from(range.getClientRects()).filter((box) => box.width > 0);
        return { text: line.textContent, starts: boxes[0]?.left, first: pieces[0]?.left, later: pieces.slice(1).map((box) => box.left) };
    }));
    const wrapped = lines.filter((line) => line.later.length > 0);
    assert.ok(wrapped.length > 0, 'no line is too long for the phone');
    for (const line of wrapped) {
        assert.ok(line.later.every((left) => left > line.first), `the continuation of "${line.text.trim()}" is not indented`);
    }
    await close_page(watched);
});

test('offline', async () => {
    // Opened once, the page opens again with its host stopped; a new build
    // that changes a file replaces every kept file, a build that changes
    // none leaves them.
    const copy = mkdtempSync(join(tmpdir(), 'lsqplot-site-'));
    try {
        cpSync(site, copy, { recursive: true });
        const port = await free_port();
        // Its origin, and so its worker, stays the same when it starts again.
        const start_host = () => serve('python3', () => ['-m', 'http.server', String(port), '--bind', '127.0.0.1',
            '--directory', copy], { port });
        const at = await start_host();
        const host = servers[servers.length - 1];
        const kept = (page) => page.evaluate(async () => {
            const names = await caches.keys();
            const entries = await Promise.all(names.map(async (name) => (await (await caches.open(name)).keys()).length));
            return { names, entries };
        });
        const worker_files = JSON.parse(readFileSync(join(copy, 'service_worker.js'), 'utf8').match(/const files = (\[.*\]);/)[1]);
        const first = await open_page({ at });
        await report_on_screen(first.page);
        await first.page.waitForFunction(async (count) => {
            await navigator.serviceWorker.ready;
            const names = await caches.keys();
            return names.length === 1 && (await (await caches.open(names[0])).keys()).length === count;
        }, { timeout: 10000, polling: 100 }, worker_files.length);
        const before = await kept(first.page);
        await close_page(first);

        host.kill();
        await new Promise((done) => host.once('exit', done));
        await assert.rejects(fetch(`${at}/`), 'the host still answers');
        const second = await open_page({ at });
        await report_on_screen(second.page);
        await plot_after_enter(second.page);
        await check_plot(second.page, { scale: 1, ratio: 1 });
        // The browser's own look for a new worker fails with the host.
        second.errors = second.errors.filter((error) => !/service_worker\.js|ServiceWorker/i.test(error));
        await close_page(second);

        // A build that changes nothing writes the same worker.
        const worker = join(copy, 'service_worker.js');
        const written = readFileSync(worker);
        const make_worker = () => spawnSync('python3', [join(source, 'web/site_files.py'), 'worker', copy,
            join(source, 'web/service_worker.js'), ...worker_files.map((name) => join(copy, name))]);
        assert.equal(make_worker().status, 0);
        assert.ok(readFileSync(worker).equals(written), 'an unchanged build changed the worker');
        // One that changes a file: all of them fetched afresh, the old cache gone.
        appendFileSync(join(copy, 'layout.js'), '// a new build\n');
        assert.equal(make_worker().status, 0);
        assert.ok(!readFileSync(worker).equals(written), 'a changed build kept the worker');
        await start_host();
        const third = await open_page({ at });
        await report_on_screen(third.page);
        await third.page.waitForFunction(async (old) => {
            const names = await caches.keys();
            if (names.length !== 1 || names[0] === old) {
                return false;
            }
            const layout = await (await caches.open(names[0])).match('layout.js');
            return (await layout.text()).endsWith('// a new build\n');
        }, { timeout: 10000, polling: 100 }, before.names[0]);
        const after = await kept(third.page);
        assert.deepEqual(after.entries, before.entries, 'the new cache lacks files');
        await close_page(third);
    } finally {
        rmSync(copy, { recursive: true, force: true });
    }
});

test('home_screen', async () => {
    // What a phone needs to put the page on its home screen: a manifest the
    // browser reads without complaint, opening the page as an app of its
    // own, with icons of the sizes it names, drawn from the plot.
    const watched = await open_page();
    const { page } = watched;
    await report_on_screen(page);
    const session = await page.createCDPSession();
    const { errors, data } = await session.send('Page.getAppManifest');
    await session.detach();
    assert.deepEqual(errors, [], 'the manifest\'s errors');
    const manifest = JSON.parse(data);
    assert.equal(manifest.display, 'standalone');
    assert.equal(new URL(manifest.start_url, `${origin}/`).href, `${origin}/`);
    const sizes = manifest.icons.map((icon) => icon.sizes);
    assert.ok(sizes.includes('192x192') && sizes.includes('512x512'), `icons of ${sizes}`);
    for (const icon of manifest.icons) {
        const [width, height] = icon.sizes.split('x').map(Number);
        const found = await page.evaluate(async (source) => {
            const bitmap = await createImageBitmap(await (await fetch(source)).blob());
            const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
            const colours = new Set();
            for (let at = 0; at < data.length; at += 4) {
                colours.add(`${data[at]},${data[at + 1]},${data[at + 2]}`);
            }
            return { width: bitmap.width, height: bitmap.height, colours: [...colours].sort() };
        }, icon.src);
        assert.deepEqual([found.width, found.height], [width, height], icon.src);
        // The plot's black, and its white axes, light blue curve and yellow points.
        assert.deepEqual(found.colours, ['0,0,0', '255,255,255', '255,255,85', '85,85,255'], icon.src);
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
        await check_plot(page, { scale: 1, ratio: 1 });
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
