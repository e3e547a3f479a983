// The GST health scan in a real browser: a demo visitor cannot set the demo
// company's GSTIN; an administrator saves it through the form for a company
// synced from the Tally simulator, runs a scan of a chosen financial year from
// its button without leaving the page, and reads the score and the findings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startSimulator, launchBrowser, signIn } from './harness.mjs';

let sim;
let server;
let browser;

before(async () => {
  sim = await startSimulator(['--sample']);
  server = await startServer({ TARVELO_TALLY_PORTS: `${sim.port}-${sim.port}`, TARVELO_SYNC_PAUSES: '0' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await sim?.stop();
});

test('enter the GSTIN, run a scan, see the score and the findings', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  await page.goto(`${server.url}/demo`);
  await Promise.all([page.waitForNavigation(), page.click('nav a:has-text("GST")')]);
  assert.equal(new URL(page.url()).pathname, '/reports/gst');
  await Promise.all([page.waitForNavigation(), page.click('.gst-tabs a:has-text("Health scan")')]);
  assert.ok(await page.isVisible('[data-empty-state="no-scan"]'), 'no scan yet');
  assert.ok(await page.isVisible('[data-no-gstin]'), 'says why the state checks are off');
  assert.equal(await page.$('[data-gstin-form]'), null, 'a demo visitor gets no GSTIN form');
  assert.ok(await page.isVisible('[data-gstin-admin-only]'));

  // The administrator's own client, synced from Tally at start (the demo
  // company stays out of an administrator's books).
  const admin = await browser.newContext();
  const adminPage = await admin.newPage();
  adminPage.on('pageerror', (e) => errors.push(e.message));
  await signIn(adminPage, server.url);
  await adminPage.waitForFunction(async () => {
    const status = await (await fetch('/api/sync/status')).json();
    return Boolean(status.last_sync_at) && !status.running;
  }, null, { timeout: 120000, polling: 250 });
  await adminPage.goto(`${server.url}/reports/gst-health`);
  await runScan(adminPage, errors);
  await admin.close();
  await page.close();
});

async function runScan(page, errors) {
  await page.fill('input[name=gstin]', ' 27abcde1234f1z5 ');
  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Save GSTIN")')]);
  assert.equal(await page.inputValue('input[name=gstin]'), '27ABCDE1234F1Z5');
  assert.equal(await page.isVisible('[data-no-gstin]'), false);

  const url = page.url();
  const years = await page.$$eval('[data-scan-year] option', (options) => options.map((o) => o.value));
  assert.ok(years.length >= 1 && /^FY \d{4}-\d{2}$/.test(years[0]), JSON.stringify(years));
  await page.selectOption('[data-scan-year]', years[years.length - 1]);
  await page.click('button:has-text("Scan the financial year")');
  await page.waitForSelector('[data-score-value]', { timeout: 30000 });
  assert.equal(page.url(), url, 'the scan ran without leaving the page');
  await page.waitForFunction(() => {
    const canvas = document.querySelector('canvas[data-chart="gst-score"]');
    return canvas && window.Chart && window.Chart.getChart(canvas);
  }, null, { timeout: 15000 });

  const score = Number(await page.textContent('[data-score-value]'));
  assert.ok(score >= 0 && score <= 100, `score ${score}`);
  assert.match(await page.textContent('[data-score-label]'), /Good|Needs Attention|At Risk|Critical/);
  const findings = await page.$$eval('.finding', (items) => items.map((li) => ({
    code: li.dataset.code,
    title: li.querySelector('.finding-title').textContent.trim(),
    fix: li.querySelector('.finding-fix').textContent.trim(),
  })));
  assert.ok(findings.length > 0, 'the sample books have findings');
  for (const f of findings) {
    assert.ok(f.title.length > 0 && f.fix.startsWith('Fix:'), JSON.stringify(f));
  }
  const when = await page.textContent('[data-scan-when]');
  assert.ok(when.includes(`Full financial year ${years[years.length - 1]}`), when);
  assert.match(await page.textContent('[data-scan-status]'), /Scan finished/);
  assert.deepEqual(errors, []);
}
