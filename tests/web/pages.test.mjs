// The specimen page, pixel for pixel, at device scale factors 1, 1.5 and 2:
// the canvas's own pixels and a screenshot of the screen, against the page
// worked out from each sheet by the end-to-end tests' computation. The
// bundled 16 x 16 sheet is what the page runs on load; the others come
// through ?sheet=NAME, NAME the argument.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';

const bundled = 'examples/dejavu-sans-mono-16x16.bmp';

describe('the specimen page', () => {
  const openPage = web.pagesOfOneBrowser();

  for (const scale of [1, 1.5, 2]) {
    for (const sheet of web.cases.pages) {
      it(`${sheet.name} at scale ${scale}`, async () => {
        const query = sheet.argument === bundled ? '' : web.sheetQuery(sheet.argument);
        const { page, messages, close } = await openPage({ scale, query });
        try {
          await web.waitForFirstFrame(page);
          assert.equal(await web.waitForCanvas(page, sheet.page), '', 'the canvas');
          assert.equal(await web.screenshotDifference(page, sheet.page), '', 'the screenshot');
          assert.equal(await page.textContent('#output'), '', 'no text output');
          assert.equal(await web.exitStatusNow(page), null, 'still waiting');
          await page.keyboard.press('Enter');
          assert.equal((await web.waitForExit(page)).code, '0');
          // The canvas keeps the last picture.
          assert.equal(await web.canvasDifference(page, sheet.page), '', 'the canvas after the end');
          assert.deepEqual(messages, []);
        } finally {
          await close();
        }
      });
    }
  }
});
