// What the page's turns for the browser while the core reads (one at
// least every 50 ms, so that keys come in during a line without an end)
// cost the parse: 10 MB of `WAIT 0` lines from the click to the end, on
// each core (JSPI and Asyncify), against the same page with the turns
// taken out, measured in the same run, in alternation, in Debian's
// chromium.
//
//   node bench/page_turns.mjs PAGE_FOLDER [RUNS]      (default: 7 runs each)
//
// Needs tests/web's packages (npm ci there). Prints each median and the
// ratio with the turns to without them.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webTests = new URL('../tests/web/', import.meta.url);
const require = createRequire(new URL('package.json', webTests));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const { serveFolder } = await import(new URL('serve.mjs', webTests).href);

const [folder, runsArg] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node bench/page_turns.mjs PAGE_FOLDER [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg || 7);

// The baseline: the same page, its reader never giving a turn.
const scratch = mkdtempSync(join(tmpdir(), 'zundr-turns-'));
const withoutTurns = join(scratch, 'page');
cpSync(folder, withoutTurns, { recursive: true });
const runner = join(withoutTurns, 'core_run.js');
const source = readFileSync(runner, 'utf8');
const taken = source.replace(/^const kTurnMs = \d+;$/m, 'const kTurnMs = Infinity;');
if (taken === source) throw new Error('core_run.js has no `const kTurnMs = N;` to take the turns out of');
writeFileSync(runner, taken);

const pages = { turns: await serveFolder(folder), baseline: await serveFolder(withoutTurns) };
const chromium = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--headless', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${join(scratch, 'profile')}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });

// One parse on a fresh page: ms from the click to the end.
async function parse(url, asyncify) {
  const page = await browser.newPage();
  if (asyncify) await page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
  await page.goto(url);
  await page.waitForFunction(() => window.zundrPage && zundrPage.state === 'idle');
  const ms = await page.evaluate(async () => {
    const bytes = new TextEncoder().encode('WAIT 0\r\n'.repeat(10 * 1024 * 1024 / 8));
    const started = performance.now();
    zundrPage.play('wait0.txt', bytes);
    while (zundrPage.state !== 'ended' && zundrPage.state !== 'failed') await new Promise((r) => { setTimeout(r, 1); });
    return performance.now() - started;
  });
  await page.close();
  return ms;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  for (const asyncify of [false, true]) {
    const times = { turns: [], baseline: [] };
    for (let run = 0; run < runs; run++) {
      for (const kind of run % 2 ? ['baseline', 'turns'] : ['turns', 'baseline']) times[kind].push(await parse(pages[kind].url, asyncify));
    }
    const [turns, baseline] = [median(times.turns), median(times.baseline)];
    console.log(`${asyncify ? 'Asyncify' : 'JSPI'}: 10 MB of WAIT 0 lines, medians of ${runs}: ${turns.toFixed(1)} ms with the turns, `
      + `${baseline.toFixed(1)} ms without them: ratio ${(turns / baseline).toFixed(3)}`);
  }
} finally {
  await browser.close();
  for (const { server } of Object.values(pages)) server.close();
  rmSync(scratch, { recursive: true, force: true });
}
