import puppeteer from 'puppeteer-core';
import { serveFolder } from './serve.mjs';
const { server, url } = await serveFolder(process.argv[2]);
const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, userDataDir: '/tmp/s21-ffprof-' + Date.now(), protocolTimeout: 20000 });
for (let i = 0; i < 8; i++) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.zundrPage && zundrPage.state !== 'loading');
  console.log(i, JSON.stringify(await page.evaluate(() => ({ v: document.visibilityState, f: document.hasFocus(), raf: new Promise((r) => { const t = setTimeout(() => r('no frame'), 1000); requestAnimationFrame(() => { clearTimeout(t); r('frame'); }); }) }))), await page.evaluate(() => new Promise((r) => { const t = setTimeout(() => r('no frame'), 1000); requestAnimationFrame(() => { clearTimeout(t); r('frame'); }); })));
  if (i % 2 === 1) await page.close();
}
await browser.close(); server.close();
