// A tune in a link: its bytes compressed into the address's fragment,
// which the browser sends to no server.
//
//   #name=NAME&tune=d.DATA   DATA: the bytes through deflate-raw, base64url
//   #name=NAME&tune=p.DATA   the bytes as they are, where the browser
//                            has no CompressionStream
//
// A fragment longer than kMaxFragment is no link: browsers, mail and chat
// programs cut or refuse addresses much longer than that.
export const kMaxFragment = 32 * 1024;

function base64url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function bytesOfBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function throughStream(bytes, stream) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}

// The fragment (without '#') for the tune `bytes` named `name`:
// {fragment}, or {tooLarge: the fragment's length} past kMaxFragment.
export async function fragmentOf(name, bytes) {
  const data = typeof CompressionStream === 'function'
    ? `d.${base64url(await throughStream(bytes, new CompressionStream('deflate-raw')))}`
    : `p.${base64url(bytes)}`;
  const fragment = new URLSearchParams({ name, tune: data }).toString();
  return fragment.length > kMaxFragment ? { tooLarge: fragment.length } : { fragment };
}

// The tune in `hash` (location.hash): null where it holds none;
// {name, bytes}; or {problem} where it cannot be read.
export async function tuneOfFragment(hash) {
  const fragment = hash.replace(/^#/, '');
  const params = new URLSearchParams(fragment);
  const data = params.get('tune');
  if (data === null) return null;
  if (fragment.length > kMaxFragment) return { problem: `its tune is too large for a link (${Math.ceil(fragment.length / 1024)} KB, at most ${kMaxFragment / 1024} KB)` };
  const name = params.get('name') || 'tune.txt';
  try {
    const method = data.slice(0, 2);
    const bytes = bytesOfBase64url(data.slice(2));
    if (method === 'p.') return { name, bytes };
    if (method !== 'd.') throw new Error('unknown method');
    if (typeof DecompressionStream !== 'function') return { problem: 'this browser cannot uncompress its tune' };
    return { name, bytes: await throughStream(bytes, new DecompressionStream('deflate-raw')) };
  } catch {
    return { problem: 'its tune cannot be read: the link is damaged or cut short' };
  }
}
