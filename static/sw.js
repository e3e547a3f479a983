// Service worker of the installable web app. Figures must always be fresh, so
// it caches nothing: it only makes the app installable and passes requests on.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', () => {});
