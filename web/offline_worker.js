// The page's service worker: it keeps every file of the page, so that
// the page loads and plays with no network, after a reload too.
//
// The network comes first, so a rebuilt page is seen at once; what it
// gives is kept. Without a network, the kept copy answers.
const kCache = 'zundr-page';
const kFiles = [
  './', 'index.html', 'page.css', 'page.js', 'core_run.js', 'key_map.js', 'sound.js', 'tone_worklet.js', 'wav_render.js', 'tune_text.js', 'tune_timeline.js', 'tune_link.js',
  'tune_picture.js', 'tune_picture.css', 'change_ring.js',
  'zundr.wasm', 'zundr-asyncify.wasm', 'pit.wasm', 'examples/index.json',
];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    await cache.addAll(kFiles);
    const examples = await (await cache.match('examples/index.json')).json();
    await cache.addAll(examples.map((name) => `examples/${encodeURIComponent(name)}`));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
