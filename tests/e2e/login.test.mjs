import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, signIn } from './harness.mjs';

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

test('signing in through the form lands on the first-run wizard, which polls the company count', async () => {
  const page = await browser.newPage();
  const countRequests = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/companies-count')) countRequests.push(r.url()); });
  await signIn(page, server.url);
  assert.equal(new URL(page.url()).pathname, '/onboarding');
  assert.match(await page.textContent('h1'), /Welcome to Tarvelo/);
  await page.waitForFunction(() => document.querySelector('[data-wizard-status]').textContent.includes('Waiting'));
  await page.waitForRequest((r) => r.url().endsWith('/api/companies-count'));
  assert.ok(countRequests.length >= 1);
  const cookies = await page.context().cookies();
  const session = cookies.find((c) => c.name === 'session_token');
  assert.ok(session && session.httpOnly && session.sameSite === 'Lax');
});

test('a wrong password keeps the user on the sign-in page with the message', async () => {
  const page = await browser.newPage();
  await signIn(page, server.url, 'admin', 'wrong-password');
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.textContent('.form-error'), 'Invalid username or password.');
  assert.equal(await page.inputValue('input[name=username]'), 'admin');
});
