// An accountant's working day in the browser: the chosen period follows every
// navigation link and the company picker, a sync ending never throws away a
// half-typed form, Print opens one dialog, report pages fit a 390-px phone,
// axe-core finds nothing serious on any page, and the demo company stays out
// of the administrator's books.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, signIn } from './harness.mjs';

const AXE = join(resolve(dirname(fileURLToPath(import.meta.url)), '..', '..'), 'node_modules', 'axe-core', 'axe.min.js');
const DEMO_COMPANY = 'Zarada Zirirov Co.';

let server;
let browser;
let demoId;
let year;  // the financial year the demo's books are in, as its first calendar year

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // The demo company seeded by a visitor, beside two of the firm's own clients.
  const visitor = await browser.newPage();
  await visitor.goto(`${server.url}/demo`);
  demoId = Number(new URL(visitor.url()).searchParams.get('company_id')) ||
    Number(await visitor.getAttribute('main', 'data-company-id'));
  year = Number((await visitor.inputValue('.period-form input[name=from_date]')).slice(0, 4));
  await visitor.close();
  execFileSync('sqlite3', [server.dbPath,
    "INSERT INTO companies (name, is_active) VALUES ('Alpha & Sons', 1), ('Beta Traders', 1);"]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(`${page.url()}: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`${page.url()}: ${m.text()}`); });
  return errors;
}

async function demoContext(options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await page.goto(`${server.url}/demo`);
  return { context, page };
}

async function adminContext(options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await signIn(page, server.url);
  return { context, page };
}

// The demo's report pages, each with the company.
function reportPages() {
  return ['/dashboard', '/reports/pl', '/reports/bs', '/reports/outstanding', '/reports/expenses', '/reports/cashbank',
    '/reports/ratios', '/reports/cma', '/reports/ledgers', '/reports/gst', '/risk-report', '/inventory',
    '/inventory/directory', '/party-directory', '/clients', '/ask']
    .map((path) => `${path}${path === '/clients' ? '' : `?company_id=${demoId}`}`);
}

test('the chosen period and comparison follow every navigation link and the company picker', async () => {
  const { context, page } = await demoContext();
  const errors = watchErrors(page);
  const period = {
    from_date: `${year}-07-01`, to_date: `${year}-09-30`,
    cmp_from_date: `${year}-04-01`, cmp_to_date: `${year}-06-30`,
  };
  const query = new URLSearchParams(period).toString();
  await page.goto(`${server.url}/dashboard?company_id=${demoId}&${query}`);
  const links = await page.$$eval('nav[data-nav] a', (list) => list.map((a) => a.textContent.trim())
    .filter((text) => !['Clients', 'Admin'].includes(text)));
  assert.ok(links.length >= 14, `navigation links: ${links}`);
  for (const name of links) {
    await page.goto(`${server.url}/dashboard?company_id=${demoId}&${query}`);
    await Promise.all([page.waitForNavigation(), page.click(`nav[data-nav] a:text-is("${name}")`)]);
    const params = new URL(page.url()).searchParams;
    for (const [key, value] of Object.entries(period)) assert.equal(params.get(key), value, `${name}: ${key}`);
    // A page with a period form shows the period; a year-end page says so and offers none.
    const form = await page.$('.period-form');
    if (form) {
      assert.equal(await page.inputValue('.period-form input[name=from_date]'), period.from_date, name);
      assert.equal(await page.inputValue('.period-form input[name=to_date]'), period.to_date, name);
    }
    if (['CMA', 'Ledgers'].includes(name)) {
      assert.equal(form, null, `${name} offers no period form`);
      assert.match(await page.textContent('[data-year-end]'), /Year-end/);
    }
  }
  await context.close();

  // The picker: another company, the same period.
  const admin = await adminContext();
  const ids = await admin.page.$$eval('select[name=company_id] option', (list) => list.map((o) => o.value));
  assert.equal(ids.length, 2);
  await admin.page.goto(`${server.url}/reports/pl?company_id=${ids[0]}&${query}`);
  await Promise.all([admin.page.waitForNavigation(), admin.page.selectOption('select[name=company_id]', ids[1])]);
  const after = new URL(admin.page.url());
  assert.equal(after.pathname, '/reports/pl');
  assert.equal(after.searchParams.get('company_id'), ids[1]);
  for (const [key, value] of Object.entries(period)) assert.equal(after.searchParams.get(key), value, `picker: ${key}`);
  await admin.context.close();
  assert.deepEqual(errors, []);
});

test('the demo company is not among the administrator\'s companies, clients or downloads', async () => {
  const { context, page } = await adminContext();
  const options = await page.$$eval('select[name=company_id] option', (list) => list.map((o) => o.textContent));
  assert.deepEqual(options, ['Alpha & Sons', 'Beta Traders']);
  await page.goto(`${server.url}/clients`);
  const clients = await page.textContent('main');
  assert.ok(clients.includes('Alpha & Sons'));
  assert.ok(!clients.includes(DEMO_COMPANY), 'the clients page leaves the demo out');
  // Asked for by its id, the demo company is not shown either: the administrator's first company is.
  await page.goto(`${server.url}/reports/pl?company_id=${demoId}`);
  assert.ok(!(await page.textContent('h1')).includes(DEMO_COMPANY));
  const download = await page.request.get(`${server.url}/api/export/pl?company_id=${demoId}&format=csv`);
  assert.ok(!(await download.text()).includes(DEMO_COMPANY), 'the export is not of the demo company');
  await context.close();
  // The visitor in the demo still sees it.
  const demo = await demoContext();
  assert.deepEqual(await demo.page.$$eval('select[name=company_id] option', (list) => list.map((o) => o.textContent)),
    [DEMO_COMPANY]);
  await demo.context.close();
});

test('a half-typed form survives a sync ending, and Sync shows progress at once', async () => {
  const { context, page } = await adminContext();
  const errors = watchErrors(page);
  // The status the page polls: a sync running, then over.
  let polls = 0;
  await page.route('**/api/sync/status', (route) => {
    polls += 1;
    const running = polls === 1;
    route.fulfill({ contentType: 'application/json',
      body: JSON.stringify({ running, progress_text: running ? 'Fetching ledgers of Alpha & Sons' : '' }) });
  });
  await page.goto(`${server.url}/admin/users`);
  await page.evaluate(() => { window.notReloaded = true; });
  const form = 'form[action="/admin/users/create"]';
  await page.fill(`${form} input[name=username]`, 'meera');
  await page.fill(`${form} input[name=display_name]`, 'Meera Shah');
  await page.click('.feedback summary');
  await page.fill('.feedback textarea[name=description]', 'The GST page needs a June column');
  const bar = page.locator('[data-refresh-bar]');
  await bar.waitFor({ timeout: 10000 });
  assert.match(await bar.textContent(), /New figures — reload/);
  assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page was not reloaded');
  assert.equal(await page.inputValue(`${form} input[name=username]`), 'meera');
  assert.equal(await page.inputValue(`${form} input[name=display_name]`), 'Meera Shah');
  assert.equal(await page.inputValue('.feedback textarea[name=description]'), 'The GST page needs a June column');

  // Pressing Sync: the progress line shows before the sync answers, the typed text stays.
  await page.unroute('**/api/sync/status');
  await page.evaluate(() => document.querySelector('[data-refresh-bar]').remove());
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/sync', async (route) => {
    await held;
    await route.fulfill({ status: 303, headers: { Location: '/dashboard' }, body: '' });
  });
  await page.click('nav .nav-sync button');
  await page.locator('[data-sync-progress]').waitFor({ state: 'visible', timeout: 1000 });
  assert.match(await page.textContent('[data-sync-progress] .label'), /Sync/);
  // The page asks for the status meanwhile; nothing is offered before the sync answers.
  await page.waitForTimeout(2500);
  assert.equal(await bar.count(), 0);
  assert.ok(await page.isVisible('[data-sync-progress]'));
  release();
  await bar.waitFor({ timeout: 10000 });
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  assert.equal(await page.inputValue(`${form} input[name=username]`), 'meera');
  assert.equal(await page.inputValue('.feedback textarea[name=description]'), 'The GST page needs a June column');
  assert.deepEqual(errors, []);
  await context.close();
});

test('every Print button opens the print dialog once', async () => {
  const { context, page } = await demoContext();
  await context.addInitScript(() => {
    window.printCalls = 0;
    window.print = () => { window.printCalls += 1; };
  });
  let pagesWithPrint = 0;
  for (const path of reportPages()) {
    await page.goto(`${server.url}${path}`);
    const button = await page.$('button[data-print], button[data-ask-print]');
    if (!button) continue;
    pagesWithPrint += 1;
    await button.click();
    assert.equal(await page.evaluate(() => window.printCalls), 1, path);
  }
  assert.ok(pagesWithPrint >= 10, `pages with a Print button: ${pagesWithPrint}`);
  await context.close();
});

test('printed, a report carries its period and comparison under the title', async () => {
  const { context, page } = await demoContext();
  await page.goto(`${server.url}/reports/pl?company_id=${demoId}&from_date=${year}-04-01&to_date=${year}-06-30`);
  await page.emulateMedia({ media: 'print' });
  const line = page.locator('.print-period');
  assert.ok(await line.isVisible());
  assert.match(await line.textContent(), new RegExp(`1 Apr - 30 Jun ${year} · compared with 1 Apr - 30 Jun ${year - 1}`));
  // Its column headings name the months.
  assert.match(await page.textContent('table[data-table="trading"] thead'), new RegExp(`Apr–Jun ${year}`));
  // An A4 page less its margins is about 700 CSS pixels wide: nothing is wider.
  await page.setViewportSize({ width: 700, height: 1000 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 700));
  await context.close();
});

test('on a 390-px phone no report page is wider than the screen outside its table boxes', async () => {
  const { context, page } = await demoContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  for (const path of reportPages()) {
    await page.goto(`${server.url}${path}`);
    const report = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const tooWide = [];
      for (const element of document.querySelectorAll('main *, header *, footer *, .feedback')) {
        if (element.closest('.table-wrap') && !element.classList.contains('table-wrap')) continue;
        const box = element.getBoundingClientRect();
        if (box.width > 0 && (box.right > width + 0.5 || box.left < -0.5)) {
          tooWide.push(`${element.tagName.toLowerCase()}.${element.className} ${Math.round(box.left)}-${Math.round(box.right)}`);
        }
      }
      const feedback = document.querySelector('.feedback');
      return {
        scroll: document.documentElement.scrollWidth,
        width,
        tooWide: tooWide.slice(0, 5),
        feedbackFloats: feedback ? getComputedStyle(feedback).position === 'fixed' : false,
      };
    });
    assert.deepEqual(report.tooWide, [], path);
    assert.ok(report.scroll <= report.width, `${path}: page is ${report.scroll} px wide`);
    assert.equal(report.feedbackFloats, false, `${path}: the Feedback button floats over the figures`);
  }
  await context.close();
});

test('on a phone the statements keep their current column in view while the comparison scrolls', async () => {
  const { context, page } = await demoContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  let scrolled = 0;
  for (const path of ['/reports/pl', '/reports/bs', '/reports/ratios']) {
    await page.goto(`${server.url}${path}?company_id=${demoId}`);
    const boxes = await page.evaluate(() => [...document.querySelectorAll('.pin-current')].map((wrap) => {
      const current = () => wrap.querySelector('tr > :nth-child(2)').getBoundingClientRect();
      const last = () => wrap.querySelector('tr > :last-child').getBoundingClientRect();
      const before = { current: current().left, last: last().left };
      wrap.scrollLeft = wrap.scrollWidth;
      const box = wrap.getBoundingClientRect();
      return { moved: wrap.scrollLeft, before, current: current(), last: last().left, box: { left: box.left, right: box.right } };
    }));
    assert.ok(boxes.length > 0, `${path}: no statement table`);
    for (const b of boxes) {
      if (b.moved === 0) continue;
      scrolled += 1;
      assert.ok(b.last < b.before.last, `${path}: the comparison did not scroll`);
      assert.ok(Math.abs(b.current.left - b.before.current) <= 1, `${path}: the current column moved`);
      assert.ok(b.current.left >= b.box.left - 1 && b.current.right <= b.box.right + 1, `${path}: current column out of view`);
    }
  }
  assert.ok(scrolled > 0, 'no statement table was wide enough to scroll at 390 px');
  await context.close();
});

test('printed on A4, the dashboard\'s charts fit the page', async () => {
  const { context, page } = await demoContext();
  await page.goto(`${server.url}/dashboard?company_id=${demoId}`);
  await page.waitForSelector('canvas');
  await page.emulateMedia({ media: 'print' });
  // An A4 page less its margins is about 700 CSS pixels wide.
  await page.setViewportSize({ width: 700, height: 1000 });
  await page.waitForTimeout(300);
  const charts = await page.evaluate(() => [...document.querySelectorAll('canvas')].map((canvas) => {
    const box = canvas.getBoundingClientRect();
    return { right: box.right, width: box.width, parent: canvas.parentElement.getBoundingClientRect().width };
  }));
  assert.ok(charts.length >= 2, `charts: ${charts.length}`);
  for (const chart of charts) {
    assert.ok(chart.width > 0 && chart.right <= 700.5, `a chart reaches ${chart.right} px`);
    assert.ok(chart.width <= chart.parent + 0.5, `a chart of ${chart.width} px in a box of ${chart.parent} px`);
  }
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 700));
  await context.close();
});

test('axe-core finds no serious or critical violation on any page', async () => {
  const demo = await demoContext({ bypassCSP: true });
  const admin = await adminContext({ bypassCSP: true });
  const anonymous = await browser.newContext({ bypassCSP: true });
  const visits = [
    ...reportPages().map((path) => [demo.page, path]),
    [demo.page, `/reports/ledger/Cash?company_id=${demoId}`],
    [demo.page, `/reports/group?company_id=${demoId}&group=Sundry%20Debtors`],
    ...['/admin/users', '/admin/firm-settings', '/admin/tally-settings', '/admin/releases', '/onboarding']
      .map((path) => [admin.page, path]),
    [await anonymous.newPage(), '/login'],
  ];
  const found = [];
  for (const [page, path] of visits) {
    const answer = await page.goto(`${server.url}${path}`);
    assert.equal(answer.status(), 200, path);
    await page.addScriptTag({ path: AXE });
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
    });
    if (violations.length) found.push(`${path}\n  ${violations.join('\n  ')}`);
  }
  assert.deepEqual(found, []);
  // The first thing a keyboard reaches is the way past the navigation.
  const page = demo.page;
  await page.goto(`${server.url}/dashboard?company_id=${demoId}`);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to content');
  const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(ring, 'none');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'content');
  await demo.context.close();
  await admin.context.close();
  await anonymous.close();
});
