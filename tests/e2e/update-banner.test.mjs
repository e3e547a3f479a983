// The update banner of an installed copy: with an update staged, every page
// offers a restart; Restart runs the staged script, the page waits for the
// server to come back and reloads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, linkSync, copyFileSync, symlinkSync, writeFileSync, existsSync, rmSync, openSync,
  readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { TARVELO_BIN, freePort, launchBrowser, signIn, portAnswers, waitFor } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
let dir;
let port;
let child;
let browser;

// Starts the installed program from "current", as an installed copy runs.
async function startInstalled() {
  const out = openSync(join(dir, 'output.txt'), 'a');
  child = spawn(join(dir, 'install', 'current', 'tarvelo'), [], {
    env: {
      ...process.env,
      DB_PATH: join(dir, 'dashboard.db'),
      TARVELO_PORT: String(port),
      TARVELO_LOG_DIR: dir,
      TARVELO_NO_BROWSER: '1',
      TARVELO_TALLY_PORTS: `${port + 1}-${port + 1}`,
      TARVELO_ADMIN_PASSWORD: '',
      TARVELO_SERVER_URL: '',
      APPDATA: join(dir, 'appdata'),
      LOCALAPPDATA: join(dir, 'local'),
      ASAN_OPTIONS: 'detect_leaks=0',
    },
    stdio: ['ignore', out, out],
  });
  await waitFor(() => portAnswers(port), 'server port');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tarvelo-e2e-update-'));
  port = await freePort();
  const version = join(dir, 'install', 'versions', '1.1.6');
  mkdirSync(join(version, '_internal'), { recursive: true });
  try { linkSync(TARVELO_BIN, join(version, 'tarvelo')); } catch { copyFileSync(TARVELO_BIN, join(version, 'tarvelo')); }
  symlinkSync(join(root, 'templates'), join(version, '_internal', 'templates'));
  symlinkSync(join(root, 'static'), join(version, '_internal', 'static'));
  symlinkSync('versions/1.1.6', join(dir, 'install', 'current'));
  // A staged update whose script only notes that it ran and clears the marker.
  mkdirSync(join(dir, 'install', '_update_staging'));
  writeFileSync(join(dir, 'install', '_update_pending.txt'), '9.9.9');
  writeFileSync(join(dir, 'install', '_apply_update.sh'),
    '#!/bin/sh\ncd "$(dirname "$0")" && echo "$1" > script-ran.txt && rm -f _update_pending.txt\n', { mode: 0o755 });
  await startInstalled();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (child && child.exitCode === null) child.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
});

test('a staged update shows on every page; Restart runs the script and the page comes back', async () => {
  const page = await (await browser.newContext()).newPage();
  await signIn(page, `http://127.0.0.1:${port}`);
  await page.goto(`http://127.0.0.1:${port}/clients`);
  const banner = page.locator('[data-update-banner]');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Tarvelo 9\.9\.9 is ready/);

  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await page.click('[data-update-restart]');
  await waitFor(() => child.exitCode !== null, 'the program to end for the restart', 10000);
  await waitFor(() => existsSync(join(dir, 'install', 'script-ran.txt')), 'the update script');
  assert.equal(readFileSync(join(dir, 'install', 'script-ran.txt'), 'utf8').trim(), String(child.pid));
  await startInstalled();  // what the real script does last
  await reloaded;
  // Once the restarted program has answered the page's poll, no banner: the update is applied.
  await page.reload({ waitUntil: 'networkidle' });
  assert.equal(await page.locator('[data-update-banner]').count(), 0);
  const status = await page.request.get(`http://127.0.0.1:${port}/api/update-status`);
  assert.deepEqual(await status.json(), { pending: false, version: '', msix: false });
});
