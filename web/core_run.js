// One run of the core: a fresh instance of zundr.wasm, its imports, and
// the end of the run.
//
// The calls that wait (a wait on the audio clock, a wait for a key, a
// line shown after its sound, the end) are WebAssembly.Suspending
// imports, and the entry is called through WebAssembly.promising: the
// core's stack is set aside while the page's event loop goes on, with
// no thread and no rewriting of the core. The run ends in the exit
// import, whose promise rejects with RunEnd: the core's stack is
// dropped there and never resumed, and the entry's promise reports the
// exit code.
import { pcKeyOf } from './key_map.js';

// The PC's error codes that the page's imports give, named as in
// platform/pc_codes.h (tools/check_pc_codes.py holds them to its values).
const kFileNotFound = 2;
const kInvalidHandle = 6;

export class RunEnd extends Error {
  constructor(code) {
    super(`exit code ${code}`);
    this.code = code;
  }
}

export function browserHasJspi() {
  return typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
}

// Plays `file` ({name, bytes}) with the compiled core `module`. `screen`
// takes what the program shows (write(bytes)); `sound` is the
// page's Sound. Resolves with the exit code. While it runs, keys given
// to the returned run's key() go to the program.
export function startRun({ module, file, screen, sound }) {
  let exports = null;
  let keyWaiter = null;
  let tune = null;  // {offset} while the tune file is open
  const nameBytes = new TextEncoder().encode(file.name);

  const memory = () => new Uint8Array(exports.memory.buffer);
  const bytesAt = (pointer, count) => memory().slice(pointer, pointer + count);
  const isTheFile = (pointer, length) =>
    length === nameBytes.length && bytesAt(pointer, length).every((b, i) => b === nameBytes[i]);

  const imports = {
    // The console and standard output alike: the page has one screen.
    show: new WebAssembly.Suspending(async (pointer, count) => {
      const bytes = bytesAt(pointer, count);
      await sound.heard();
      screen.write(bytes);
      return 0;
    }),
    file_probe: (pointer, length) => (isTheFile(pointer, length) ? 0 : kFileNotFound),
    file_open: (pointer, length) => {
      if (!isTheFile(pointer, length)) return kFileNotFound;
      tune = { offset: 0 };
      return 0;
    },
    file_read: (pointer, capacity) => {
      if (tune === null) return 0;
      const part = file.bytes.subarray(tune.offset, tune.offset + capacity);
      memory().set(part, pointer);
      tune.offset += part.length;
      return part.length;
    },
    file_close: () => {
      if (tune === null) return kInvalidHandle;
      tune = null;
      return 0;
    },
    tone: (position, divisor) => sound.tone(position, divisor),
    wait_until: new WebAssembly.Suspending((position) => sound.waitUntil(position)),
    wait_key: new WebAssembly.Suspending(() => new Promise((resolve) => { keyWaiter = resolve; })),
    exit: new WebAssembly.Suspending(async (code) => {
      await sound.heard();
      throw new RunEnd(code);
    }),
  };

  const ended = (async () => {
    const instance = await WebAssembly.instantiate(module, { zundr: imports });
    exports = instance.exports;
    const capacity = exports.zundr_name_capacity();
    const length = Math.min(nameBytes.length, capacity);
    memory().set(nameBytes.subarray(0, length), exports.zundr_name_buffer());
    const run = WebAssembly.promising(exports.zundr_run);
    try {
      await run(length, sound.rate);
    } catch (error) {
      if (error instanceof RunEnd) return error.code;
      throw error;
    }
    throw new Error('the program returned without an exit code');
  })();

  // A keydown during the run; true when it went to the program.
  const key = (event) => {
    if (exports === null) return false;
    const pcKey = pcKeyOf(event, exports);
    if (pcKey === null) return false;
    if (pcKey.ctrlBreak) {
      exports.zundr_ctrl_break();
    } else {
      exports.zundr_type_key(pcKey.code);
    }
    if (keyWaiter !== null) {
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve();
    }
    return true;
  };

  return { ended, key };
}
