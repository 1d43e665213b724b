// gridview in Chromium: navigation start to the first exact frame, against
// a minimal hand-written page doing the same job (floor.html: fetch the
// sheet, decode the BMP, draw the five lines, one putImageData), in the
// same run, alternating, each load in a fresh browser context (cold
// caches). Then the gzipped size of what each page downloads.
//   node bench/web/first_frame.mjs [ROUNDS] [TRACED_ROUNDS]
// with the harness's settings (tests/web/harness.mjs) in the environment.
//
// Two ways of timing the same frame:
//   - put: the performance mark each page sets as it puts the page on the
//     canvas (gridview's back end, gridview-first-frame; floor.html the
//     same), read from the page's timeline once it has loaded, so nothing
//     polls the page while it loads (a poll is work on its one thread);
//   - presented: in further rounds under Chromium's trace, the moment the
//     first frame drawn after that mark reached the screen (the frame's
//     AnimationFrame::Presentation). The floor page's first contentful
//     paint is the same frame: the trace's own firstContentfulPaint checks
//     it to the microsecond, and the page's paint timing, which gives it
//     rounded up to a step of 4 ms, within that step.
// Medians with quartiles and the 90th percentile, as bench_stats.h gives.
// A frame counts only if the canvas is then the exact page, all of it, and
// the console stayed silent.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import * as web from '../../tests/web/harness.mjs';

const rounds = Number(process.argv[2] || 20);
const tracedRounds = Number(process.argv[3] ?? 10);
const here = path.dirname(fileURLToPath(import.meta.url));
const sheet = web.cases.pages.find((c) => c.name === 'example_16x16');
const pages = { gridview: '', floor: 'floor.html' };

