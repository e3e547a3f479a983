import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, signIn } from './harness.mjs';

// A directory of 230 parties on a phone: one page of 100 rows, page links
// that keep the company and the search, and a search typed with a space.
let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  execFileSync('sqlite3', [server.dbPath, `
    INSERT INTO companies (name, is_active) VALUES ('Paged & Co', 1);
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 229)
    INSERT INTO ledger_masters (company_id, ledger_name, primary_group)
      SELECT 1, printf('Party %d', i), CASE WHEN i % 2 THEN 'Sundry Creditors' ELSE 'Sundry Debtors' END FROM n;`]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the party directory comes a page at a time on a phone, and the search keeps paging', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  await signIn(page, server.url);
  await page.goto(`${server.url}/party-directory?company_id=1`);
  const first = await page.locator('tr[data-party] .strong').allTextContents();
  assert.equal(first.length, 100);
  assert.match(await page.textContent('[data-pager-rows]'), /Rows 1.100 of 230/);
  assert.equal(await page.textContent('[data-card="debtors"] .value'), '115');

  await Promise.all([page.waitForNavigation(), page.click('[data-page-link="next"]')]);
  let url = new URL(page.url());
  assert.equal(url.searchParams.get('company_id'), '1');
  assert.equal(url.searchParams.get('page'), '2');
  const second = await page.locator('tr[data-party] .strong').allTextContents();
  assert.equal(second.length, 100);
  assert.ok(second.every((n) => !first.includes(n)), 'a party on both pages');

  // "Party 1" (a space the form sends as "+"): Party 1, 10 to 19 and 100 to 199.
  await page.fill('input[name=search]', 'Party 1');
  await Promise.all([page.waitForNavigation(), page.click('[data-party-search] button[type=submit]')]);
  assert.match(await page.textContent('[data-pager-rows]'), /of 111$/);
  assert.match(await page.textContent('[data-party-total]'), /All 111 matching parties/);
  await Promise.all([page.waitForNavigation(), page.click('[data-page-link="2"]')]);
  url = new URL(page.url());
  assert.equal(url.searchParams.get('search'), 'Party 1');
  assert.equal(url.searchParams.get('page'), '2');
  const names = await page.locator('tr[data-party] .strong').allTextContents();
  assert.equal(names.length, 11);
  assert.ok(names.every((n) => n.startsWith('Party 1')), names.join(', '));
  await context.close();
});
