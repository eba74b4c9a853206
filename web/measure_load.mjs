// Measures how long the page takes to come on a slow link: Chromium's own
// throttling to 400 kbit/s each way and 400 ms a round trip, a fresh browser
// profile each time (no cache, no service worker), the site served plain
// (python3 -m http.server) and compressed (web/serve.py). Says when the
// loading notice was first painted and when the report was on the screen,
// after the navigation started, as the median of the runs.
//
//   node web/measure_load.mjs [--runs N] SITE...
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const puppeteer = createRequire(join(here, 'package.json'))('puppeteer-core');
const chromium = ['chromium', 'chromium-browser'].map((name) =>
    spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim()).find((path) => path !== '');
if (chromium === undefined) {
    console.error('cannot run: no chromium on PATH (Debian: apt-get install chromium)');
    process.exit(1);
}

const args = process.argv.slice(2);
let runs = 3;
if (args[0] === '--runs') {
    runs = Number(args[1]);
    args.splice(0, 2);
}
if (args.length === 0) {
    console.error('usage: node web/measure_load.mjs [--runs N] SITE...');
    process.exit(1);
}

const link = { offline: false, latency: 400, download: 400_000 / 8, upload: 400_000 / 8 };

function free_port() {
    return new Promise((done) => {
        const probe = createServer();
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => done(port));
        });
    });
}

async function serve(site, compressed) {
    const port = await free_port();
    const command = compressed ? [join(here, 'serve.py'), '--port', String(port), site]
        : ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', site];
    const server = spawn('python3', command, { stdio: 'ignore' });
    const origin = `http://127.0.0.1:${port}`;
    for (;;) {
        try {
            if ((await fetch(`${origin}/`)).ok) {
                return { server, origin };
            }
        } catch {
            await new Promise((done) => setTimeout(done, 50));
        }
    }
}

async function measure(origin) {
    const profile = mkdtempSync(join(tmpdir(), 'lsqplot-measure-'));
    const browser = await puppeteer.launch({ executablePath: chromium, headless: true, defaultViewport: null,
        args: ['--disable-gpu', '--no-first-run', `--user-data-dir=${profile}`,
            ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] });
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1024, height: 900 });
        await page.emulateNetworkConditions(link);
        // Its worker's fetches are not the page's, and would not be throttled.
        await page.setBypassServiceWorker(true);
        await page.goto(`${origin}/`, { waitUntil: 'domcontentloaded', timeout: 120_000 });
        const report = await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent
            .includes('dgi = 0.012') && performance.now(), { polling: 'raf', timeout: 120_000 });
        const at = await report.jsonValue();
        const painted = await page.evaluate(() =>
            performance.getEntriesByName('first-contentful-paint')[0]?.startTime);
        return { notice: painted, report: at };
    } finally {
        await browser.close();
        rmSync(profile, { recursive: true, force: true });
    }
}

const median = (values) => values.sort((one, other) => one - other)[Math.floor(values.length / 2)];

for (const site of args) {
    for (const compressed of [false, true]) {
        const { server, origin } = await serve(resolve(site), compressed);
        try {
            const results = [];
            for (let run = 0; run < runs; ++run) {
                results.push(await measure(origin));
            }
            console.log(`${site} ${compressed ? 'compressed' : 'plain'}: the loading notice at `
                + `${Math.round(median(results.map((result) => result.notice)))} ms, the report at `
                + `${Math.round(median(results.map((result) => result.report)))} ms (median of ${runs})`);
        } finally {
            server.kill();
        }
    }
}
