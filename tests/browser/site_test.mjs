// The pages in a real browser: Debian's chromium, driven by playwright-core
// (npm install playwright-core into the folder BRENLOW_NODE_MODULES names).
// Usage: node site_test.mjs BRENLOW-PROGRAM SCRATCH-FOLDER; the workbook is
// opened with openpyxl under BRENLOW_PYTHON (Debian's python3 by default).
// Exits 77 (skipped) when chromium or playwright-core is not there.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import assert from 'node:assert/strict';

const [program, scratch] = process.argv.slice(2);
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync);
const modules = process.env.BRENLOW_NODE_MODULES || '';
let playwright;
try {
  playwright = createRequire(path.join(modules, 'x.js'))('playwright-core');
} catch {
  playwright = null;
}
if (!chromium || !playwright) {
  console.log('skipped: needs chromium and playwright-core (BRENLOW_NODE_MODULES)');
  process.exit(77);
}

rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
execFileSync(program, ['demo', '--dir', scratch], { stdio: 'ignore' });
const port = 21000 + (process.pid % 20000);
const base = `http://127.0.0.1:${port}`;
const server = spawn(program, ['serve', '--connection', path.join(scratch, 'demo.db'), '--listen', `127.0.0.1:${port}`],
                     { stdio: ['ignore', 'ignore', 'inherit'] });
const stop = () => server.kill('SIGTERM');
process.on('exit', stop);

async function ready() {
  for (let i = 0; i < 100; ++i) {
    try {
      if ((await fetch(`${base}/style.css`)).ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the server did not start');
}

const asRoot = process.getuid && process.getuid() === 0;
await ready();
const browser = await playwright.chromium.launch({ executablePath: chromium, args: asRoot ? ['--no-sandbox'] : [] });
try {
  const page = await browser.newPage({ acceptDownloads: true });

  // Job list and search.
  await page.goto(base + '/');
  assert.equal(await page.locator('main tbody tr').count(), 1);
  await page.fill('main input[name=q]', 'ardent');
  await page.click('main button[type=submit]');
  await page.waitForURL(/q=ardent/);
  assert.equal(await page.locator('main tbody tr').count(), 1);
  await page.fill('main input[name=q]', 'no such thing');
  await page.click('main button[type=submit]');
  await page.waitForURL(/q=no/);
  assert.match(await page.textContent('main'), /No job matches/);

  // Keyboard: the first stops are the home link and the search box.
  await page.goto(base + '/');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'home');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  await page.keyboard.type('1001');
  await page.keyboard.press('Enter');
  await page.waitForURL(/q=1001/);
  assert.equal(await page.locator('main tbody tr').count(), 1);

  // The job page: one row per parameter, those that signal highlighted.
  await page.click('a[href="/jobs/1001"]');
  await page.waitForURL(/\/jobs\/1001$/);
  assert.equal(await page.locator('main tbody tr').count(), 5);
  assert.equal(await page.locator('tr.alert a', { hasText: 'ID74' }).count(), 1);

  // The parameter page: a point per sample on each chart, signals marked and listed.
  await page.click('a:has-text("ID74")');
  await page.waitForURL(/parameters\/ID74/);
  const samples = await page.locator('section:last-of-type tbody tr').count();
  assert.ok(samples > 0);
  assert.equal(await page.locator('svg').nth(0).locator('circle.point').count(), samples);
  assert.equal(await page.locator('svg').nth(1).locator('circle.point').count(), samples);
  const marked = await page.locator('circle.signal').count();
  assert.ok(marked > 0);
  assert.ok(await page.locator('ul.signals li').count() >= marked);
  await page.screenshot({ path: path.join(scratch, 'parameter.png'), fullPage: true });

  // The rules switched off: nothing marked.
  await page.selectOption('select[name=rules]', 'none');
  await page.click('main form button[type=submit]');
  await page.waitForURL(/rules=none/);
  assert.equal(await page.locator('circle.signal').count(), 0);

  // A workbook downloaded and opened.
  await page.goto(base + '/jobs/1001');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=Control chart workbook')]);
  assert.equal(download.suggestedFilename(), 'job1001-control-chart.xlsx');
  const saved = path.join(scratch, 'download.xlsx');
  await download.saveAs(saved);
  const sheets = execFileSync(process.env.BRENLOW_PYTHON || '/usr/bin/python3', ['-c', 'import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)', saved]).toString();
  assert.match(sheets, /Inside diameter/);

  // An unknown job.
  const missing = await page.goto(base + '/jobs/4242');
  assert.equal(missing.status(), 404);
  assert.equal(await page.locator('main input[type=search]').count(), 1);
  console.log('browser: all checks passed');
} finally {
  await browser.close();
  stop();
}
