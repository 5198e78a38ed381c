// Drives report pages in headless Chromium and checks them through the live DOM.
//
//   node report_test.mjs OUT_DIR REPORT.html[=ALPHABET]...
//
// Each page's screenshot goes to OUT_DIR/<page name>.png; ALPHABET, when given, is the
// alphabet the document must declare. Chromium comes from VELMORA_CHROMIUM or PATH (chromium,
// chromium-browser); status 77 (skip) when there is none. The expected figures are computed
// here from the data embedded in each file, not taken from the page's own code.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import {findChromium, launchChromium} from './chromium.mjs';

const SKIP = 77;
const [outDir, ...reports] = process.argv.slice(2);
if (!outDir || !reports.length) {
  console.error('usage: node report_test.mjs OUT_DIR REPORT.html[=ALPHABET]...');
  process.exit(2);
}

const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no chromium on PATH (tools/setup browser installs it)');
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  console.error(
      'puppeteer-core is not installed in tests/browser (run tools/setup browser): ' + e.message);
  process.exit(1);
}

let passed = 0, failed = 0;
function record(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log('ok - ' + name);
  } else {
    failed++;
    console.log('FAIL - ' + name + (detail ? ': ' + detail : ''));
  }
}
const near = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function readDocument(file) {
  const html = fs.readFileSync(file, 'utf8');
  const m = html.match(/<script type="application\/json" id="velmora-data">([\s\S]*?)<\/script>/);
  if (!m) throw new Error('no velmora-data element in ' + file);
  return JSON.parse(m[1]);
}

