// The Linux binary on a tune, for what the page must show: without a
// terminal its console is standard error; SDL's disk writer takes its sound.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Resolves with {code, screen (bytes), recording (its sound's file)}.
export function runLinux(binary, scratch, name, text) {
  const dir = mkdtempSync(join(scratch, 'linux-'));
  writeFileSync(join(dir, name), text, 'latin1');
  return new Promise((resolve) => {
    const child = spawn(binary, [name], {
      cwd: dir,
      detached: true,  // a session of its own: no controlling terminal
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(dir, 'out.raw') },
    });
    const out = [], err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('close', (code) => resolve({
      code, screen: [...Buffer.concat([...err, ...out])], recording: join(dir, 'out.raw'),
    }));
  });
}

export const crlf = (lines) => lines.map((line) => `${line}\r\n`).join('');
export const bytesOf = (text) => [...Buffer.from(text, 'utf8')];
