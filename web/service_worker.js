// Keeps the site's files for the page to open without the network. The
// build writes the list of the files and a hash of their contents in here,
// so that a build that changes any of them is a new worker, which fetches
// them all afresh into a cache of its own and then drops the old one: the
// page never mixes files of two builds, and a build that changes nothing
// leaves the kept files alone.
'use strict';

const version = '@version@';
const files = @files@;
const cache_name = `lsqplot-${version}`;

self.addEventListener('install', (event) => {
    event.waitUntil((async () => {
        const cache = await caches.open(cache_name);
        // Asked of the host, not taken from the browser's HTTP cache, which
        // may hold the last build's; what the page has just loaded comes back
        // as unchanged, without its bytes.
        await cache.addAll(files.map((file) => new Request(file, { cache: 'no-cache' })));
        await self.skipWaiting();
    })());
});

self.addEventListener('activate', (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys()) {
            if (name.startsWith('lsqplot-') && name !== cache_name) {
                await caches.delete(name);
            }
        }
        await self.clients.claim();
    })());
});

// The kept file where there is one (the folder's address is its
// index.html), the network for anything else.
self.addEventListener('fetch', (event) => {
    const request = event.request;
    const url = new URL(request.url);
    if (request.method !== 'GET' || url.origin !== self.location.origin) {
        return;
    }
    const scope = new URL(self.registration.scope);
    const path = url.pathname === scope.pathname ? `${scope.pathname}index.html` : url.pathname;
    event.respondWith((async () => {
        const cache = await caches.open(cache_name);
        const kept = await cache.match(new URL(path, url), { ignoreSearch: true });
        return kept ?? fetch(request);
    })());
});
