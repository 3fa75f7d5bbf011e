// A PulseAudio server of the test's own with a null sink: the browser's
// sound goes there, whatever the machine has.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// The environment of the server's clients.
export function pulseEnv(scratch) {
  const dir = join(scratch, 'pulse');
  return { ...process.env, PULSE_SERVER: `unix:${join(dir, 'native')}`, PULSE_CLIENTCONFIG: join(dir, 'client.conf') };
}

// Resolves with {pulse (the server's process), env (for its clients)}.
export async function startPulse(scratch) {
  const dir = join(scratch, 'pulse');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'client.conf'), 'autospawn = no\n');
  const socket = join(dir, 'native');
  const env = pulseEnv(scratch);
  const pulse = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    `--log-target=file:${join(dir, 'server.log')}`,
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    '-L', 'module-null-sink sink_name=zundr rate=48000 channels=1'], { env, stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    try {
      execFileSync('pactl', ['info'], { env, stdio: 'ignore', timeout: 2000 });
      return { pulse, env };
    } catch {
      await new Promise((r) => setTimeout(r, 25));
    }
  }
  pulse.kill();
  throw new Error(`pulseaudio did not answer (see ${dir}/server.log)`);
}
