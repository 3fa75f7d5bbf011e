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

// The page gives the browser a turn at least this often while the core
// reads, so that keys and breaks come in during a line without an end.
const kTurnMs = 50;

const aTurn = () => new Promise((resolve) => { setTimeout(resolve, 0); });

// Plays `file` with the compiled core `module`: {name, bytes}, or {name,
// read(capacity)} for a file that hands out its bytes as it goes (an
// empty array at its end). `screen` takes what the program shows
// (write(bytes)); `sound` is the page's Sound. The returned run's
// `ended` resolves with the exit code; while it runs, keys given to its
// key() go to the program, and breakKey() and stopKey() are the page's
// Break and Stop controls.
export function startRun({ module, file, screen, sound }) {
  const waits = browserHasJspi() ? jspi : asyncify();
  let exports = null;
  let keyWaiter = null;
  let tune = null;  // {offset} while the tune file is open
  let lastTurn = performance.now();
  let ending = false;  // the core has asked to end: a break ends nothing more
  let over = false;    // the run has ended: nothing more is shown
  let endNow;
  const endedAtOnce = new Promise((resolve, reject) => { endNow = reject; });
  endedAtOnce.catch(() => {});
  const nameBytes = new TextEncoder().encode(file.name);

  const memory = () => new Uint8Array(exports.memory.buffer);
  const bytesAt = (pointer, count) => memory().slice(pointer, pointer + count);
  const isTheFile = (pointer, length) =>
    length === nameBytes.length && bytesAt(pointer, length).every((b, i) => b === nameBytes[i]);

  // A wait that the run's end at once cuts short.
  const cut = (fn) => (...args) => {
    const result = fn(...args);
    return result instanceof Promise ? Promise.race([result, endedAtOnce]) : result;
  };

  const readNow = (pointer, capacity) => {
    if (tune === null) return 0;
    const part = file.read ? file.read(capacity)
      : file.bytes.subarray(tune.offset, tune.offset + capacity);
    memory().set(part, pointer);
    tune.offset += part.length;
    return part.length;
  };

  const imports = {
    // The console and standard output alike: the page has one screen.
    show: waits.wrap(cut(async (pointer, count) => {
      const bytes = bytesAt(pointer, count);
      await sound.heard();
      if (!over) screen.write(bytes);
      return 0;
    })),
    file_probe: (pointer, length) => (isTheFile(pointer, length) ? 0 : kFileNotFound),
    file_open: (pointer, length) => {
      if (!isTheFile(pointer, length)) return kFileNotFound;
      tune = { offset: 0 };
      return 0;
    },
    file_read: waits.wrap(cut((pointer, capacity) => {
      if (performance.now() - lastTurn < kTurnMs) return readNow(pointer, capacity);
      return aTurn().then(() => {
        lastTurn = performance.now();
        return readNow(pointer, capacity);
      });
    })),
    file_close: () => {
      if (tune === null) return kInvalidHandle;
      tune = null;
      return 0;
    },
    tone: (position, divisor) => sound.tone(position, divisor),
    wait_until: waits.wrap(cut((position) => sound.waitUntil(position))),
    wait_key: waits.wrap(cut(() => new Promise((resolve) => { keyWaiter = resolve; }))),
    exit: waits.wrap(cut(async (code) => {
      ending = true;
      await sound.heard();
      throw new RunEnd(code);
    })),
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
    } finally {
      over = true;
    }
    throw new Error('the program returned without an exit code');
  })();

  const keyCame = () => {
    if (keyWaiter === null) return;
    const resolve = keyWaiter;
    keyWaiter = null;
    resolve();
  };

  // Ctrl-Break. A second one while the first still waits ends the run
  // at once: the speaker falls silent, the break mark shows, exit code 255.
  const breakKey = () => {
    if (exports === null || over || ending) return;
    if (exports.zundr_ctrl_break() === 1) {
      ending = true;
      sound.silence();
      screen.write(new TextEncoder().encode('^C\r\n'));
      endNow(new RunEnd(255));
      return;
    }
    keyCame();
  };

  const typeKey = (code) => {
    if (exports === null || over) return;
    exports.zundr_type_key(code);
    keyCame();
  };

  // A keydown during the run; true when it went to the program.
  const key = (event) => {
    if (exports === null) return false;
    const pcKey = pcKeyOf(event, exports);
    if (pcKey === null) return false;
    if (pcKey.ctrlBreak) {
      breakKey();
    } else {
      typeKey(pcKey.code);
    }
    return true;
  };

  // The Stop control: Escape, a key like any other.
  const stopKey = () => typeKey(0x011b);

  return { ended, key, breakKey, stopKey };
}
