// A small W3C WebDriver client: what the browser tests need of a session
// (WebKitGTK's WebKitWebDriver speaks only this protocol).
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const freePort = () => new Promise((resolve, reject) => {
  const probe = createServer();
  probe.once('error', reject);
  probe.listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

// Keys as WebDriver names them.
export const Keys = { Control: '\uE009', Pause: '\uE00B', Escape: '\uE00C', Tab: '\uE004', Enter: '\uE007' };

export class WebDriverSession {
  // Starts `driver` (e.g. WebKitWebDriver) and a session with `capabilities`.
  static async start(driver, capabilities, env = process.env) {
    const port = await freePort();
    const child = spawn(driver, [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (error) {
        if (i === 100 || child.exitCode !== null) throw new Error(`${driver} did not start`);
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const session = new WebDriverSession(child, base);
    const { sessionId } = await session.command('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    session.path = `/session/${sessionId}`;
    // A wait in the page (waitFor) may take longer than the 30 s default.
    await session.command('POST', `${session.path}/timeouts`, { script: 300000 });
    return session;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.path = '';
  }

  async command(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (value && value.error) throw new Error(`${path}: ${value.error}: ${value.message}`);
    return value;
  }

  goto(url) { return this.command('POST', `${this.path}/url`, { url }); }

  reload() { return this.command('POST', `${this.path}/refresh`, {}); }

  // Runs `fn` (its source) in the page with `args`; a promise it returns is awaited.
  evaluate(fn, ...args) {
    return this.command('POST', `${this.path}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1))).then(done, (e) => done({ thrown: String(e) }));`,
      args,
    });
  }

  // Polls `fn` in the page, every `interval` ms, until it gives a true
  // value; returns that value. The polling runs in the page: a command
  // through the driver every few milliseconds loads a machine of two
  // cores enough to hold up the browser's audio thread.
  async waitFor(fn, args = [], timeout = 30000, interval = 5) {
    const value = await this.evaluate(async (source, given, ms, every) => {
      const test = eval(`(${source})`);  // the test's own function, sent as its source
      const deadline = performance.now() + ms;
      for (;;) {
        const found = await test(...given);
        if (found) return { found };
        if (performance.now() > deadline) return { timedOut: true };
        await new Promise((r) => { setTimeout(r, every); });
      }
    }, String(fn), args, timeout, interval);
    if (!value || value.thrown || value.timedOut) throw new Error(`timed out waiting for ${fn}${value?.thrown ? `: ${value.thrown}` : ''}`);
    return value.found;
  }

  async element(selector) {
    const found = await this.command('POST', `${this.path}/element`, { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  async click(selector) {
    await this.command('POST', `${this.path}/element/${await this.element(selector)}/click`, {});
  }

  // Types `text` into the element, as keys (WebDriver key values: Keys.Enter ends a line).
  async type(selector, text) {
    await this.command('POST', `${this.path}/element/${await this.element(selector)}/value`, { text });
  }

  // Chooses the file at `path` in the file input `selector`.
  upload(selector, path) {
    return this.type(selector, path);
  }

  // Presses `key` with `modifiers` held (WebDriver key values).
  press(key, modifiers = []) {
    const actions = [
      ...modifiers.map((m) => ({ type: 'keyDown', value: m })),
      { type: 'keyDown', value: key }, { type: 'keyUp', value: key },
      ...[...modifiers].reverse().map((m) => ({ type: 'keyUp', value: m })),
    ];
    return this.command('POST', `${this.path}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async close() {
    try {
      await this.command('DELETE', this.path);
    } finally {
      this.child.kill();
    }
  }
}
