// The query bar with the keyboard only, on the demo company: "/" focuses it,
// Enter asks, a candidate is picked with Tab and Enter, a redirect keeps the
// company, and a ledger name with markup shows as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser } from './harness.mjs';

let server;
let browser;
let companyId;

function sql(statement) {
  return execFileSync('/usr/bin/sqlite3', [server.dbPath, statement], { encoding: 'utf8' }).trim();
}

before(async () => {
  server = await startServer({ DISABLE_AUTO_SYNC: '1' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function ask(page, question) {
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-query-input')), true);
  await page.keyboard.type(question);
  await page.keyboard.press('Enter');
}

async function answerText(page) {
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-query-text]');
    return t && t.textContent && t.textContent !== 'Looking…';
  });
  return page.textContent('[data-query-text]');
}

test('asking from the dashboard with the keyboard only', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}/demo`);
  companyId = await page.getAttribute('main', 'data-company-id');
  assert.ok(companyId);
  sql(`INSERT INTO ledgers (company_id, name, primary_group, closing_balance) VALUES
       (${companyId}, 'Ramesh <b>x</b>', 'Sundry Debtors', -1500),
       (${companyId}, 'Ramesh Traders', 'Sundry Debtors', -2500)`);

  await ask(page, 'top debtors');
  const top = await answerText(page);
  assert.match(top, /^Top debtors:\n {2}• /);
  assert.ok(top.split('\n').length >= 3, 'the answer keeps its line breaks');
  const full = await page.getAttribute('[data-query-actions] a', 'href');
  assert.equal(full, `/ask?q=top_debtors&company_id=${companyId}`);

  // Escape closes the answer.
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('[data-query-answer]'), true);

  // Two ledgers begin with the name: pick the second candidate by keyboard.
  await page.keyboard.press('Escape');
  await ask(page, 'ramesh');
  const choice = await answerText(page);
  assert.match(choice, /2 matches found/);
  assert.ok(choice.includes('Ramesh <b>x</b>'), 'markup in a name is shown as text');
  assert.equal(await page.locator('[data-query-answer] b').count(), 0);
  const focused = await page.evaluate(() => document.activeElement?.textContent);
  assert.ok(focused.startsWith('Ramesh <b>x</b>'), 'the first candidate has the focus');
  await page.keyboard.press('Tab');
  await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  const ledger = new URL(page.url());
  assert.equal(ledger.pathname, '/reports/ledger/Ramesh%2520Traders');
  assert.equal(ledger.searchParams.get('company_id'), companyId);
  assert.match(await page.textContent('h1'), /Ramesh Traders/);

  // A report name opens its page for the same company.
  await Promise.all([page.waitForNavigation(), ask(page, 'balance sheet')]);
  const sheet = new URL(page.url());
  assert.equal(sheet.pathname, '/reports/bs');
  assert.equal(sheet.searchParams.get('company_id'), companyId);

  assert.deepEqual(errors, []);
});

test('the ask page lists the questions and answers one', async () => {
  const page = await browser.newPage();
  await page.goto(`${server.url}/demo`);
  await Promise.all([page.waitForNavigation(), page.click('nav a:has-text("Ask")')]);
  assert.equal(await page.locator('[data-preset]').count(), 25);
  await Promise.all([page.waitForNavigation(), page.click('[data-preset="top_debtors"]')]);
  assert.equal(await page.textContent('[data-ask-title]'), 'Top 20 debtors (who owes you)');
  assert.ok((await page.locator('[data-ask-table] tbody tr').count()) > 0);
  assert.ok(await page.textContent('[data-ask-table]').then((t) => t.includes('Ramesh <b>x</b>')));
  await page.waitForFunction(() => {
    const c = document.querySelector('canvas[data-chart="trends"]');
    return c && window.Chart && window.Chart.getChart(c);
  }, null, { timeout: 15000 });
});
