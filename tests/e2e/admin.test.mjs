import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, signIn } from './harness.mjs';

// A 1 x 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // Two companies as a sync would have stored them.
  execFileSync('sqlite3', [server.dbPath,
    "INSERT INTO companies (name, is_active) VALUES ('Alpha & Sons', 1), ('Beta Traders', 1);"]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('an administrator creates a client and saves the letterhead; the client sees one company and prints it', async () => {
  const admin = await browser.newContext();
  const page = await admin.newPage();
  await signIn(page, server.url);
  await page.click('nav a[href="/admin/users"]');
  await page.fill('input[name=username]', 'meera');
  await page.fill('input[name=display_name]', 'Meera <Client>');
  await page.fill('form[action="/admin/users/create"] input[name=password]', 'secret12');
  await page.check('form[action="/admin/users/create"] label:has-text("Alpha & Sons") input');
  await Promise.all([page.waitForNavigation(), page.click('form[action="/admin/users/create"] button[type=submit]')]);
  assert.equal(await page.textContent('.notice.ok'), 'User created successfully');
  assert.ok((await page.textContent('#users-table')).includes('Meera <Client>'));

  await page.click('nav.subnav a[href="/admin/firm-settings"]');
  await page.fill('input[name=firm_name]', 'Mehta & Co');
  await page.fill('input[name=registration_number]', 'FRN 123456W');
  await page.setInputFiles('input[name=logo_file]', { name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await Promise.all([page.waitForNavigation(), page.click('form[action="/admin/firm-settings"] button[type=submit]')]);
  assert.match(await page.textContent('.notice.ok'), /Firm branding saved/);
  assert.ok(await page.$eval('.logo-preview img', (img) => img.complete && img.naturalWidth === 1));
  await admin.close();

  const client = await browser.newContext();
  const clientPage = await client.newPage();
  await signIn(clientPage, server.url, 'meera', 'secret12');
  assert.equal(new URL(clientPage.url()).pathname, '/dashboard');
  const options = await clientPage.$$eval('select[name=company_id] option', (list) => list.map((o) => o.textContent));
  assert.deepEqual(options, ['Alpha & Sons']);
  assert.equal(await clientPage.$('nav a[href="/admin/users"]'), null);
  assert.equal(await clientPage.isVisible('.letterhead'), false);
  await clientPage.emulateMedia({ media: 'print' });
  assert.equal(await clientPage.isVisible('.letterhead'), true);
  assert.equal(await clientPage.textContent('.letterhead-firm'), 'Mehta & Co');
  assert.ok((await clientPage.textContent('.letterhead')).includes('Registration No. FRN 123456W'));
  await clientPage.waitForFunction(() => {
    const img = document.querySelector('.letterhead-logo');
    return img && img.complete && img.naturalWidth === 1;
  });
  const adminPage = await clientPage.goto(`${server.url}/admin/users`);
  assert.equal(adminPage.status(), 403);
  await client.close();
});
