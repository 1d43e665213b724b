// The page's runs: the close control, a failed open, the usage line, a
// sheet chosen through the file picker and one dropped on the page, and a
// run again. Each ends with the status the program gives and leaves the
// canvas as the program left it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as web from './harness.mjs';

const pageOf = (name) => web.cases.pages.find((sheet) => sheet.name === name);
const bundled = pageOf('example_16x16');

describe('runs', () => {
  const openPage = web.pagesOfOneBrowser();

  async function withPage(options, body) {
    const opened = await openPage(options);
    try {
      await body(opened);
    } finally {
      await opened.close();
    }
  }

  it('the close control is the window\'s close: status 0, the picture kept', () => withPage({}, async ({ page, messages }) => {
    await web.waitForFirstFrame(page);
    await page.click('#close');
    assert.equal((await web.waitForExit(page)).code, '0');
    assert.equal(await web.canvasDifference(page, bundled.page), '');
    assert.equal(await page.textContent('#output'), '');
    assert.ok(await page.isDisabled('#close'));
    assert.deepEqual(messages, []);
  }));

  it('a sheet the server does not have is a failed open: the message, status 1', () =>
    withPage({ query: web.sheetQuery('no-such-sheet.bmp') }, async ({ page, messages }) => {
      const { code, text } = await web.waitForExit(page);
      assert.equal(code, '1');
      assert.equal(text, 'gridview ended with status 1');
      assert.equal(await page.textContent('#output'), 'Error: Can not open file\n');
      assert.equal(await web.canvasDifference(page, web.cases.failedOpenPage), '', 'the message drawn on the canvas');
      assert.deepEqual(web.withoutMissingSheet(messages), []);
    }));

  it('an empty ?sheet= is no argument: the usage line, status 0', () =>
    withPage({ query: '?sheet=' }, async ({ page, messages }) => {
      assert.equal((await web.waitForExit(page)).code, '0');
      assert.equal(await page.textContent('#output'), 'Usage: gridview INPUT_FONT.bmp\n');
      assert.deepEqual(messages, []);
    }));

  it('a sheet chosen through the file picker runs with its name', () => withPage({}, async ({ page, messages }) => {
    await web.waitForFirstFrame(page);
    const chosen = pageOf('made_24_bit');
    await page.setInputFiles('#pick', path.join(web.fixtures, chosen.sheet));
    // The run that waited is closed first, then the chosen sheet runs.
    assert.equal(await web.waitForCanvas(page, chosen.page), '');
    assert.equal(await web.exitStatusNow(page), null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.keyboard.press('x');
    assert.equal((await web.waitForExit(page)).code, '0');
    assert.deepEqual(messages, []);
  }));

  it('a sheet dropped on the page runs with its name', () => withPage({ scale: 2 }, async ({ page, messages }) => {
    await web.waitForFirstFrame(page);
    const dropped = pageOf('made_name_with_space_and_utf8');
    const bytes = fs.readFileSync(path.join(web.fixtures, dropped.sheet)).toString('base64');
    await page.evaluate(({ name, base64 }) => {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      const target = document.getElementById('output');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    }, { name: dropped.argument, base64: bytes });
    assert.equal(await web.waitForCanvas(page, dropped.page), '');
    await page.keyboard.press('Enter');
    assert.equal((await web.waitForExit(page)).code, '0');
    assert.deepEqual(messages, []);
  }));

  it('runs again on the same sheet', () => withPage({}, async ({ page, messages }) => {
    await web.waitForFirstFrame(page);
    await page.keyboard.press('Enter');
    await web.waitForExit(page);
    await page.click('#again');
    await page.waitForSelector('#status:not([data-exit-status])');
    assert.equal(await web.waitForCanvas(page, bundled.page), '');
    await page.waitForTimeout(100);
    await page.keyboard.press('Enter');
    assert.equal((await web.waitForExit(page)).code, '0');
    assert.deepEqual(messages, []);
  }));
});