// Linear between the nearest ranks, as bench/common/bench_stats.h computes it.
const quantile = (values, at) => {
  const sorted = [...values].sort((a, b) => a - b);
  const position = at * (sorted.length - 1);
  const below = Math.floor(position);
  const above = Math.min(below + 1, sorted.length - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
};
const median = (values) => quantile(values, 0.5);
const spread = (values) => `[${quantile(values, 0.25).toFixed(1)}..${quantile(values, 0.75).toFixed(1)}] `
  + `p90 ${quantile(values, 0.9).toFixed(1)}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the page's own timeline says, or null before its first frame.
function readTimeline() {
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
  const fetched = (ending) => performance.getEntriesByType('resource').find((e) => e.name.endsWith(ending))?.responseEnd;
  const firstFrame = at('gridview-first-frame');
  if (firstFrame === undefined) return null;
  return {
    firstFrame,
    sheetFetched: fetched('.bmp'),
    programFetched: fetched('gridview.wasm'),
    ready: at('gridview-ready'),
    main: at('gridview-main'),
    firstPaint: at('first-contentful-paint'),
  };
}

// The presentation of the first frame drawn after the first-frame mark, in
// ms from navigation start, from a trace of devtools.timeline; and the
// trace's own first contentful paint (the exact time paint timing gives
// the page in steps), NaN where there is none.
function presentedFromTrace(file) {
  const events = JSON.parse(fs.readFileSync(file, 'utf8')).traceEvents;
  const mark = events.find((e) => e.name === 'gridview-first-frame');
  const start = events.filter((e) => e.name === 'navigationStart' && e.pid === mark.pid).pop();
  const since = (ts) => (ts - start.ts) / 1000;
  const contentful = events.find((e) => e.name === 'firstContentfulPaint' && e.pid === mark.pid && e.ts >= start.ts);
  const tracedFirstPaint = contentful ? since(contentful.ts) : NaN;
  const frames = events.filter((e) => e.name === 'AnimationFrame' && e.pid === mark.pid).sort((a, b) => a.ts - b.ts);
  const flowAt = new Map(frames.filter((e) => e.ph === 's').map((e) => [e.ts, e.id]));
  const presentedAt = new Map(frames.filter((e) => e.ph === 'f').map((e) => [e.id, e.ts]));
  let begun = null;
  for (const e of frames) {
    if (e.ph === 'b') begun = e;
    if (e.ph === 'e' && begun && e.ts >= mark.ts) {
      const presented = presentedAt.get(flowAt.get(begun.ts));
      return { presented: presented === undefined ? NaN : since(presented), tracedFirstPaint };
    }
  }
  return { presented: NaN, tracedFirstPaint };
}

async function load(browser, server, name, traceFile) {
  const context = await browser.newContext({ viewport: { width: 800, height: 640 } });
  const tab = await context.newPage();
  const messages = [];
  tab.on('console', (message) => messages.push(message.text()));
  tab.on('pageerror', (error) => messages.push(error.message));
  try {
    if (traceFile) {
      await browser.startTracing(tab, { path: traceFile, categories: ['devtools.timeline', 'blink.user_timing'] });
    }
    await tab.goto(server.url + pages[name]);
    let timeline = null;
    for (let waited = 0; !timeline; waited += 250) {
      if (waited > 15000) throw new Error(`${name}: no first frame`);
      await sleep(waited ? 250 : 500);
      timeline = await tab.evaluate(readTimeline);
    }
    if (traceFile) {
      await browser.stopTracing();
      Object.assign(timeline, presentedFromTrace(traceFile));
    }
    // The frame counts only if it is the exact page, all of it at once.
    const difference = await web.canvasDifference(tab, sheet.page);
    if (difference) throw new Error(`${name}: the first frame is not the page: ${difference}`);
    if (messages.length) throw new Error(`${name}: the console says ${messages.join('; ')}`);
    return timeline;
  } finally {
    await context.close();
  }
}

const server = await web.startServer([here]);
const browser = await web.launchBrowser();
const traceFile = path.join(server.root, 'trace.json');
const times = { gridview: [], floor: [] };
const traced = { gridview: [], floor: [] };
const loadBefore = os.loadavg()[0];
try {
  // One load of each first, not counted: the browser's own start-up.
  for (const name of Object.keys(pages)) await load(browser, server, name);
  for (let round = 0; round < rounds; ++round) {
    for (const name of Object.keys(pages)) times[name].push(await load(browser, server, name));
  }
  for (let round = 0; round < tracedRounds; ++round) {
    for (const name of Object.keys(pages)) traced[name].push(await load(browser, server, name, traceFile));
  }
} finally {
  await browser.close();
  await server.stop();
}

const column = (values) => (values.length ? `${median(values).toFixed(1).padStart(6)} ${spread(values)}` : '-').padEnd(30);
const of = (list, item) => list.map((t) => t[item]).filter((v) => v !== undefined && !Number.isNaN(v));
const ratio = (item, list) => (median(of(list.gridview, item)) / median(of(list.floor, item))).toFixed(2);
console.log(`Navigation start to the first exact frame, headless Chromium, medians [IQR] p90 (ms); `
  + `load average ${loadBefore.toFixed(1)} before, ${os.loadavg()[0].toFixed(1)} after`);
console.log(`  ${''.padEnd(34)}${'gridview'.padEnd(30)}${'floor page'.padEnd(30)}ratio`);
console.log(`  ${`put on the canvas, ${rounds} rounds`.padEnd(34)}${column(of(times.gridview, 'firstFrame'))}`
  + `${column(of(times.floor, 'firstFrame'))}${ratio('firstFrame', times)}  goal <= 1.2x: `
  + `${ratio('firstFrame', times) <= 1.2 ? 'met' : 'MISSED'}`);
if (tracedRounds) {
  console.log(`  ${`traced, ${tracedRounds} rounds: put`.padEnd(34)}${column(of(traced.gridview, 'firstFrame'))}`
    + `${column(of(traced.floor, 'firstFrame'))}${ratio('firstFrame', traced)}`);
  console.log(`  ${'  presented on the screen'.padEnd(34)}${column(of(traced.gridview, 'presented'))}`
    + `${column(of(traced.floor, 'presented'))}${ratio('presented', traced)}`);
  console.log(`  ${'  first contentful paint (trace)'.padEnd(34)}${'(the controls)'.padEnd(30)}`
    + `${column(of(traced.floor, 'tracedFirstPaint'))}`);
  console.log(`  ${'  first contentful paint (page)'.padEnd(34)}${'(the controls)'.padEnd(30)}`
    + `${column(of(traced.floor, 'firstPaint'))}`);
  // The floor's page paints once with content: its first contentful paint
  // is the frame the presentation above times, round by round.
  const gaps = traced.floor.map((t) => t.tracedFirstPaint - t.presented).filter((v) => !Number.isNaN(v));
  const pageGaps = traced.floor.map((t) => t.firstPaint - t.presented).filter((v) => !Number.isNaN(v));
  if (gaps.length) {
    console.log(`  floor, first contentful paint minus presentation, a round: trace `
      + `${Math.min(...gaps).toFixed(2)}..${Math.max(...gaps).toFixed(2)} ms, page `
      + `${Math.min(...pageGaps).toFixed(2)}..${Math.max(...pageGaps).toFixed(2)} ms`);
  }
}
console.log('\nWhere the time went, medians of the untraced rounds (ms from navigation start)');
const steps = [['sheetFetched', 'the sheet fetched'], ['programFetched', 'gridview.wasm fetched'],
  ['ready', 'instance ready (compiled, made)'], ['main', 'main called'], ['firstFrame', 'page put on the canvas']];
for (const [item, label] of steps) {
  console.log(`  ${label.padEnd(34)}${column(of(times.gridview, item))}${column(of(times.floor, item))}`);
}

const gzipped = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
const downloads = {
  gridview: ['index.html', 'gridview.wasm', sheet.sheet].map((f) => path.join(web.site, f)),
  floor: [path.join(here, 'floor.html'), path.join(web.site, sheet.sheet)],
};
console.log('\nWhat each page downloads, gzipped (-9), bytes');
for (const [name, files] of Object.entries(downloads)) {
  const sizes = files.map((file) => [path.basename(file), gzipped(file)]);
  const total = sizes.reduce((sum, [, size]) => sum + size, 0);
  console.log(`  ${name.padEnd(10)} ${String(total).padStart(7)}  (${sizes.map(([f, s]) => `${f} ${s}`).join(', ')})`);
}
