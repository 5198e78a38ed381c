// Opens a report page in headless Chromium RUNS times and prints how long each took until the
// table was rendered (the page marks <body data-ready>), best of the runs last.
//
//   node bench/html_open.mjs REPORT.html [RUNS]
//
// Uses the puppeteer-core that tools/setup installs under tests/browser, and the chromium of
// VELMORA_CHROMIUM or PATH.
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import {findChromium, launchChromium} from '../tests/browser/chromium.mjs';

const require = createRequire(new URL('../tests/browser/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const [report, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 3);
const chromium = findChromium();
if (!chromium) {
  console.error('no chromium on PATH');
  process.exit(1);
}

const url = pathToFileURL(path.resolve(report)).href;
const times = [];
for (let i = 1; i <= runs; i++) {
  // A fresh browser each run, so no run reads the file from the previous one's cache.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-'));
  const browser = await launchChromium(puppeteer, chromium, profile);
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const start = process.hrtime.bigint();
    await page.goto(url, {waitUntil: 'domcontentloaded', timeout: 60000});
    await page.waitForSelector('body[data-ready="true"]', {timeout: 60000});
    // Drawn: the frame after the script built the table has been painted.
    const inPage = await page.evaluate(
        () => new Promise(
            (done) => requestAnimationFrame(() => setTimeout(() => done(performance.now())))));
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const rows = await page.$$eval('#rows tr.family', (t) => t.length);
    if (errors.length) throw new Error(errors.join('; '));
    console.log(
        `run ${i}: ${ms.toFixed(0)} ms to the drawn table (${rows} rows; ` +
        `${inPage.toFixed(0)} ms after navigation start by the page's clock)`);
    times.push(ms);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}
console.log(`open: best of ${runs} runs: ${Math.min(...times).toFixed(0)} ms`);
