// One run of the core: a fresh instance of zundr.wasm, its imports, and
// the end of the run.
//
// The calls that wait (a wait on the audio clock, a wait for a key, a
// line shown after its sound, the end, now and then a read) return a
// promise here. Where the browser has JavaScript Promise Integration
// they are WebAssembly.Suspending imports and the entry is called
// through WebAssembly.promising: the core's stack is set aside while the
// page's event loop goes on. Elsewhere the core is the Asyncify build
// (zundr-asyncify.wasm) and asyncify() below does the same by hand: the
// core's stack unwinds to here at a wait and is rewound into the same
// call once its promise settles. Either way the run ends in the exit
// import, whose promise rejects with RunEnd: the core's stack is
// dropped there and never resumed, and the run reports the exit code.
import { pcKeyOf } from './key_map.js';

export class RunEnd extends Error {
  constructor(code) {
    super(`exit code ${code}`);
    this.code = code;
  }
}

export function browserHasJspi() {
  return typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
}

// The core's file for this browser: JSPI where it has it, else Asyncify.
export const coreFile = () => (browserHasJspi() ? 'zundr.wasm' : 'zundr-asyncify.wasm');

// Waiting imports and the entry through JavaScript Promise Integration.
const jspi = {
  wrap: (fn) => new WebAssembly.Suspending(fn),
  bind: () => {},
  call: (exports, name, ...args) => WebAssembly.promising(exports[name])(...args),
};

// Asyncify's state numbers and the room for the unwound stack: a page of
// memory added to the instance, its first 8 bytes the bounds of the room.
const kUnwinding = 1, kRewinding = 2;
const kPage = 65536;

// The same through Asyncify. An import whose function returns a promise
// unwinds the core; the entry waits for the promise and calls the core
// again to rewind it to the import, which then returns the promise's
// value. An import whose function returns a plain value just returns it.
function asyncify() {
  let exports = null;
  let room = 0;
  let pending = null;   // the promise the core waits for
  let settled;          // its value, for the import on the rewind
  return {
    wrap: (fn) => (...args) => {
      if (exports.asyncify_get_state() === kRewinding) {
        exports.asyncify_stop_rewind();
        return settled;
      }
      const result = fn(...args);
      if (!(result instanceof Promise)) return result;
      pending = result;
      new Int32Array(exports.memory.buffer, room, 2).set([room + 8, room + kPage]);
      exports.asyncify_start_unwind(room);
      return 0;
    },
    bind: (instanceExports) => {
      exports = instanceExports;
      room = exports.memory.grow(1) * kPage;
    },
    call: async (instanceExports, name, ...args) => {
      for (;;) {
        const value = instanceExports[name](...args);
        if (exports.asyncify_get_state() !== kUnwinding) return value;
        exports.asyncify_stop_unwind();
        settled = await pending;  // a RunEnd ends the run here
        pending = null;
        exports.asyncify_start_rewind(room);
      }
    },
  };
}

// Plays `file` ({name, bytes}) with the compiled core `module`. `screen`
// takes what the program shows (write(bytes)); `sound` is the
// page's Sound. Resolves with the exit code. While it runs, keys given
// to the returned run's key() go to the program.
export function startRun({ module, file, screen, sound }) {
  const waits = browserHasJspi() ? jspi : asyncify();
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
    show: waits.wrap(async (pointer, count) => {
      const bytes = bytesAt(pointer, count);
      await sound.heard();
      screen.write(bytes);
      return 0;
    }),
    file_probe: (pointer, length) => (isTheFile(pointer, length) ? 0 : 2),
    file_open: (pointer, length) => {
      if (!isTheFile(pointer, length)) return 2;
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
      if (tune === null) return 6;
      tune = null;
      return 0;
    },
    tone: (position, divisor) => sound.tone(position, divisor),
    wait_until: waits.wrap((position) => sound.waitUntil(position)),
    wait_key: waits.wrap(() => new Promise((resolve) => { keyWaiter = resolve; })),
    exit: waits.wrap(async (code) => {
      await sound.heard();
      throw new RunEnd(code);
    }),
  };

  const ended = (async () => {
    const instance = await WebAssembly.instantiate(module, { zundr: imports });
    exports = instance.exports;
    waits.bind(exports);
    const capacity = exports.zundr_name_capacity();
    const length = Math.min(nameBytes.length, capacity);
    memory().set(nameBytes.subarray(0, length), exports.zundr_name_buffer());
    try {
      await waits.call(exports, 'zundr_run', length, sound.rate);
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
