// A tune file's bytes as the editor's text and back.
//
// A text area keeps its line ends as LF whatever it was given (CR LF and
// a CR alone both become LF), while the program ends a line at a CR: the
// editor's text goes back to bytes with every line ended by CR LF, so
// what it shows is what plays. Bytes that are not UTF-8 are read one
// byte a character (a tune written for the PC's own code page) and
// written back the same way, so an opened file comes back as it was.

export function textOfBytes(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), bytewise: false };
  } catch {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { text, bytewise: true };
  }
}

export function bytesOfText(text, bytewise) {
  const crlf = text.replace(/\r\n|\r|\n/g, '\r\n');
  // eslint-disable-next-line no-control-regex
  if (!bytewise || /[^\u0000-\u00ff]/.test(crlf)) return new TextEncoder().encode(crlf);
  const bytes = new Uint8Array(crlf.length);
  for (let i = 0; i < crlf.length; i++) bytes[i] = crlf.charCodeAt(i);
  return bytes;
}

// The line and column (both from 1) of `offset` in the editor's text.
export function lineAndColumn(text, offset) {
  const before = text.slice(0, offset);
  const lineStart = before.lastIndexOf('\n') + 1;
  let line = 1;
  for (let i = before.indexOf('\n'); i !== -1; i = before.indexOf('\n', i + 1)) line++;
  return { line, column: offset - lineStart + 1 };
}
