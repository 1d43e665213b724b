// The keys through the page: each that counts ends the run with status 0,
// each that does not leaves it waiting, and every one is kept from the
// browser while the program waits (F5 would reload the page, F10 and Alt
// open menus), and none once it has ended.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './harness.mjs';

// Playwright's key names, or raw events for what its keyboard cannot send.
const countingKeys = [
  'a', 'Shift+Z', '5', ',', 'Space', 'Enter', 'NumpadEnter', 'Escape', 'Backspace', 'Tab', 'Control+c',
  'F1', 'F5', 'F9', 'F11', 'F12', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
  'PageUp', 'PageDown', 'Insert', 'Delete', 'Control+Alt+a',
  // Keypad 5 with Num Lock on types "5".
  { name: 'Numpad5_num_lock_on', events: [{ key: '5', code: 'Numpad5', text: '5', location: 3, windowsVirtualKeyCode: 101 }] },
  // AltGr as Windows reports it: the AltGraph key, then the character with Ctrl and Alt.
  { name: 'AltGr_q_as_at', events: [
    { key: 'AltGraph', code: 'AltRight', windowsVirtualKeyCode: 18, location: 2 },
    { key: '@', code: 'KeyQ', text: '@', modifiers: 3, windowsVirtualKeyCode: 81 }] },
  { name: 'dead_key', events: [{ key: 'Dead', code: 'BracketLeft', windowsVirtualKeyCode: 219 }] },
];
const ignoredKeys = [
  'Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'F10', 'Alt+a', 'Alt+F5', 'Alt+Enter', 'ContextMenu',
  // Keypad 5 with Num Lock off is Clear, as it is Begin on X: no key of the rule.
  'Numpad5',
  { name: 'AltGraph_alone', events: [{ key: 'AltGraph', code: 'AltRight', windowsVirtualKeyCode: 18, location: 2 }] },
];

const nameOf = (key) => (typeof key === 'string' ? key : key.name);

// Every keydown the page sees, and whether it was kept from the browser.
async function logKeys(page) {
  await page.evaluate(() => {
    window.keyLog = [];
    document.addEventListener('keydown', (event) => window.keyLog.push([event.key, event.defaultPrevented]));
  });
}

async function send(page, key) {
  if (typeof key === 'string') {
    await page.keyboard.press(key);
    return;
  }
  const session = await page.context().newCDPSession(page);
  for (const event of key.events) await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event });
  for (const event of [...key.events].reverse()) {
    const { text, ...up } = event;
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...up });
  }
  await session.detach();
}

describe('keys', () => {
  const openPage = web.pagesOfOneBrowser();

  async function waitingPage() {
    const opened = await openPage();
    await web.waitForFirstFrame(opened.page);
    assert.equal(await opened.page.evaluate(() => document.activeElement.id), 'screen', 'the canvas has the focus');
    await logKeys(opened.page);
    return opened;
  }

  for (const key of countingKeys) {
    it(`${nameOf(key)} ends the run`, async () => {
      const { page, messages, close } = await waitingPage();
      try {
        await send(page, key);
        assert.equal((await web.waitForExit(page)).code, '0');
        const log = await page.evaluate(() => window.keyLog);
        assert.ok(log.length > 0 && log.every(([, kept]) => kept), `kept from the browser: ${JSON.stringify(log)}`);
        assert.deepEqual(messages, []);
      } finally {
        await close();
      }
    });
  }

  for (const key of ignoredKeys) {
    it(`${nameOf(key)} leaves it waiting`, async () => {
      const { page, messages, close } = await waitingPage();
      try {
        await send(page, key);
        await page.waitForTimeout(300);
        assert.equal(await web.exitStatusNow(page), null, 'still waiting');
        const log = await page.evaluate(() => window.keyLog);
        assert.ok(log.length > 0 && log.every(([, kept]) => kept), `kept from the browser: ${JSON.stringify(log)}`);
        await page.keyboard.press('Enter');
        assert.equal((await web.waitForExit(page)).code, '0');
        assert.deepEqual(messages, []);
      } finally {
        await close();
      }
    });
  }

  it('a mouse click leaves it waiting', async () => {
    const { page, messages, close } = await waitingPage();
    try {
      await page.mouse.click(100, 100);
      await page.mouse.click(100, 100, { button: 'right' });
      await page.keyboard.press('Escape');
      await page.waitForTimeout(300);
      // The right click's menu is the browser's: the Escape may close it
      // rather than reach the canvas, so Enter ends the run.
      if ((await web.exitStatusNow(page)) === null) await page.keyboard.press('Enter');
      assert.equal((await web.waitForExit(page)).code, '0');
      assert.deepEqual(messages, []);
    } finally {
      await close();
    }
  });

  it('keeps no key once the program has ended', async () => {
    const { page, messages, close } = await waitingPage();
    try {
      await page.keyboard.press('Enter');
      await web.waitForExit(page);
      await page.evaluate(() => { window.keyLog = []; });
      await page.focus('#screen');
      await page.keyboard.press('F10');
      await page.keyboard.press('a');
      assert.deepEqual(await page.evaluate(() => window.keyLog), [['F10', false], ['a', false]]);
      assert.deepEqual(messages, []);
    } finally {
      await close();
    }
  });
});
