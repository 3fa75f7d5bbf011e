import puppeteer from 'puppeteer-core';
import { mkdtempSync } from 'node:fs';
import { serveFolder } from './serve.mjs';
import { pulseEnv, startPulse } from './pulse_server.mjs';
const scratch = mkdtempSync('/tmp/s21-ffs-');
const { pulse } = await startPulse(scratch);
const { server, url } = await serveFolder(process.argv[2]);
const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, env: pulseEnv(scratch), userDataDir: scratch + '/profile', protocolTimeout: 15000,
  extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 } });
for (let i = 0; i < Number(process.argv[3]); i++) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.zundrPage && zundrPage.state !== 'loading');
  await page.evaluate(() => zundrPage.typeTune('t.txt', 'TONE 440 20\nWAIT 5\nTONE 660 20\n'));
  const t0 = Date.now();
  try {
    await page.click('#play-text');
    await page.waitForFunction(() => zundrPage.runs >= 1 && zundrPage.state !== 'running', { timeout: 15000 });
    console.log(i, 'ok', Date.now() - t0, 'ms');
  } catch (e) {
    console.log(i, 'FAILED', e.message.slice(0, 200), Date.now() - t0, 'ms');
    try {
      console.log('  state', JSON.stringify(await page.evaluate(() => ({ s: zundrPage.state, runs: zundrPage.runs, pos: zundrPage.position(), status: document.getElementById('status').textContent }))));
    } catch (e2) { console.log('  evaluate failed too', e2.message.slice(0, 100)); }
  }
  await page.close();
}
await browser.close(); server.close(); pulse.kill();
