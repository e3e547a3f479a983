// Tarvelo.exe under Wine, against the Linux build on the same books: the data
// folder under a non-ASCII APPDATA, sign-in, the demo company's pages, a sync
// from the Linux simulator, and a workbook read back by openpyxl whose figures
// equal the Linux build's workbook of the same books.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, startSimulator, launchBrowser, signIn, waitFor } from '../e2e/harness.mjs';
import { startWineTarvelo, signInHttp, readWorkbook } from './wine-harness.mjs';

let work;
let sim;
let windows;
let linux;
let browser;

const COMPANY = 'Sharma Traders (रमेश)';

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'tarvelo-wine-'));
  sim = await startSimulator(['--company', COMPANY, '--seed', '7', '--ledgers', '40', '--vouchers-per-year', '300']);
  const ports = { TARVELO_TALLY_PORTS: `${sim.port}-${sim.port}` };
  // A user folder as an Indian office has it: Devanagari and a space.
  windows = await startWineTarvelo(join(work, 'रमेश शर्मा', 'AppData', 'Roaming'), ports);
  linux = await startServer(ports);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await windows?.stop();
  await linux?.stop();
  await sim?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('packaged mode keeps the database and the log under the non-ASCII APPDATA', () => {
  assert.ok(existsSync(join(windows.dataDir, 'dashboard.db')), 'dashboard.db in APPDATA\\Tarvelo');
  const log = windows.log();
  assert.match(log, /Tarvelo Dashboard/);
  assert.match(log, new RegExp(`http://localhost:${windows.port}`));
});

test('the demo company reads the same under Wine as on Linux', async () => {
  const page = await browser.newPage();
  for (const server of [windows, linux]) {
    await page.goto(`${server.url}/demo`);
    assert.equal(new URL(page.url()).pathname, '/dashboard');
    assert.match(await page.textContent('h1'), /Dashboard/);
    await page.goto(`${server.url}/reports/pl`);
    assert.match(await page.textContent('h1'), /Profit & Loss/);
    assert.match(await page.textContent('main'), /1,88,20,000\.00/);
  }
  await page.close();
});

// Companies stored by each build, once its first sync pass has ended.
async function syncedCompanies(server) {
  const cookie = await signInHttp(server.url);
  let companies = [];
  await waitFor(async () => {
    const status = await (await fetch(`${server.url}/api/sync/status`, { headers: { cookie } })).json();
    if (status.running) return false;
    const page = await (await fetch(`${server.url}/dashboard`, { headers: { cookie } })).text();
    return page.includes('Sharma Traders');
  }, 'the first sync pass', 180000);
  const r = await fetch(`${server.url}/api/companies`, { headers: { cookie } });
  if (r.ok) companies = await r.json();
  return { cookie, companies };
}

test('a sync from the Linux simulator gives the same workbook figures as the Linux build', async () => {
  const books = {};
  for (const [name, server] of Object.entries({ windows, linux })) {
    const { cookie } = await syncedCompanies(server);
    const dashboard = await (await fetch(`${server.url}/dashboard`, { headers: { cookie } })).text();
    const id = dashboard.match(/company_id=(\d+)/)?.[1];
    assert.ok(id, `${name}: a company id on the dashboard`);
    const r = await fetch(`${server.url}/api/export/pl?company_id=${id}`, { headers: { cookie } });
    assert.equal(r.status, 200, `${name}: the profit and loss workbook downloads`);
    const file = join(work, `${name}.xlsx`);
    writeFileSync(file, Buffer.from(await r.arrayBuffer()));
    books[name] = readWorkbook(file);
  }
  const sheets = Object.keys(books.linux);
  assert.ok(sheets.length > 0);
  assert.deepEqual(Object.keys(books.windows), sheets);
  const numbers = (book) => Object.values(book).flat(2).filter((v) => typeof v === 'number');
  assert.ok(numbers(books.linux).length > 5, 'the workbook carries figures');
  // The same books give the same figures, cell for cell.
  assert.deepEqual(books.windows, books.linux);
});

test('a signed-in page through the browser on the Windows build', async () => {
  const page = await browser.newPage();
  await signIn(page, windows.url);
  assert.notEqual(new URL(page.url()).pathname, '/login');
  await page.close();
});
