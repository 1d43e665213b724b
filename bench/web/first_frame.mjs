// gridview in Chromium: navigation start to the first exact frame (the
// performance mark the canvas back end sets when it first puts the page on
// the canvas, checked exact against the page worked out from the sheet),
// against a minimal hand-written page doing the same job (floor.html:
// fetch, decode the BMP, draw the five lines, one putImageData), in the
// same run, alternating, each load in a fresh browser context (cold
// caches). Then the gzipped size of what each page downloads.
//   node bench/web/first_frame.mjs [ROUNDS]
// with the harness's settings (tests/web/harness.mjs) in the environment.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import * as web from '../../tests/web/harness.mjs';

const rounds = Number(process.argv[2] || 20);
const here = path.dirname(fileURLToPath(import.meta.url));
const sheet = web.cases.pages.find((c) => c.name === 'example_16x16');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) => `${Math.min(...values).toFixed(1)}..${Math.max(...values).toFixed(1)}`;

async function firstFrame(browser, server, page) {
  const context = await browser.newContext({ viewport: { width: 800, height: 640 } });
  const tab = await context.newPage();
  const messages = [];
  tab.on('console', (message) => messages.push(message.text()));
  tab.on('pageerror', (error) => messages.push(error.message));
  await tab.goto(server.url + page);
  await web.waitForFirstFrame(tab);
  const at = await tab.evaluate(() => performance.getEntriesByName('gridview-first-frame')[0].startTime);
  // The frame counts only if it is the exact page, all of it at once.
  const difference = await web.canvasDifference(tab, sheet.page);
  await context.close();
  if (difference) throw new Error(`${page}: the first frame is not the page: ${difference}`);
  if (messages.length) throw new Error(`${page}: the console says ${messages.join('; ')}`);
  return at;
}

const server = await web.startServer([here]);
const browser = await web.launchBrowser();
const times = { gridview: [], floor: [] };
try {
  // One load of each first, not counted: the browser's own start-up.
  await firstFrame(browser, server, '');
  await firstFrame(browser, server, 'floor.html');
  for (let round = 0; round < rounds; ++round) {
    times.gridview.push(await firstFrame(browser, server, ''));
    times.floor.push(await firstFrame(browser, server, 'floor.html'));
  }
} finally {
  await browser.close();
  await server.stop();
}

const gridview = median(times.gridview);
const floor = median(times.floor);
const ratio = gridview / floor;
console.log(`Navigation start to the first exact frame, headless Chromium, ${rounds} rounds, medians (ms, min..max)`);
console.log(`  gridview   ${gridview.toFixed(1).padStart(7)}  ${spread(times.gridview)}`);
console.log(`  floor page ${floor.toFixed(1).padStart(7)}  ${spread(times.floor)}`);
console.log(`  ratio      ${ratio.toFixed(2).padStart(7)}  goal <= 1.2x: ${ratio <= 1.2 ? 'met' : 'MISSED'}`);

const gzipped = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
const downloads = {
  gridview: ['index.html', 'page.js', 'gridview.js', 'gridview.wasm', sheet.sheet].map((f) => path.join(web.site, f)),
  floor: [path.join(here, 'floor.html'), path.join(web.site, sheet.sheet)],
};
console.log('\nWhat each page downloads, gzipped (-9), bytes');
for (const [name, files] of Object.entries(downloads)) {
  const sizes = files.map((file) => [path.basename(file), gzipped(file)]);
  const total = sizes.reduce((sum, [, size]) => sum + size, 0);
  console.log(`  ${name.padEnd(10)} ${String(total).padStart(7)}  (${sizes.map(([f, s]) => `${f} ${s}`).join(', ')})`);
}
