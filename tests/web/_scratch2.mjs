import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';
const { server, url } = await serveFolder(process.argv[2]);
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--headless','--no-sandbox','--autoplay-policy=no-user-gesture-required','--user-data-dir=/tmp/s21-prof2'] });
const page = await browser.newPage();
await page.goto(url);
await page.waitForFunction(() => window.zundrPage && zundrPage.state === 'idle');
await page.evaluate(() => zundrPage.typeTune('picture.txt', '; a\nTONE 440 30\n\nWAIT 20\n'));
await page.click('#play-text');
await page.waitForFunction(() => zundrPage.state === 'running' && zundrPage.whereHeard() !== null);
for (let i = 0; i < 30; i++) {
  console.log(JSON.stringify(await page.evaluate(() => ({ t: performance.now().toFixed(0), pos: zundrPage.position(), w: zundrPage.whereHeard()?.heard, el: document.getElementById('elapsed').textContent, x: document.querySelector('#picture .now').getAttribute('x1'), v: document.querySelector('#picture .now').getAttribute('visibility') }))));
  await new Promise((r) => setTimeout(r, 5));
}
await browser.close(); server.close();
