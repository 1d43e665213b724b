// What the browser tests share: a static server on 127.0.0.1 for the built
// page and the fixtures (Python's http.server, as README tells users to
// run), Debian's Chromium driven headless through playwright-core, and the
// checks of the canvas and of a screenshot against a page worked out by
// the fixture maker. Settings come from the environment CTest gives:
//   GRIDVIEW_WEB_SITE      the folder make web builds
//   GRIDVIEW_WEB_FIXTURES  what web_fixtures wrote
//   GRIDVIEW_NODE_MODULES  where playwright-core is installed
//   CHROMIUM               the browser, else chromium on PATH
import { spawn, execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const need = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

export const site = need('GRIDVIEW_WEB_SITE');
export const fixtures = need('GRIDVIEW_WEB_FIXTURES');
export const cases = JSON.parse(fs.readFileSync(path.join(fixtures, 'cases.json'), 'utf8'));
const { chromium } = createRequire(path.join(need('GRIDVIEW_NODE_MODULES'), 'x.js'))('playwright-core');

export const pageWidth = 640;
export const pageHeight = 480;

// The site, the fixtures and any further folders' files side by side in a
// folder of the test's own, served until stop(), which also removes it.
export async function startServer(furtherFolders = []) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'gridview-web-'));
  for (const folder of [site, fixtures, ...furtherFolders]) {
    for (const name of fs.readdirSync(folder)) {
      if (!fs.existsSync(path.join(root, name))) fs.symlinkSync(path.join(folder, name), path.join(root, name));
    }
  }
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '-b', '127.0.0.1', '-d', root], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no server: ${seen}`)), 10000);
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${seen}`)));
  });
  server.stderr.resume();
  return {
    root,
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      const ended = new Promise((resolve) => server.once('exit', resolve));
      server.kill();
      await ended;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (error) {
      // Not this one.
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM');
}

// Without the background networking, Chromium reaches for no host at all.
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page at device scale factor `scale`, with every console message and
// uncaught error it gives kept in `messages`.
export async function openPage(browser, server, { scale = 1, query = '' } = {}) {
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width: 800, height: 640 } });
  const page = await context.newPage();
  const messages = [];
  page.on('console', (message) => messages.push(`console ${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`page error: ${error.message}`));
  await page.goto(server.url + query);
  return { page, messages, close: () => context.close() };
}

// For the tests of one describe block: a server and a browser, started
// before its first test and stopped after its last, and a page opener
// (openPage's options) that uses them.
export function pagesOfOneBrowser() {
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
  return (options) => openPage(browser, server, options);
}

export function sheetQuery(argument) {
  return `?sheet=${encodeURIComponent(argument)}`;
}

// Resolves once the program waits with its page on the canvas: the first
// frame is only shown from the wait on.
export async function waitForFirstFrame(page) {
  await page.waitForFunction(() => performance.getEntriesByName('gridview-first-frame').length > 0, null,
    { timeout: 15000 });
}

// The exit status the page shows once the program has ended.
export async function waitForExit(page, timeout = 10000) {
  const status = await page.waitForSelector('#status[data-exit-status]', { timeout });
  return { code: await status.getAttribute('data-exit-status'), text: await status.textContent() };
}

export async function exitStatusNow(page) {
  return page.getAttribute('#status', 'data-exit-status');
}

// Compares device pixels (width x height RGBA, rows top down) with the page
// file: each page pixel must be an exact k x k block. Runs in the page.
function compareInPage({ pixels, width, height, k, expected }) {
  const want = new Uint32Array(expected);
  let count = 0;
  const first = [];
  if (width < 640 * k || height < 480 * k) return { count: -1, first: [`only ${width}x${height} device pixels`] };
  for (let y = 0; y < 480 * k; ++y) {
    for (let x = 0; x < 640 * k; ++x) {
      const i = (y * width + x) * 4;
      const got = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
      const page = want[Math.floor(y / k) * 640 + Math.floor(x / k)] & 0xFFFFFF;
      if (got !== page || pixels[i + 3] !== 255) {
        if (++count <= 5) first.push(`(${x},${y}) got ${got.toString(16)} want ${page.toString(16)}`);
      }
    }
  }
  return { count, first };
}

function describe(result) {
  return result.count === 0 ? '' : `${result.count} device pixels differ; first: ${result.first.join('; ')}`;
}

// The canvas's own pixels against the page file: empty when they match.
export async function canvasDifference(page, pageFile) {
  const result = await page.evaluate(async ({ file, compare }) => {
    const expected = await (await fetch(file)).arrayBuffer();
    const canvas = document.getElementById('screen');
    const k = Math.max(1, Math.floor(devicePixelRatio));
    if (canvas.width !== 640 * k || canvas.height !== 480 * k) {
      return { count: -1, first: [`the canvas holds ${canvas.width}x${canvas.height} pixels at scale ${k}`] };
    }
    // Laid out as one screen pixel a canvas pixel, within the 1/64 of a CSS
    // pixel that layout rounds to; the screenshot shows what is painted.
    const box = canvas.getBoundingClientRect();
    const shown = [box.width * devicePixelRatio, box.height * devicePixelRatio];
    if (Math.abs(shown[0] - canvas.width) > 0.05 || Math.abs(shown[1] - canvas.height) > 0.05) {
      return { count: -1, first: [`the canvas shows as ${shown.join('x')} device pixels`] };
    }
    // Read from a copy: reading the page's own canvas again and again makes
    // the browser advise a context made for reading.
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d', { willReadFrequently: true });
    copy.drawImage(canvas, 0, 0);
    const data = copy.getImageData(0, 0, canvas.width, canvas.height).data;
    // eslint-disable-next-line no-new-func
    return new Function(`return (${compare})`)()({ pixels: data, width: canvas.width, height: canvas.height, k,
      expected });
  }, { file: pageFile, compare: compareInPage.toString() });
  return describe(result);
}

// Waits until the canvas matches the page file; the last difference if not.
export async function waitForCanvas(page, pageFile, timeout = 10000) {
  const until = Date.now() + timeout;
  for (;;) {
    const difference = await canvasDifference(page, pageFile);
    if (difference === '' || Date.now() > until) return difference;
    await page.waitForTimeout(50);
  }
}

// What the screen shows, from a screenshot at the page's scale, against the
// page file: the top-left 640k x 480k device pixels. The PNG is decoded by
// the browser's image decoder, no colour conversion.
export async function screenshotDifference(page, pageFile) {
  const png = await page.screenshot({ type: 'png' });
  const result = await page.evaluate(async ({ file, base64, compare }) => {
    const expected = await (await fetch(file)).arrayBuffer();
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const k = Math.max(1, Math.floor(devicePixelRatio));
    // eslint-disable-next-line no-new-func
    return new Function(`return (${compare})`)()({ pixels: data, width: bitmap.width, height: bitmap.height, k,
      expected });
  }, { file: pageFile, base64: png.toString('base64'), compare: compareInPage.toString() });
  return describe(result);
}

// Messages the browser logs by itself for a sheet the server does not have.
export function withoutMissingSheet(messages) {
  return messages.filter((message) => !/Failed to load resource: .* 404/.test(message));
}
