// Browser-test harness: starts the real server (built by CMake) on a free
// port with a temporary database, and a headless Chromium through
// playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, openSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { createServer, connect } from 'node:net';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const TARVELO_BIN = process.env.TARVELO_BIN || join(root, 'build', 'test', 'tarvelo');
export const TALLY_SIM_BIN = process.env.TALLY_SIM_BIN || join(root, 'build', 'test', 'tally-sim');

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

export function portAnswers(port) {
  return new Promise((res) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); res(true); });
    socket.on('error', () => res(false));
  });
}

export async function waitFor(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts Tarvelo; returns { url, port, dir, dbPath, output(), stop() }.
export async function startServer(env = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvelo-e2e-'));
  const port = await freePort();
  const unused = await freePort();
  const outPath = join(dir, 'server-output.txt');
  const out = openSync(outPath, 'a');
  const child = spawn(TARVELO_BIN, [], {
    env: {
      ...process.env,
      DB_PATH: join(dir, 'dashboard.db'),
      TARVELO_PORT: String(port),
      TARVELO_LOG_DIR: dir,
      TARVELO_NO_BROWSER: '1',
      TARVELO_TALLY_PORTS: `${unused}-${unused}`,
      TARVELO_ADMIN_PASSWORD: '',
      APPDATA: dir,
      ASAN_OPTIONS: 'detect_leaks=0',
      ...env,
    },
    stdio: ['ignore', out, out],
  });
  const output = () => readFileSync(outPath, 'utf8');
  await waitFor(() => output().includes('[APP] Database initialized') || child.exitCode !== null, 'server start');
  if (child.exitCode !== null) throw new Error(`server exited:\n${output()}`);
  await waitFor(() => portAnswers(port), 'server port');
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    dir,
    dbPath: join(dir, 'dashboard.db'),
    output,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await waitFor(() => child.exitCode !== null, 'server stop', 10000).catch(() => child.kill('SIGKILL'));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run'],
  });
}

// Signs in through the real form.
export async function signIn(page, baseUrl, username = 'admin', password = 'quilp905') {
  await page.goto(`${baseUrl}/login`);
  await page.fill('input[name=username]', username);
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
}

// Starts the Tally simulator on a free port with `args` (after --port);
// returns { port, stop() }.
export async function startSimulator(args) {
  const dir = mkdtempSync(join(tmpdir(), 'tally-sim-e2e-'));
  const port = await freePort();
  const outPath = join(dir, 'sim-output.txt');
  const out = openSync(outPath, 'a');
  const child = spawn(TALLY_SIM_BIN, ['--port', String(port), ...args], {
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
    stdio: ['ignore', out, out],
  });
  const output = () => readFileSync(outPath, 'utf8');
  await waitFor(() => output().includes('[TALLY-SIM] Serving') || child.exitCode !== null, 'simulator start');
  if (child.exitCode !== null) throw new Error(`simulator exited:\n${output()}`);
  return {
    port,
    output,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await waitFor(() => child.exitCode !== null, 'simulator stop', 10000).catch(() => child.kill('SIGKILL'));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
