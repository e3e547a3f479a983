// Update banner: on signed-in pages, asks whether an update is staged and,
// when one is, offers a restart. After the restart the page waits for the
// server to answer again and reloads.
(() => {
  const POLL_MS = 5 * 60 * 1000;
  const WAIT_MS = 1000;
  const WAIT_LIMIT = 120;

  function banner() {
    let box = document.querySelector('[data-update-banner]');
    if (box) return box;
    box = document.createElement('div');
    box.className = 'update-banner no-print';
    box.setAttribute('data-update-banner', '');
    box.setAttribute('role', 'status');
    const text = document.createElement('span');
    text.setAttribute('data-update-text', '');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'primary';
    button.textContent = 'Restart';
    button.setAttribute('data-update-restart', '');
    button.addEventListener('click', restart);
    box.append(text, button);
    const main = document.querySelector('main.page');
    (main ? main.parentNode : document.body).insertBefore(box, main);
    return box;
  }

  function say(message, busy) {
    const box = banner();
    box.querySelector('[data-update-text]').textContent = message;
    box.querySelector('[data-update-restart]').hidden = busy;
  }

  async function poll() {
    try {
      const reply = await fetch('/api/update-status', { credentials: 'same-origin', cache: 'no-store' });
      if (!reply.ok) return;
      const status = await reply.json();
      if (status.pending && status.version) {
        say(`Tarvelo ${status.version} is ready. Restart to use it; it takes a few seconds.`, false);
      }
    } catch (e) {
      // The server is away; the next poll tries again.
    }
  }

  async function waitForServer(tries) {
    try {
      const reply = await fetch('/api/update-status', { credentials: 'same-origin', cache: 'no-store' });
      if (reply.status === 200 || reply.status === 401) {
        window.location.reload();
        return;
      }
    } catch (e) {
      // Not back yet.
    }
    if (tries >= WAIT_LIMIT) {
      say('Tarvelo has not come back yet. Reload this page in a minute.', true);
      return;
    }
    setTimeout(() => waitForServer(tries + 1), WAIT_MS);
  }

  async function restart() {
    say('Restarting Tarvelo…', true);
    try {
      const reply = await fetch('/api/restart', { method: 'POST', credentials: 'same-origin' });
      const body = await reply.json();
      if (!body.ok) {
        say(`Restart failed: ${body.error || 'unknown error'}`, false);
        return;
      }
      say(body.message || 'Restarting now', true);
    } catch (e) {
      // The server may already be gone: wait for it all the same.
    }
    setTimeout(() => waitForServer(0), 3 * WAIT_MS);
  }

  document.addEventListener('DOMContentLoaded', () => {
    if (!document.querySelector('.topbar')) return;  // signed-in pages only
    poll();
    setInterval(poll, POLL_MS);
  });
})();