async function checkPage(browser, file, alphabet) {
  const name = path.basename(file, '.html');
  const check = (what, ok, detail) => record(name + ': ' + what, ok, detail);

  // ---- expectations from the embedded document ----
  const data = readDocument(file);
  const byRank = new Map(data.patterns.map((p) => [p.rank, p]));
  const families = data.families.filter((f) => byRank.has(f.best));
  const letters = data.alphabet === 'dna' ? 4 : 20;
  if (alphabet)
    check(`document declares alphabet ${alphabet}`, data.alphabet === alphabet, data.alphabet);

  // Corrected information content, computed with natural logarithms as a cross-check.
  function expectedColumn(p, i) {
    const counts = {};
    for (const s of p.sites) counts[s.text[i]] = (counts[s.text[i]] || 0) + 1;
    const n = p.sites.length;
    let hNats = 0;
    for (const k of Object.values(counts)) hNats -= (k / n) * Math.log(k / n);
    const ic = (Math.log(letters) - hNats) / Math.log(2) - (letters - 1) / (2 * n * Math.log(2));
    const heights = {};
    for (const [c, k] of Object.entries(counts)) heights[c] = (k / n) * Math.max(0, ic);
    return {n, ic, heights};
  }
  function familyMatches(f, query) {
    const q = query.toLowerCase();
    return f.members.filter((r) => byRank.has(r)).some((r) => {
      const p = byRank.get(r);
      return [p.pattern, p.prosite, p.regex].some((t) => t.toLowerCase().includes(q)) ||
          p.sites.some((s) => data.sequences[s.seq].id.toLowerCase().includes(q));
    });
  }

  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 900});
  const url = pathToFileURL(path.resolve(file)).href;
  const requests = [], consoleErrors = [];
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    requests.push(r.url());
    if (r.url() === url)
      r.continue();
    else
      r.abort();
  });
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await page.goto(url, {waitUntil: 'load'});
  await page.waitForSelector('body[data-ready="true"]', {timeout: 10000});

  const rowFamilies = () =>
      page.$$eval('#rows tr.family', (t) => t.map((r) => Number(r.dataset.family)));
  const rowRanks = () =>
      page.$$eval('#rows tr.family', (t) => t.map((r) => Number(r.dataset.rank)));
  const bestFirst = families.map((f) => f.family);

  // One row per family, best first.
  const shown = await rowFamilies();
  check(
      'one row per family shown',
      shown.length === families.length && shown.length === data.summary.shownFamilies,
      shown.length + ' rows');
  check('best families first', same(shown, bestFirst), JSON.stringify(shown));
  const summary = await page.$eval('#summary-list', (e) => e.textContent);
  check(
      'summary states version and families left out',
      summary.includes(data.program.version) &&
          summary.includes(
              data.summary.shownFamilies +
              (data.summary.shownFamilies === 1 ? ' family; ' : ' families; ') +
              data.summary.omittedFamilies + ' left out'),
      summary);

  // Sorting by clicking a header: numbers, text and E-values (by logarithm), both directions.
  const sortCases = [
    ['support', (p) => p.support], ['pattern', (p) => p.pattern], ['evalue', (p) => p.log10Evalue],
    ['extent', (p) => p.extent]
  ];
  for (const [key, get] of sortCases) {
    for (const dir of ['ascending', 'descending']) {
      await page.click(`#head th[data-key="${key}"]`);
      const vals = (await rowRanks()).map((r) => get(byRank.get(r)));
      const sorted = vals.every(
          (v, i) => i === 0 || (dir === 'ascending' ? vals[i - 1] <= v : vals[i - 1] >= v));
      const aria =
          await page.$eval(`#head th[data-key="${key}"]`, (t) => t.getAttribute('aria-sort'));
      check(
          `click on ${key} sorts ${dir}`, sorted && aria === dir && vals.length === families.length,
          JSON.stringify(vals));
    }
  }
  await page.click('#head th[data-key="rank"]');
  check('sorting by rank gives the best-first order again', same(await rowFamilies(), bestFirst));

  // Opening each row: a logo of one column per extent position, with the expected numbers.
  for (const f of families.slice(0, 40)) {
    const p = byRank.get(f.best);
    await page.click(`#rows tr.family[data-family="${f.family}"]`);
    const det = `#rows tr.detail[data-family="${f.family}"]`;
    await page.waitForSelector(det + ' svg.logo');
    const cols = await page.$$eval(
        det + ' svg.logo .logo-col', (gs) => gs.map((g) => ({
                                                      element: g.dataset.element,
                                                      n: Number(g.dataset.n),
                                                      ic: Number(g.dataset.ic),
                                                      heights: JSON.parse(g.dataset.heights)
                                                    })));
    check(
        `family ${f.family}: logo has one column per extent position (${p.extent})`,
        cols.length === p.extent, cols.length + ' columns');
    const bad = [];
    cols.forEach((c, i) => {
      const want = expectedColumn(p, i);
      const keys = Object.keys(want.heights).sort();
      if (c.element !== p.positions[i] || c.n !== want.n || !near(c.ic, want.ic) ||
          !same(Object.keys(c.heights).sort(), keys) ||
          keys.some((k) => !near(c.heights[k], want.heights[k]))) {
        bad.push(i + ': ' + JSON.stringify(c) + ' want ' + JSON.stringify(want));
      }
    });
    check(
        `family ${f.family}: logo information content and letter heights`, bad.length === 0,
        bad.join('; '));
    const siteRows = await page.$$eval(det + ' table.sites tbody tr', (t) => t.length);
    check(`family ${f.family}: sites list`, siteRows === Math.min(p.sites.length, 500), siteRows);
    const map = await page.$$eval(
        '#map .maprow',
        (gs) => gs.map(
            (g) => ({sites: Number(g.dataset.sites), grey: g.classList.contains('nosite')})));
    const perSeq = data.sequences.map((_, i) => p.sites.filter((s) => s.seq === i).length);
    check(
        `family ${f.family}: occurrence map marks the pattern's sites, greys the rest`,
        map.length === Math.min(data.sequences.length, 300) &&
            map.every((r, i) => r.sites === perSeq[i] && r.grey === (perSeq[i] === 0)),
        JSON.stringify(map));
    await page.click(`#rows tr.family[data-family="${f.family}"]`);
  }
  check('closing the rows removes their details', (await page.$$('#rows tr.detail')).length === 0);

  // A member of a family chosen inside the opened row gets its own logo.
  const multi = families.find((f) => f.members.filter((r) => byRank.has(r)).length > 1);
  if (multi) {
    const other = byRank.get(multi.members.filter((r) => byRank.has(r)).pop());
    await page.click(`#rows tr.family[data-family="${multi.family}"]`);
    await page.click(`#rows tr.detail .members tr[data-rank="${other.rank}"]`);
    const logo = await page.$eval(
        `#rows tr.detail svg.logo`,
        (s) => ({rank: Number(s.dataset.rank), cols: s.querySelectorAll('.logo-col').length}));
    check(
        'choosing a family member shows its logo',
        logo.rank === other.rank && logo.cols === other.extent, JSON.stringify(logo));
    await page.click(`#rows tr.family[data-family="${multi.family}"]`);
  }

  // The filter: a member's pattern, a sequence identifier, nothing, and back to all.
  // Typed key by key the first time; then set at once, which is quicker and the same event.
  let typed = false;
  async function filter(q) {
    await page.$eval('#filter', (e, q) => {
      e.value = q;
      e.dispatchEvent(new Event('input'));
    }, typed ? q : '');
    if (!typed) await page.type('#filter', q);
    typed = true;
    await page.waitForFunction((q) => document.getElementById('rows').dataset.filter === q, {}, q);
    return rowFamilies();
  }
  const counts = data.sequences.map(
      (_, i) => families
                    .filter(
                        (f) => f.members.some(
                            (r) => byRank.has(r) && byRank.get(r).sites.some((s) => s.seq === i)))
                    .length);
  const rare = counts.indexOf(Math.min(...counts.filter((c) => c > 0)));
  const member = multi ? multi.members.filter((r) => byRank.has(r))[1] : families[0].best;
  for (const q
           of [byRank.get(member).pattern, data.sequences[rare].id,
               'no-such-pattern-or-sequence']) {
    const want = families.filter((f) => familyMatches(f, q)).map((f) => f.family);
    const got = await filter(q);
    check(
        `filter "${q}" shows ${want.length} of ${families.length} families`, same(got, want),
        JSON.stringify(got));
  }
  check('the filter hides rows', (await filter('no-such-pattern-or-sequence')).length === 0);
  check(
      'clearing the filter shows every family again',
      (await filter('')).length === families.length);

  // Screenshot with the best family open, kept beside the test's other files.
  await page.click(`#rows tr.family[data-family="${families[0].family}"]`);
  await page.waitForSelector('#rows tr.detail svg.logo');
  await page.screenshot({path: shotPath(name), fullPage: true});
  check('screenshot written', fs.statSync(shotPath(name)).size > 10000);

  await page.emulateMediaType('print');
  const printed = await page.$eval('.controls', (e) => getComputedStyle(e).display);
  check('print layout hides the controls', printed === 'none', printed);

  check(
      'no network request but the page itself',
      requests.length > 0 && requests.every((u) => u === url), JSON.stringify(requests));
  check('no console error', consoleErrors.length === 0, JSON.stringify(consoleErrors));
  await page.close();
}
const shotPath = (name) => path.join(outDir, name + '.png');

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-chromium-'));
const browser = await launchChromium(puppeteer, chromium, profile);
try {
  for (const arg of reports) {
    const [file, alphabet] = arg.split('=');
    await checkPage(browser, file, alphabet);
  }
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
