'use strict';
// Makes the hosted copy of the page: a folder to put on any static host,
// from which the page opens without a connection once it has been opened,
// and installs to a home screen or as a desktop app.
//
// Usage: node platforms/web/site.js PAGE.html ICONS_DIR SITE_DIR
//
// SITE_DIR gets:
//   index.html            the page, with its manifest and its service worker
//   manifest.webmanifest  the app: its name, icons, full screen, landscape
//   icon-192.png, icon-512.png
//   sw.js                 the service worker: keeps the copy, serves it
// The service worker carries a hash of what it keeps, so that a new build
// is a new worker: the browser finds it at the next visit, and the visit
// after that opens the new copy. The same input gives the same bytes.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { withPolicy } = require('./policy');

const [pageFile, icons, site] = process.argv.slice(2);
const page = fs.readFileSync(pageFile, 'latin1');
const head = '</head>';
if (page.indexOf(head) < 0) {
  console.error(`site.js: ${pageFile} has no ${head}`);
  process.exit(1);
}

const manifest = {
  name: 'Two Fires',
  short_name: 'Two Fires',
  description: 'Two fires chasing each other over a field, in 256 colours.',
  id: './',
  start_url: './',
  scope: './',
  display: 'fullscreen',
  orientation: 'landscape',
  background_color: '#000000',
  theme_color: '#000000',
  icons: [192, 512].map((n) => ({ src: `icon-${n}.png`, sizes: `${n}x${n}`, type: 'image/png' })),
};

// The service worker is registered where the page is served; opened from
// disk, the copy runs as the single page does.
const additions = `<link rel="manifest" href="manifest.webmanifest">
<link rel="apple-touch-icon" href="icon-192.png">
<meta name="theme-color" content="#000000">
<script>
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js').catch(function (error) {
    console.warn('Two Fires will not open without a connection: ' + error);
  });
</script>
`;

// What the copy's policy allows beyond the page's: its manifest, its icons
// and its service worker, from its own origin; and reading its own origin,
// which the page does not, but tools that check a site from within its
// page do (Lighthouse reads the host's /robots.txt so, and fails its SEO
// audit where it cannot).
const HOSTED = { 'connect-src': ["'self'"], 'img-src': ["'self'"], 'manifest-src': ["'self'"],
                 'worker-src': ["'self'"] };

const files = new Map([
  ['index.html', Buffer.from(withPolicy(page.replace(head, () => additions + head), HOSTED),
                             'latin1')],
  ['manifest.webmanifest', Buffer.from(JSON.stringify(manifest, null, 2) + '\n')],
  ['icon-192.png', fs.readFileSync(path.join(icons, '192x192.png'))],
  ['icon-512.png', fs.readFileSync(path.join(icons, '512x512.png'))],
]);
const hash = crypto.createHash('sha256');
for (const [name, bytes] of files) hash.update(name).update('\0').update(bytes);
// The worker's cache is named by what it keeps.
const version = hash.digest('hex').slice(0, 16);

const worker = `'use strict';
// Two Fires' service worker: keeps this copy of the page, and serves it
// from what it keeps, with a connection or without. A new build is a new
// worker (its cache's name is a hash of what it keeps): it fetches the new
// copy, past any HTTP cache, takes over at once, and drops the old copy.
const CACHE = 'twofires-${version}';
const FILES = ${JSON.stringify([...files.keys()])};

// The copy is fetched from the host itself, not from the browser's HTTP
// cache, which a host's caching headers may let keep the old copy for
// minutes; and the new worker takes over at once, where it would otherwise
// wait until every tab of the copy is closed, which a reload does not do.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith('twofires-') && name !== CACHE)
    .map((name) => caches.delete(name)))));
});

// Any page of the copy's is the page; anything else kept is as kept.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET')
    return;
  const kept = request.mode === 'navigate' ? caches.match('index.html', { cacheName: CACHE })
                                           : caches.match(request, { cacheName: CACHE });
  event.respondWith(kept.then((response) => response || fetch(request)));
});
`;
files.set('sw.js', Buffer.from(worker));

fs.rmSync(site, { recursive: true, force: true });
fs.mkdirSync(site, { recursive: true });
for (const [name, bytes] of files) fs.writeFileSync(path.join(site, name), bytes);
