// The demo company in a real browser: the dashboard with its charts, the
// profit and loss, the balance sheet, and a ledger reached by clicking.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// True once Chart.js has drawn into every chart canvas of the page.
async function chartsDrawn(page) {
  await page.waitForFunction(() => {
    const canvases = [...document.querySelectorAll('canvas[data-chart]')];
    return canvases.length > 0 && window.Chart && canvases.every((c) => window.Chart.getChart(c));
  }, null, { timeout: 15000 });
  return page.evaluate(() => document.querySelectorAll('canvas[data-chart]').length);
}

test('a visitor walks the demo: dashboard, profit and loss, balance sheet, a ledger', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // A script or style the security policy refuses shows up as a console error.
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });

  await page.goto(`${server.url}/demo`);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.match(await page.textContent('h1'), /Dashboard/);
  assert.ok(await page.isVisible('.demo-banner'));
  assert.ok((await chartsDrawn(page)) >= 2, 'the trends and expense charts are drawn');
  // The print button works without an inline handler.
  await page.evaluate(() => { window.print = () => { document.body.dataset.printed = 'yes'; }; });
  await page.click('button[data-print]');
  assert.equal(await page.getAttribute('body', 'data-printed'), 'yes');

  await Promise.all([page.waitForNavigation(), page.click('nav a:has-text("Profit & Loss")')]);
  assert.equal(new URL(page.url()).pathname, '/reports/pl');
  assert.match(await page.textContent('h1'), /Profit & Loss/);
  // Amounts in Indian grouping: the demo's revenue of 1,88,20,000.
  assert.match(await page.textContent('main'), /1,88,20,000\.00/);

  await Promise.all([page.waitForNavigation(), page.click('nav a:has-text("Balance Sheet")')]);
  assert.equal(new URL(page.url()).pathname, '/reports/bs');
  assert.match(await page.textContent('h1'), /Balance Sheet/);

  await Promise.all([page.waitForNavigation(), page.click('nav a:has-text("Ledgers")')]);
  const link = page.locator('table a[href^="/reports/ledger/"]').first();
  const ledgerName = (await link.textContent()).trim();
  await Promise.all([page.waitForNavigation(), link.click()]);
  assert.ok(new URL(page.url()).pathname.startsWith('/reports/ledger/'));
  assert.match(await page.textContent('h1'), new RegExp(ledgerName.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));

  assert.deepEqual(errors, []);
});
