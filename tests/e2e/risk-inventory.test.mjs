// The simulator's sample company in a real browser: the dashboard's money at
// risk banner leads to the risk report with the same total and its chart
// drawn; the stock directory draws a sparkline per item from its monthly
// movements; the inventory tabs switch in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startSimulator, launchBrowser, signIn } from './harness.mjs';

let sim;
let server;
let browser;

before(async () => {
  sim = await startSimulator(['--sample']);
  server = await startServer({
    TARVELO_TALLY_PORTS: `${sim.port}-${sim.port}`,
    TARVELO_SYNC_PAUSES: '0',
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await sim?.stop();
});

function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`${page.url()}: ${m.text()}`); });
  return errors;
}

async function signedInWithBooks() {
  const page = await browser.newPage();
  const errors = watchErrors(page);
  await signIn(page, server.url);
  // The first sync pass, stock included, runs at start.
  await page.waitForFunction(async () => {
    const status = await (await fetch('/api/sync/status')).json();
    return Boolean(status.last_sync_at) && !status.running;
  }, null, { timeout: 120000, polling: 250 });
  return { page, errors };
}

test('the risk banner leads to the risk report with the same total', async () => {
  const { page, errors } = await signedInWithBooks();
  await page.goto(`${server.url}/dashboard`);
  const banner = page.locator('[data-risk-banner]');
  assert.ok(await banner.isVisible(), 'the dashboard shows the risk banner');
  const bannerText = (await banner.textContent()).replace(/\s+/g, ' ');
  const total = bannerText.match(/Tax at risk: (₹ ?[\d,.]+ ?[A-Za-z]*)/);
  assert.ok(total, `the banner names a total: ${bannerText}`);
  assert.match(bannerText, /estimated tax effect at 30 %/, 'the banner states how the tax is estimated');

  await Promise.all([page.waitForNavigation(), banner.click()]);
  assert.equal(new URL(page.url()).pathname, '/risk-report');
  assert.match(await page.textContent('h1'), /Money at risk/);
  const reportTotal = (await page.textContent('[data-card="total-risk"] .value')).replace(/\s+/g, ' ').trim();
  assert.equal(reportTotal, total[1].trim());
  assert.match(await page.textContent('[data-risk-period]'), /Financial year to date/);
  const findings = await page.locator('[data-finding]').count();
  if (findings > 0) {
    // Each line behind a finding opens the page that shows it.
    const links = page.locator('[data-line-link]');
    if (await links.count() > 0) {
      const href = await links.first().getAttribute('href');
      assert.match(href, /^\/reports\/(ledger\/|gst\?)/);
    }
    await page.waitForFunction(() => {
      const canvas = document.querySelector('canvas[data-chart="risk-impact"]');
      return !canvas || (window.Chart && window.Chart.getChart(canvas));
    }, null, { timeout: 15000 });
  } else {
    assert.ok(await page.isVisible('[data-risk-clear]'), 'no finding: the report says the books are clear');
  }
  assert.deepEqual(errors, []);
});

test('the stock directory draws each item\'s sparkline and the inventory tabs switch', async () => {
  const { page, errors } = await signedInWithBooks();
  await page.goto(`${server.url}/inventory/directory`);
  const lines = page.locator('svg.spark polyline');
  const count = await lines.count();
  assert.ok(count > 0, 'the sample company has stock items');
  let drawn = 0;
  for (let i = 0; i < count; i += 1) {
    const points = (await lines.nth(i).getAttribute('points')).trim();
    if (!points) continue;
    const pairs = points.split(/\s+/).map((p) => p.split(',').map(Number));
    for (const [x, y] of pairs) {
      assert.ok(x >= 0 && x <= 72 && y >= 0 && y <= 18, `point ${x},${y} inside the 72×18 box`);
    }
    if (pairs.length >= 2) drawn += 1;
  }
  assert.ok(drawn > 0, 'at least one item has a line of two or more months');
  const box = await lines.first().evaluate((l) => l.closest('svg').getBoundingClientRect().width);
  assert.ok(box > 0, 'the sparkline takes room on the page');

  await page.goto(`${server.url}/inventory`);
  assert.ok(await page.isVisible('[data-tab-panel="overview"]'), 'the valuation shows first');
  assert.equal(await page.isVisible('[data-tab-panel="ageing"]'), false);
  await page.click('[data-tabs] [data-tab="ageing"]');
  assert.equal(new URL(page.url()).pathname, '/inventory', 'the tab switches without leaving the page');
  assert.ok(await page.isVisible('[data-tab-panel="ageing"]'), 'the ageing panel shows');
  assert.equal(await page.isVisible('[data-tab-panel="overview"]'), false);
  assert.equal(await page.getAttribute('[data-tabs] [data-tab="ageing"]', 'aria-current'), 'page');
  assert.deepEqual(errors, []);
});
