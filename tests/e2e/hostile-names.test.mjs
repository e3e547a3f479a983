// A company whose every name is hostile text, synced from the simulator and
// walked in a real browser: no name ever runs as script (no dialog opens), the
// pages raise no console error (nothing refused by the security policy), and
// each name reads as Tally spells it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, startSimulator, launchBrowser, signIn } from './harness.mjs';

const booksPath = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'hostile-names-books.json');
const books = JSON.parse(readFileSync(booksPath, 'utf8')).companies[0];

let sim;
let server;
let browser;

before(async () => {
  sim = await startSimulator(['--books', booksPath]);
  server = await startServer({
    TARVELO_TALLY_PORTS: `${sim.port}-${sim.port}`,
    TARVELO_SYNC_PAUSES: '0',
    TARVELO_CLOCK_START: '2025-06-15T10:00:00',
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await sim?.stop();
});

test('the pages of a company with hostile names open no dialog and log no error', async () => {
  const page = await browser.newPage();
  const dialogs = [];
  const errors = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`${page.url()}: ${m.text()}`); });

  await signIn(page, server.url);
  // The first sync pass runs at start; wait until the company is there.
  await page.waitForFunction(async () => (await (await fetch('/api/companies-count')).json()).count > 0, null,
    { timeout: 60000, polling: 200 });
  await page.goto(`${server.url}/`);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.equal(await page.$eval('select[name=company_id] option', (o) => o.textContent), books.name);

  for (const label of ['Profit & Loss', 'Balance Sheet', 'Outstanding', 'Expenses', 'Cash & Bank', 'Ratios', 'CMA',
    'Ledgers', 'Ask', 'GST', 'Clients', 'Dashboard']) {
    await Promise.all([page.waitForNavigation(), page.click(`nav a:text-is("${label}")`)]);
    assert.equal(await page.$eval('select[name=company_id] option', (o) => o.textContent), books.name, label);
  }

  // Each hostile ledger and group through its own link.
  await Promise.all([page.waitForNavigation(), page.click('nav a:text-is("Ledgers")')]);
  for (const ledger of ['<script>alert(1)</script> Rent', '"><img src=x onerror=alert(1)>', 'Bank %2F Main / A&C',
    'Gupta &amp; Sons', 'Back\\slash Supplies', 'शर्मा ट्रेडर्स']) {
    const link = page.locator('table a[href^="/reports/ledger/"]', { hasText: ledger }).first();
    await Promise.all([page.waitForNavigation(), link.click()]);
    assert.equal((await page.textContent('h1')).trim().startsWith(ledger), true, ledger);
    await page.goBack();
  }
  const group = 'Office <script>alert(1)</script>';
  await Promise.all([page.waitForNavigation(),
    page.locator('table a[href^="/reports/group"]', { hasText: group }).first().click()]);
  assert.match(await page.textContent('main'), /Office <script>alert\(1\)<\/script>/);

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
});
