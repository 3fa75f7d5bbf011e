import puppeteer from 'puppeteer-core';
import { mkdtempSync } from 'node:fs';
import { execSync } from 'node:child_process';
import { serveFolder } from './serve.mjs';
import { pulseEnv, startPulse } from './pulse_server.mjs';
const scratch = mkdtempSync('/tmp/s21-ffs-');
const { pulse } = await startPulse(scratch);
const { server, url } = await serveFolder(process.argv[2]);
const lines = ['; a comment', 'TONE 440 30', '', 'WAIT 20', 'tone 880 10', 'an ignored line', '; and another', 'TONE 220 40', 'TONE 660 0', 'WAIT 10', '; the end'];
const withTimeout = (p, ms, what) => Promise.race([p, new Promise((_, rej) => setTimeout(() => rej(new Error(`${what} timed out`)), ms))]);
for (let i = 0; i < Number(process.argv[3]); i++) {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, env: pulseEnv(scratch), userDataDir: scratch + '/profile' + i, protocolTimeout: 12000,
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 } });
  const page = await browser.newPage();
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  await page.goto(url);
  await page.waitForFunction(() => window.zundrPage && zundrPage.state !== 'loading');
  await page.evaluate(() => { zundrPage.record = true; });
  await page.evaluate(() => zundrPage.typeTune('picture.txt', ''));
  let step = 'click text';
  const t0 = Date.now();
  try {
    await page.click('#tune-text');
    step = 'type';
    await page.keyboard.type(lines.join('\n'));
    step = 'click play';
    await page.evaluate(() => document.getElementById('play-text').click());
    step = 'wait end';
    await page.waitForFunction(() => zundrPage.runs >= 1 && zundrPage.state !== 'running', { timeout: 15000 });
    console.log(i, 'ok', Date.now() - t0, 'ms');
  } catch (e) {
    console.log(i, 'FAILED at', step, e.message.slice(0, 120), Date.now() - t0, 'ms');
    try {
      console.log('  state', JSON.stringify(await withTimeout(page.evaluate(() => ({ s: zundrPage.state, runs: zundrPage.runs, pos: zundrPage.position(), ctx: document.activeElement.id, status: document.getElementById('status').textContent })), 10000, 'evaluate')));
    } catch (e2) { console.log('  evaluate failed too', e2.message.slice(0, 100)); }
    try {
      const other = await withTimeout(browser.newPage(), 10000, 'newPage');
      await withTimeout(other.goto('about:blank'), 10000, 'goto');
      console.log('  another tab answers:', await withTimeout(other.evaluate(() => 1 + 1), 10000, 'evaluate other'));
    } catch (e3) { console.log('  another tab:', e3.message.slice(0, 100)); }
    console.log('  console:', log.slice(-5).join(' | '));
    const root = browser.process().pid;
    for (let k = 0; k < 2; k++) {
      console.log(execSync(`top -H -b -n 1 -d 1 -p ${root} | sed -n 7,14p; for c in $(pgrep -P $(pgrep -P ${root} forkserver)); do top -H -b -n 1 -p $c | sed -n 7,10p; done`, { encoding: 'utf8', shell: '/bin/bash' }));
      await new Promise((r) => setTimeout(r, 3000));
    }
  }
  await withTimeout(browser.close(), 10000, 'close').catch((e) => { console.log('  close:', e.message); browser.process()?.kill('SIGKILL'); });
}
server.close(); pulse.kill();
