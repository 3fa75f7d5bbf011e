// The README's figures of the page: the size of its files, the time from
// the start of loading to the first tone (fresh page and browser profile
// each time, median of several), and the screenshot of a tune playing:
// the whole page, its picture of the tune too, made small with pngquant
// and optipng (Debian's packages of those names) where they are there.
//
//   node readme_figures.mjs PAGE_FOLDER [SCREENSHOT.png]
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';

const [folder, screenshot] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node readme_figures.mjs PAGE_FOLDER [SCREENSHOT.png]');
  process.exit(2);
}

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const all = files(folder);
const size = (paths) => paths.reduce((sum, p) => sum + statSync(p).size, 0);
const gzipped = (paths) => paths.reduce((sum, p) => sum + gzipSync(readFileSync(p), { level: 9 }).length, 0);
for (const name of ['zundr.wasm', 'zundr-asyncify.wasm', 'pit.wasm']) {
  const path = join(folder, name);
  console.log(`${name}: ${size([path])} bytes (${gzipped([path])} gzipped)`);
}
console.log(`the page, ${all.length} files with the examples: ${size(all)} bytes (${gzipped(all)} gzipped)`);

// The screenshot in a palette of its colours (pngquant, which keeps a
// page's flat colours), then packed as small as optipng packs it.
function optimise(path) {
  const steps = [
    ['pngquant', ['--force', '--skip-if-larger', '--strip', '--quality=70-95', '--output', path, path]],
    ['optipng', ['-quiet', '-o5', '-strip', 'all', path]],
  ];
  const done = [];
  for (const [tool, args] of steps) {
    const { error, status } = spawnSync(tool, args, { stdio: 'inherit' });
    // pngquant's 98 and 99: the result would be larger or worse, and the file is kept as it was.
    if (error || (status !== 0 && !(tool === 'pngquant' && status >= 98))) done.push(`${tool} not run (${error ? error.code : `exit ${status}`})`);
    else done.push(`${tool} run`);
  }
  return `${done.join(', ')}: ${statSync(path).size} bytes`;
}

const chromium = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const { server, url } = await serveFolder(folder);
const times = [];
for (let run = 0; run < 7; run++) {
  const profile = mkdtempSync(join(tmpdir(), 'zundr-figures-'));
  const args = ['--headless', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 720 });
  await page.goto(url);
  // As a user who clicks an example as soon as the page is ready.
  await page.waitForFunction(() => window.zundrPage && zundrPage.state === 'idle', { polling: 1 });
  const name = screenshot && run === 0 ? 'ode-to-joy.txt' : 'scale.txt';
  await page.$$eval('#examples button', (buttons, n) => buttons.find((b) => b.textContent === n).click(), name);
  await page.waitForFunction(() => zundrPage.firstToneAt !== null && zundrPage.position() > 0);
  times.push(await page.evaluate(() => ({
    ready: zundrPage.loadedAt, click: zundrPage.startedAt, firstTone: zundrPage.firstToneAt, timeline: zundrPage.timelineMs,
  })));
  if (screenshot && run === 0) {
    await page.waitForFunction(() => zundrPage.position() > 48000 * 2);
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log(`screenshot: ${screenshot}, ${statSync(screenshot).size} bytes; ${optimise(screenshot)}`);
  }
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
server.close();
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (f) => median(times.map(f)).toFixed(0);
console.log(`from the start of loading: page ready after ${figure((t) => t.ready)} ms, `
  + `first tone after ${figure((t) => t.firstTone)} ms; from the click to the first tone `
  + `${figure((t) => t.firstTone - t.click)} ms, ${figure((t) => t.timeline)} ms of it the timeline read first (medians of ${times.length})`);
