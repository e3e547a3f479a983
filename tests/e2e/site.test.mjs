// The public landing page on a phone with JavaScript off, and the Feedback
// button of the page frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, signIn, freePort } from './harness.mjs';

let server;
let browser;

before(async () => {
  // Forwards of feedback go to a port where nothing listens.
  server = await startServer({ CLOUD_SERVICE_URL: `http://127.0.0.1:${await freePort()}` });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function fitsWidth(page, width) {
  for (const selector of ['body', '.site-main', '.signup', '#f-email', '#f-pay', '.consent', 'button.primary', '.store']) {
    const box = await page.locator(selector).first().boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= width + 0.5, `${selector} fits ${width} px: ${JSON.stringify(box)}`);
  }
}

test('a refused, then a good signup on a 375-px phone without JavaScript', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 375, height: 740 } });
  const page = await context.newPage();
  await page.goto(`${server.url}/landing`);
  await fitsWidth(page, 375);
  // A name of blanks passes the browser's checks and is refused by the server.
  await page.getByLabel('Full name').fill('   ');
  await page.getByLabel('Email').fill('asha@example.in');
  await page.getByLabel('Mobile number').fill('9876543210');
  await page.getByLabel('Firm or company name').fill('Rao & Co');
  await page.getByLabel('How many client companies').selectOption('11-50');
  await page.getByLabel('Would you pay').selectOption('No, too expensive');
  await page.getByLabel('I agree').check();
  const [refused] = await Promise.all([
    page.waitForNavigation(),
    page.getByRole('button', { name: 'Join the waitlist' }).click(),
  ]);
  assert.equal(refused.status(), 400);
  const alert = page.getByRole('alert');
  assert.match(await alert.textContent(), /Full name is required/);
  assert.doesNotMatch(await alert.textContent(), /Valid email/);
  assert.equal(await page.getByLabel('Email').inputValue(), 'asha@example.in');
  assert.equal(await page.getByLabel('Would you pay').inputValue(), 'No, too expensive');
  assert.ok(await page.getByLabel('I agree').isChecked());
  await fitsWidth(page, 375);

  await page.getByLabel('Full name').fill('Asha Rao');
  const [good] = await Promise.all([
    page.waitForNavigation(),
    page.getByRole('button', { name: 'Join the waitlist' }).click(),
  ]);
  assert.equal(good.status(), 200);
  assert.match(await page.getByRole('status').textContent(), /you are on the list/);
  assert.match(server.output(), /\[WAITLIST\] #1 New signup: Asha Rao \(asha@example\.in\) - Rao & Co/);
  await context.close();
});

test('the Feedback button sends a ticket and shows its number', async () => {
  const page = await browser.newPage();
  await signIn(page, server.url);
  await page.getByText('Feedback', { exact: true }).click();
  await page.getByLabel('Kind').selectOption('bug');
  await page.getByLabel('Tell us more').fill('The <b>totals</b> look wrong');
  await page.getByRole('button', { name: 'Send feedback' }).click();
  const result = page.locator('[data-feedback-result]');
  await result.filter({ hasText: 'Thank you!' }).waitFor();
  assert.match(await result.textContent(), /^Thank you! Your ticket ID is TR-\d{4}\.$/);
  assert.match(server.output(), /\[FEEDBACK\] TR-\d{4} New bug from admin: The <b>totals<\/b> look wrong/);
  await page.close();
});
