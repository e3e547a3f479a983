// Runs the Windows programs of build/windows/dist under Wine for the tests:
// Tarvelo.exe in packaged mode on a loopback port, tally-sim.exe beside it.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, portAnswers, waitFor } from '../e2e/harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const DIST = process.env.WINDOWS_DIST || join(root, 'build', 'windows', 'dist');
export const WINE = process.env.WINE || (existsSync('/usr/lib/wine/wine64') ? '/usr/lib/wine/wine64' : 'wine64');
export const WINEPREFIX = process.env.WINEPREFIX || join(root, 'build', 'windows', 'wineprefix');

// The Windows name of a Linux path: Wine maps drive Z: to the root folder.
export function windowsPath(unixPath) {
  return 'Z:' + unixPath.replaceAll('/', '\\');
}

export function wineEnv(env = {}) {
  return { ...process.env, WINEPREFIX, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', ...env };
}

// Runs a Windows program to its end; returns its exit status and output.
export function runWine(args, env = {}, cwd = DIST) {
  try {
    const out = execFileSync(WINE, args, { env: wineEnv(env), cwd, encoding: 'utf8', timeout: 120000 });
    return { status: 0, out };
  } catch (e) {
    return { status: e.status, out: `${e.stdout || ''}${e.stderr || ''}` };
  }
}

// Starts Tarvelo.exe with `appdata` (a Linux folder) as its APPDATA; returns
// { url, port, dataDir, log(), stop() }. The packaged program writes its
// console lines into tarvelo.log in its data folder. Wine gives the first
// program it starts the prefix's own APPDATA whatever the environment says, so
// Wine's cmd sets it and starts Tarvelo.exe, which inherits it.
export async function startWineTarvelo(appdata, env = {}, program = join(DIST, 'Tarvelo.exe')) {
  mkdirSync(appdata, { recursive: true });
  const port = await freePort();
  const unused = await freePort();
  const dataDir = join(appdata, 'Tarvelo');
  const logPath = join(dataDir, 'tarvelo.log');
  const child = spawn(WINE, ['cmd', '/c', `set APPDATA=${windowsPath(appdata)}&& ${windowsPath(program)}`], {
    cwd: dirname(program),
    env: wineEnv({
      TARVELO_PORT: String(port),
      TARVELO_NO_BROWSER: '1',
      TARVELO_TALLY_PORTS: `${unused}-${unused}`,
      TARVELO_ADMIN_PASSWORD: '',
      ...env,
    }),
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');
  await waitFor(() => log().includes('[APP] Database initialized') || child.exitCode !== null,
    'Tarvelo.exe start', 120000);
  if (child.exitCode !== null) throw new Error(`Tarvelo.exe exited ${child.exitCode}:\n${log()}`);
  await waitFor(() => portAnswers(port), 'Tarvelo.exe port', 60000);
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    dataDir,
    log,
    child,
    // Ends every program of this suite's Wine prefix (Tarvelo.exe is cmd's
    // child, not ours), then waits until the port is free.
    async stop() {
      child.kill('SIGTERM');
      try {
        execFileSync(join(dirname(WINE), 'wineserver'), ['-k'], { env: wineEnv() });
      } catch {
        // No Wine program was left.
      }
      await waitFor(async () => !(await portAnswers(port)), 'Tarvelo.exe stop', 20000);
    },
  };
}

// Signs in over HTTP; returns the session cookie.
export async function signInHttp(url, username = 'admin', password = 'quilp905') {
  const r = await fetch(`${url}/login`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: url },
    body: new URLSearchParams({ username, password }).toString(),
  });
  const cookie = (r.headers.get('set-cookie') || '').split(';')[0];
  if (r.status !== 303 || !cookie) throw new Error(`sign-in failed: ${r.status} ${await r.text()}`);
  return cookie;
}

// Reads a workbook with openpyxl; returns { sheet: [[cell values]] }.
export function readWorkbook(path) {
  const script = [
    'import json, sys, openpyxl',
    'wb = openpyxl.load_workbook(sys.argv[1])',
    'print(json.dumps({ws.title: [[c for c in row] for row in ws.iter_rows(values_only=True)] for ws in wb.worksheets}, default=str))',
  ].join('\n');
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }));
}
