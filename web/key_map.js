// Browser keys as the PC's keyboard codes them: low byte the character,
// high byte the scan code, as its BIOS hands them to a program. The PC's
// tables are the core module's own (zundr_*_key, from pc_keys.h), the
// same as the terminal's keys are decoded with on Linux.

// Keys without a character, in the order of the PcKey numbers.
const kExtendedKeys = [
  'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12',
  'Home', 'ArrowUp', 'PageUp', 'ArrowLeft', 'Clear', 'ArrowRight', 'End', 'ArrowDown', 'PageDown',
  'Insert', 'Delete',
];

// Modifier bits as pc_keys.h numbers them.
const kShift = 1, kAlt = 2, kCtrl = 4;

// Keys that give a control character of their own.
const kControlKeys = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

// Ctrl with these characters gives the control code below them, as on
// the PC and in terminals.
const kCtrlPunctuation = { '@': 0, '2': 0, '[': 27, ']': 29, '^': 30, '6': 30, '_': 31, '-': 31 };

// What a keydown means to the program: {ctrlBreak: true}, {code}, or
// null for keys that give the PC no code (Shift, Ctrl, Alt alone, ...).
// `pc` holds the core's zundr_character_key, zundr_alt_key and
// zundr_extended_key.
export function pcKeyOf(event, pc) {
  const { key } = event;
  if (key === 'Pause' || key === 'Cancel') return { ctrlBreak: true };
  if (event.ctrlKey && !event.altKey && (key === '\\' || key === '|' || event.code === 'Backslash')) {
    return { ctrlBreak: true };
  }
  const modifiers = (event.shiftKey ? kShift : 0) | (event.altKey ? kAlt : 0) | (event.ctrlKey ? kCtrl : 0);
  const extended = kExtendedKeys.indexOf(key);
  if (extended >= 0) return { code: pc.zundr_extended_key(extended, modifiers) };
  if (key === 'Tab' && event.shiftKey) return { code: 0x0f00 };
  let character;
  if (key in kControlKeys) {
    character = kControlKeys[key];
  } else if ([...key].length === 1) {
    character = key.codePointAt(0);
  } else {
    return null;  // a modifier alone, a dead key, a media key
  }
  if (event.altKey && !event.ctrlKey) {
    const code = character < 0x80 ? pc.zundr_alt_key(character) : 0;
    return code !== 0 ? { code } : null;
  }
  if (event.ctrlKey && character < 0x80) {
    const letter = String.fromCharCode(character).toUpperCase().charCodeAt(0);
    if (letter >= 0x41 && letter <= 0x5a) character = letter - 0x40;
    else if (key in kCtrlPunctuation) character = kCtrlPunctuation[key];
  }
  // A character beyond ASCII: as a byte of its own where it is one, with
  // no scan code; others give a question mark.
  if (character >= 0x80) return { code: character <= 0xff ? character : 0x3f };
  return { code: pc.zundr_character_key(character) };
}
