// The teammates' browser previews: the checks of addresses and inputs, the limits over stand-in pages and a
// hand-moved clock, then a real headless Chromium on a local page, through the server's routes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer, { type Browser } from 'puppeteer-core';
import {
  BrowserPreviews,
  CHANGED_TITLE_WAIT_MS,
  cutToBytes,
  IDLE_MS,
  MAX_FRAME_BYTES,
  NO_CHROMIUM,
  SCREENSHOT_WAIT_MS,
  takeoverInput,
  TITLE_WAIT_MS,
  TOO_MANY_PREVIEWS,
  webAddress,
  type BrowserPage,
  type LaunchBrowser,
} from '../src/browser/browserPreviews.js';
import { chromiumLauncher, DEFAULT_CHROMIUM } from '../src/browser/chromium.js';
import { ApiError } from '../src/http/respond.js';
import { Client, startServer, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';

const CHROMIUM = process.env.ZUV_CHROMIUM ?? DEFAULT_CHROMIUM;

function refusal(work: () => unknown): { status: number; error: unknown } | undefined {
  try {
    work();
    return undefined;
  } catch (error) {
    assert.ok(error instanceof ApiError, String(error));
    return { status: error.status, error: error.body.error };
  }
}

describe('addresses and inputs', () => {
  test('only http and https addresses are opened', () => {
    const refused = ['file:///etc/passwd', 'javascript:alert(1)', 'data:text/html,<b>x</b>', 'ftp://example.com/', 'chrome://settings', 'about:blank', '', '   ', 'example.com', `http://e.com/${'a'.repeat(8000)}`];
    for (const address of refused) {
      assert.deepEqual(refusal(() => webAddress(address)), { status: 400, error: 'Only web addresses (http or https) can be opened.' }, address);
    }
    assert.equal(refusal(() => webAddress(42))?.status, 400);
    assert.equal(webAddress('  https://example.com/a?b=1  '), 'https://example.com/a?b=1');
    assert.equal(webAddress('HTTP://127.0.0.1:8080'), 'http://127.0.0.1:8080/');
  });

  test('take-over inputs within the viewport and the limits', () => {
    const accepted: Record<string, unknown>[] = [
      { type: 'click', x: 0, y: 0 },
      { type: 'click', x: 1279, y: 799 },
      { type: 'text', text: 'x'.repeat(10000) },
      { type: 'text', text: '👍🏽'.repeat(10000) },
      { type: 'key', key: 'Enter' },
      { type: 'key', key: 'Tab' },
      { type: 'key', key: 'Backspace' },
      { type: 'scroll', deltaY: -5000 },
      { type: 'scroll', deltaY: 600.5 },
    ];
    for (const body of accepted) assert.deepEqual(takeoverInput(body), body);
    const refused: Record<string, unknown>[] = [
      { type: 'click', x: 1280, y: 0 },
      { type: 'click', x: 0, y: 800 },
      { type: 'click', x: -1, y: 0 },
      { type: 'click', x: 1.5, y: 0 },
      { type: 'click', x: '10', y: 10 },
      { type: 'text', text: '' },
      { type: 'text', text: 'x'.repeat(10001) },
      { type: 'text', text: 42 },
      { type: 'key', key: 'enter' },
      { type: 'key', key: 'Escape' },
      { type: 'scroll', deltaY: 5001 },
      { type: 'scroll', deltaY: Number.NaN },
      { type: 'scroll', deltaY: '600' },
      { type: 'drag' },
      {},
    ];
    for (const body of refused) assert.equal(refusal(() => takeoverInput(body))?.status, 400, JSON.stringify(body).slice(0, 80));
  });

  test('long texts are cut at a character boundary', () => {
    assert.equal(cutToBytes('abc', 3), 'abc');
    assert.equal(cutToBytes('abcd', 3), 'abc');
    assert.equal(cutToBytes('aé', 2), 'a'); // é takes two bytes
    assert.equal(cutToBytes('😀😀', 7), '😀');
  });
});

/** A small whole JPEG (start and end markers) that carries a name, so a test can tell which image a read gave. */
function namedJpeg(name: string): Buffer {
  return Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xfe]), Buffer.from(name), Buffer.from([0xff, 0xd9])]);
}

function imageName(reply: { frame?: string }): string | undefined {
  return reply.frame === undefined ? undefined : Buffer.from(reply.frame, 'base64').subarray(4, -2).toString();
}

const turn = () => new Promise((r) => setImmediate(r));

/** Stand-in pages that record what they were asked to do. */
class FakePages {
  open = 0;
  launched: string[] = [];
  title = 'Page';
  url = 'https://example.com/';
  jpeg: Buffer = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0, 0xff, 0xd9]);
  shots = 0;
  /** While set, screenshots wait until `release` is called. */
  held?: Promise<void>;
  release = () => undefined as void;
  /** While set, title reads never answer (a page whose renderer is stuck). */
  stuck = false;
  /** Runs in the middle of every input, as if the page were drawn then. */
  midInput?: () => void;
  private listener?: (jpeg: Buffer, drawnAt: number) => void;
  constructor(private readonly clock?: ManualClock) {}
  /** The page is drawn (now, unless told when): its frame stream hands this image on. */
  draw(jpeg: Buffer, drawnAt = this.clock?.now() ?? 0): void {
    this.listener?.(jpeg, drawnAt);
  }
  hold(): void {
    this.held = new Promise((resolve) => {
      this.release = () => {
        this.held = undefined;
        resolve();
      };
    });
  }
  launcher: LaunchBrowser = async (profileDir) => {
    this.open++;
    this.launched.push(profileDir);
    const page: BrowserPage = {
      goto: async (url) => {
        if (url.includes('unreachable')) throw new Error('net::ERR_NAME_NOT_RESOLVED at ' + url);
      },
      url: () => this.url,
      title: () => (this.stuck ? new Promise<string>(() => undefined) : Promise.resolve(this.title)),
      screenshot: async () => {
        this.shots++;
        const jpeg = this.jpeg;
        if (this.held) await this.held;
        return jpeg;
      },
      click: async () => {
        this.midInput?.();
      },
      type: async () => undefined,
      press: async () => undefined,
      wheel: async () => undefined,
      onFrame: (listener) => {
        this.listener = listener;
      },
      close: async () => {
        this.listener = undefined;
        this.open--;
      },
    };
    return page;
  };
}

describe('previews over stand-in pages', () => {
  test('at most four run at once; stopping one makes room', async () => {
    const pages = new FakePages();
    const previews = new BrowserPreviews(tempDir(), new ManualClock(0), pages.launcher);
    await Promise.all(['a', 'b', 'c', 'd'].map((bot) => previews.start('u1', bot, 'bot')));
    await assert.rejects(previews.start('u2', 'e', 'guest'), (e: ApiError) => e.status === 409 && e.body.error === TOO_MANY_PREVIEWS);
    // The same preview again is no new browser.
    assert.equal((await previews.start('u1', 'a', 'bot')).running, true);
    assert.equal(pages.open, 4);
    await previews.stop('u1', 'b');
    assert.equal((await previews.start('u2', 'e', 'guest')).profile, 'guest');
    await previews.closeAll();
    assert.equal(pages.open, 0);
  });

  test('without Chromium nothing starts', async () => {
    const previews = new BrowserPreviews(tempDir(), new ManualClock(0), undefined);
    await assert.rejects(previews.start('u1', 'a', 'bot'), (e: ApiError) => e.status === 409 && e.body.error === NO_CHROMIUM);
  });

  test('a preview nobody polls for ten minutes stops; polling keeps it open', async () => {
    const clock = new ManualClock(1_000_000);
    const pages = new FakePages(clock);
    const previews = new BrowserPreviews(tempDir(), clock, pages.launcher);
    await previews.start('u1', 'a', 'bot');
    clock.advance(IDLE_MS - 1000);
    assert.equal((await previews.frame('u1', 'a')).state.running, true);
    clock.advance(IDLE_MS - 1000);
    await new Promise((r) => setImmediate(r));
    assert.equal((await previews.frame('u1', 'a')).state.running, true, 'polled nine minutes ago');
    assert.equal(pages.open, 1);
    clock.advance(IDLE_MS);
    await new Promise((r) => setImmediate(r));
    assert.equal(pages.open, 0);
    assert.deepEqual((await previews.frame('u1', 'a')).state, { running: false, profile: 'bot', takeoverEnabled: false });
  });

  test('frames: none before the first page, shared for 250 ms, state texts within their bounds', async () => {
    const clock = new ManualClock(0);
    const pages = new FakePages(clock);
    const previews = new BrowserPreviews(tempDir(), clock, pages.launcher);
    await previews.start('u1', 'a', 'bot');
    assert.equal((await previews.frame('u1', 'a')).frame, undefined);
    pages.title = 'é'.repeat(600); // 1,200 bytes
    pages.url = `https://example.com/${'a'.repeat(8000)}`;
    const loaded = await previews.navigate('u1', 'a', 'https://unreachable.example/');
    assert.match(loaded.error ?? '', /^The page could not be loaded: net::ERR_NAME_NOT_RESOLVED/);
    assert.equal(loaded.running, true);
    assert.equal(loaded.title, 'é'.repeat(512));
    assert.equal(loaded.url, undefined, 'an address above 8,000 bytes is left out');
    // Reads while a screenshot is under way share it.
    pages.hold();
    const [one, two] = [previews.frame('u1', 'a'), previews.frame('u1', 'a')];
    await turn();
    pages.release();
    assert.equal((await one).frame, pages.jpeg.toString('base64'));
    assert.equal((await two).frame, (await one).frame);
    assert.equal(pages.shots, 1);
    await previews.closeAll();
  });

  test('reads answer with the newest drawn frame; after a load or an input they wait for the page to be drawn again', async () => {
    const clock = new ManualClock(0);
    const pages = new FakePages(clock);
    const previews = new BrowserPreviews(tempDir(), clock, pages.launcher);
    await previews.start('u1', 'a', 'bot');
    pages.jpeg = namedJpeg('screenshot');
    pages.draw(namedJpeg('blank'));
    assert.equal((await previews.frame('u1', 'a')).frame, undefined, 'nothing before the first page');

    await previews.navigate('u1', 'a', 'https://example.com/');
    // Nothing drawn since the load: a screenshot, which serves the reads after it until the page is drawn.
    assert.equal(imageName(await previews.frame('u1', 'a')), 'screenshot');
    clock.advance(1000);
    assert.equal(imageName(await previews.frame('u1', 'a')), 'screenshot');
    assert.equal(pages.shots, 1);
    pages.draw(namedJpeg('one'));
    pages.draw(namedJpeg('two'));
    clock.advance(1000);
    assert.equal(imageName(await previews.frame('u1', 'a')), 'two');
    assert.equal(pages.shots, 1, 'a drawn frame needs no screenshot');

    // A frame drawn during an input may show it halfway; the read after it takes the next frame, which here
    // comes before the screenshot does.
    pages.midInput = () => pages.draw(namedJpeg('halfway'));
    await previews.takeover('u1', 'a', { type: 'click', x: 1, y: 1 });
    pages.hold();
    const read = previews.frame('u1', 'a');
    await turn();
    assert.equal(pages.shots, 2);
    pages.draw(namedJpeg('drawn before the click ended, arriving late'), clock.now() - 1);
    pages.draw(namedJpeg('after the click'));
    assert.equal(imageName(await read), 'after the click');
    pages.release();
    await turn();
    clock.advance(1000);
    assert.equal(imageName(await previews.frame('u1', 'a')), 'after the click', 'the later screenshot does not replace a newer frame');
    assert.equal(pages.shots, 2);
    await previews.closeAll();
  });

  test('a read answers at once with the title read since the last input, and reads it again for the next read', async () => {
    const pages = new FakePages();
    const previews = new BrowserPreviews(tempDir(), new ManualClock(0), pages.launcher);
    await previews.start('u1', 'a', 'bot');
    pages.title = 'First';
    assert.equal((await previews.navigate('u1', 'a', 'https://example.com/')).title, 'First');
    pages.title = 'Changed by the page';
    assert.equal((await previews.frame('u1', 'a')).state.title, 'First');
    assert.equal((await previews.frame('u1', 'a')).state.title, 'Changed by the page');
    pages.title = 'After the click';
    assert.equal((await previews.takeover('u1', 'a', { type: 'click', x: 1, y: 1 })).title, 'After the click');
    await previews.closeAll();
  });

  test('a drawn frame the client cannot take makes the next read a screenshot', async () => {
    const oversized = Buffer.alloc(MAX_FRAME_BYTES + 1);
    namedJpeg('').copy(oversized, 0, 0, 4);
    oversized.writeUInt16BE(0xffd9, oversized.length - 2);
    const cases: [string, Buffer][] = [
      ['above 4 MiB', oversized],
      ['cut short', namedJpeg('cut').subarray(0, -1)],
      ['a PNG', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex')],
      ['empty', Buffer.alloc(0)],
    ];
    for (const [what, bad] of cases) {
      const pages = new FakePages();
      pages.jpeg = namedJpeg('screenshot');
      const previews = new BrowserPreviews(tempDir(), new ManualClock(0), pages.launcher);
      await previews.start('u1', 'a', 'bot');
      await previews.navigate('u1', 'a', 'https://example.com/');
      pages.draw(namedJpeg('good'));
      assert.equal(imageName(await previews.frame('u1', 'a')), 'good', what);
      pages.draw(bad);
      assert.equal(imageName(await previews.frame('u1', 'a')), 'screenshot', what);
      assert.equal(pages.shots, 1, what);
      await previews.closeAll();
    }
  });

  test('a screenshot begun before an input does not stand for the page after it', async () => {
    const clock = new ManualClock(0);
    const pages = new FakePages(clock);
    const previews = new BrowserPreviews(tempDir(), clock, pages.launcher);
    await previews.start('u1', 'a', 'bot');
    await previews.navigate('u1', 'a', 'https://example.com/');
    pages.jpeg = namedJpeg('before the click');
    pages.hold();
    const early = previews.frame('u1', 'a');
    await turn();
    await previews.takeover('u1', 'a', { type: 'click', x: 1, y: 1 });
    pages.jpeg = namedJpeg('after the click');
    pages.release();
    assert.equal(imageName(await early), 'before the click');
    assert.equal(imageName(await previews.frame('u1', 'a')), 'after the click');
    assert.equal(pages.shots, 2);
    await previews.closeAll();
  });

  test('a page that answers nothing: reads still come back, with the last title and the newest image', async () => {
    const clock = new ManualClock(0);
    const pages = new FakePages(clock);
    const previews = new BrowserPreviews(tempDir(), clock, pages.launcher);
    await previews.start('u1', 'a', 'bot');
    await previews.navigate('u1', 'a', 'https://example.com/');
    pages.draw(namedJpeg('last drawn'));
    pages.stuck = true;
    pages.title = 'Never read';
    const input = previews.takeover('u1', 'a', { type: 'key', key: 'Enter' });
    await turn();
    clock.advance(CHANGED_TITLE_WAIT_MS);
    assert.equal((await input).title, 'Page', 'the title last read');
    pages.hold();
    const answered: Awaited<ReturnType<BrowserPreviews['frame']>>[] = [];
    void previews.frame('u1', 'a').then((reply) => answered.push(reply));
    await turn();
    clock.advance(TITLE_WAIT_MS);
    await turn();
    assert.equal(answered.length, 0, 'waits for the screenshot a while');
    clock.advance(SCREENSHOT_WAIT_MS);
    await turn();
    assert.equal(answered.length, 1);
    assert.equal(answered[0].state.title, 'Page');
    assert.equal(imageName(answered[0]), 'last drawn');
    assert.equal(pages.shots, 1);

    // Stopping answers a read still waiting.
    const waiting = previews.frame('u1', 'a');
    await turn();
    clock.advance(TITLE_WAIT_MS);
    await previews.stop('u1', 'a');
    assert.equal((await waiting).frame, undefined);
    assert.equal(pages.shots, 1, 'the screenshot under way is shared, not repeated');
  });

  test('guest profiles go at stop and at the next start; bot profiles stay until the teammate goes', async () => {
    const dataDir = tempDir();
    fs.mkdirSync(path.join(dataDir, 'browser', 'guest', 'left-by-a-crash'), { recursive: true });
    const pages = new FakePages();
    const previews = new BrowserPreviews(dataDir, new ManualClock(0), pages.launcher);
    assert.equal(fs.existsSync(path.join(dataDir, 'browser', 'guest')), false);
    await previews.start('u1', 'a', 'guest');
    const guest = pages.launched[0];
    assert.ok(guest.startsWith(path.join(dataDir, 'browser', 'guest') + path.sep));
    assert.equal(fs.statSync(guest).mode & 0o777, 0o700);
    await previews.start('u1', 'a', 'bot'); // switching profile closes the guest
    assert.equal(fs.existsSync(guest), false);
    assert.equal(pages.launched[1], path.join(dataDir, 'browser', 'u1', 'a'));
    await previews.stop('u1', 'a');
    assert.equal(fs.existsSync(pages.launched[1]), true);
    await previews.forgetBot('u1', 'a');
    assert.equal(fs.existsSync(pages.launched[1]), false);
    await previews.start('u1', 'b', 'bot');
    await previews.forgetAccount('u1');
    assert.equal(pages.open, 0);
    assert.equal(fs.existsSync(path.join(dataDir, 'browser', 'u1')), false);
  });
});

/** A local page with a form; what it receives and a cookie it sets. */
async function testSite(): Promise<{ base: string; received: string[]; makeBusy: () => void; close: () => Promise<void> }> {
  const received: string[] = [];
  const busyWaiting: http.ServerResponse[] = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (req.method === 'POST') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        received.push(new URLSearchParams(body).get('q') ?? '');
        res.writeHead(200, { 'Content-Type': 'text/html' }).end('<title>Thanks</title>');
      });
      return;
    }
    if (url.pathname === '/set') {
      res.writeHead(200, { 'Content-Type': 'text/html', 'Set-Cookie': 'remember=kept; Max-Age=86400; Path=/' }).end('<title>Set</title>');
      return;
    }
    if (url.pathname === '/busy') {
      // Loads, then keeps its renderer busy for good once the test answers its request for /go.
      res
        .writeHead(200, { 'Content-Type': 'text/html' })
        .end('<title>Busy page</title><p>Busy</p><script>fetch("/go").then(() => { for (;;) {} })</script>');
      return;
    }
    if (url.pathname === '/go') {
      busyWaiting.push(res);
      return;
    }
    if (url.pathname === '/cookie') {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(`<title>cookie:${(req.headers.cookie ?? 'none').replace(/[<>&]/g, '')}</title>`);
      return;
    }
    res
      .writeHead(200, { 'Content-Type': 'text/html' })
      .end(
        '<title>Form page</title><body style="margin:0"><form method="post" action="/send">' +
          '<input name="q" style="position:absolute;left:100px;top:100px;width:400px;height:40px">' +
          '</form><div style="height:5000px"></div></body>',
      );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const makeBusy = () => {
    for (const res of busyWaiting.splice(0)) res.writeHead(200).end();
  };
  return {
    base,
    received,
    makeBusy,
    close: () =>
      new Promise((resolve) => {
        makeBusy();
        server.close(() => resolve());
      }),
  };
}

/** The width and height of a JPEG's first frame, from its start-of-frame marker. */
function jpegSize(jpeg: Buffer): { width: number; height: number } {
  let at = 2;
  while (at + 9 < jpeg.length) {
    assert.equal(jpeg[at], 0xff);
    const marker = jpeg[at + 1];
    if (marker >= 0xc0 && marker <= 0xc3) return { height: jpeg.readUInt16BE(at + 5), width: jpeg.readUInt16BE(at + 7) };
    at += 2 + jpeg.readUInt16BE(at + 2);
  }
  throw new Error('no start-of-frame marker');
}

function chromiumsUsing(folder: string): string[] {
  try {
    return execFileSync('pgrep', ['-f', folder], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return []; // pgrep exits 1 when nothing matches
  }
}

async function until(check: () => boolean, what: string, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('a real Chromium through the routes', { skip: fs.existsSync(CHROMIUM) ? false : `no Chromium at ${CHROMIUM}` }, () => {
  let server: InProcessServer;
  let site: Awaited<ReturnType<typeof testSite>>;
  let client: Client;
  let botId: string;
  const panel = () => `/api/bots/${botId}/browser-panel`;

  /** Chromium reads the page images back: the darkest grey level (0–255) inside a rectangle of one. */
  let reader: Browser;
  const darkest = async (frame: string, area: { x: number; y: number; width: number; height: number }): Promise<number> => {
    const page = await reader.newPage();
    try {
      return await page.evaluate(
        async (base64, area) => {
          const image = new Image();
          image.src = `data:image/jpeg;base64,${base64}`;
          await image.decode();
          const canvas = document.createElement('canvas');
          canvas.width = image.width;
          canvas.height = image.height;
          const context = canvas.getContext('2d')!;
          context.drawImage(image, 0, 0);
          const { data } = context.getImageData(area.x, area.y, area.width, area.height);
          let least = 255;
          for (let at = 0; at < data.length; at += 4) least = Math.min(least, (data[at] + data[at + 1] + data[at + 2]) / 3);
          return least;
        },
        frame,
        area,
      );
    } finally {
      await page.close();
    }
  };

  before(async () => {
    reader = await puppeteer.launch({ executablePath: CHROMIUM, pipe: true, headless: true, userDataDir: tempDir(), args: ['--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] });
    site = await testSite();
    server = await startInProcess({}, {}, undefined, { chromium: CHROMIUM });
    client = new Client(server.base);
    assert.equal((await client.signUp(uniqueEmail('browser'))).status, 200);
    botId = (await client.request('POST', '/api/bots', { body: {} })).json.bot.id;
  });

  after(async () => {
    await reader.close();
    await server.server.close();
    await site.close();
  });

  test('each route refuses what it must, and only the account’s own teammate has a preview', async () => {
    assert.equal((await client.request('POST', `${panel()}/start`, { body: { profile: 'admin' } })).status, 400);
    const notRunning = await client.request('POST', `${panel()}/takeover`, { body: { type: 'key', key: 'Enter' } });
    assert.equal(notRunning.status, 409);
    assert.equal((await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/` } })).status, 409);
    assert.deepEqual((await client.request('GET', `${panel()}/frame`)).json, { state: { running: false, profile: 'bot', takeoverEnabled: false } });

    const other = new Client(server.base);
    assert.equal((await other.signUp(uniqueEmail('other'))).status, 200);
    for (const [method, route, body] of [
      ['GET', 'frame', undefined],
      ['POST', 'start', { profile: 'bot' }],
      ['POST', 'navigate', { url: site.base }],
      ['POST', 'stop', undefined],
      ['POST', 'takeover', { type: 'key', key: 'Tab' }],
    ] as const) {
      const reply = await other.request(method, `${panel()}/${route}`, { body });
      assert.equal(reply.status, 404, `${route}: ${reply.text}`);
    }
    assert.equal((await new Client(server.base).request('GET', `${panel()}/frame`)).status, 401);
  });

  test('open, load a page, take over its form, scroll, keep the cookie across a restart, guest leaves nothing', async () => {
    const started = await client.request('POST', `${panel()}/start`, { body: { profile: 'bot' } });
    assert.equal(started.status, 200, started.text);
    assert.equal(started.json.running, true);
    assert.equal(started.json.takeoverEnabled, true);
    assert.equal((await client.request('GET', `${panel()}/frame`)).json.frame, undefined, 'no image before the first page');

    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'data:text/html,hi']) {
      const refused = await client.request('POST', `${panel()}/navigate`, { body: { url } });
      assert.deepEqual([refused.status, refused.json.error], [400, 'Only web addresses (http or https) can be opened.'], url);
    }
    const failed = await client.request('POST', `${panel()}/navigate`, { body: { url: 'http://127.0.0.1:1/' } });
    assert.equal(failed.status, 200);
    assert.match(failed.json.error, /could not be loaded/);
    assert.equal(failed.json.running, true);

    const loaded = await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/` } });
    assert.equal(loaded.json.title, 'Form page');
    assert.equal(loaded.json.error, undefined);
    const frame = await client.request('GET', `${panel()}/frame`);
    const jpeg = Buffer.from(frame.json.frame, 'base64');
    assert.equal(frame.json.frame, jpeg.toString('base64'), 'standard base64 without line breaks');
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    assert.deepEqual([...jpeg.subarray(-2)], [0xff, 0xd9]);
    assert.ok(jpeg.length <= MAX_FRAME_BYTES);
    assert.deepEqual(jpegSize(jpeg), { width: 1280, height: 800 });

    const input = async (body: object) => {
      const reply = await client.request('POST', `${panel()}/takeover`, { body });
      assert.equal(reply.status, 200, reply.text);
      return reply.json;
    };
    assert.equal((await client.request('POST', `${panel()}/takeover`, { body: { type: 'click', x: 1280, y: 10 } })).status, 400);
    await input({ type: 'click', x: 300, y: 120 });
    await input({ type: 'text', text: 'hellx' });
    await input({ type: 'key', key: 'Backspace' });
    await input({ type: 'text', text: 'o' });
    await input({ type: 'key', key: 'Enter' });
    await until(() => site.received.length > 0, 'the form');
    assert.deepEqual(site.received, ['hello']);

    await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/` } });
    // The read right after a load or an input shows its outcome: the field's left border (x 100, y 100–140) is
    // there after the load and scrolled out of sight after the wheel.
    const field = { x: 99, y: 110, width: 4, height: 20 };
    assert.ok((await darkest((await client.request('GET', `${panel()}/frame`)).json.frame, field)) < 180, 'the field is drawn');
    await input({ type: 'scroll', deltaY: 600 });
    assert.ok((await darkest((await client.request('GET', `${panel()}/frame`)).json.frame, field)) > 235, 'the page moved');

    await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/set` } });
    assert.deepEqual((await client.request('POST', `${panel()}/stop`)).json, { ok: true });
    assert.equal((await client.request('GET', `${panel()}/frame`)).json.state.running, false);
    await client.request('POST', `${panel()}/start`, { body: { profile: 'bot' } });
    assert.equal((await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/cookie` } })).json.title, 'cookie:remember=kept');

    const guestFolder = path.join(server.dataDir, 'browser', 'guest');
    assert.equal((await client.request('POST', `${panel()}/start`, { body: { profile: 'guest' } })).json.profile, 'guest');
    assert.equal((await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/cookie` } })).json.title, 'cookie:none');
    assert.equal(fs.readdirSync(guestFolder).length, 1);
    await client.request('POST', `${panel()}/stop`);
    assert.deepEqual(fs.readdirSync(guestFolder), []);
    assert.deepEqual(chromiumsUsing(path.join(server.dataDir, 'browser')), []);
  });

  test('a page whose renderer is stuck: reads still answer, with its title and an image, and it stops', async () => {
    assert.equal((await client.request('POST', `${panel()}/start`, { body: { profile: 'guest' } })).status, 200);
    assert.equal((await client.request('POST', `${panel()}/navigate`, { body: { url: `${site.base}/busy` } })).json.title, 'Busy page');
    // Reads once while the page still answers, so the preview knows its title.
    assert.equal((await client.request('GET', `${panel()}/frame`)).json.state.title, 'Busy page');
    site.makeBusy();
    await new Promise((r) => setTimeout(r, 500));
    for (let read = 0; read < 2; read++) {
      const started = Date.now();
      const reply = await client.request('GET', `${panel()}/frame`);
      assert.equal(reply.status, 200);
      assert.equal(reply.json.state.title, 'Busy page');
      assert.ok(reply.json.frame, 'the newest image');
      assert.ok(Date.now() - started < SCREENSHOT_WAIT_MS + 2000, `answered in ${Date.now() - started} ms`);
    }
    assert.deepEqual((await client.request('POST', `${panel()}/stop`)).json, { ok: true });
    assert.deepEqual(chromiumsUsing(path.join(server.dataDir, 'browser')), []);
  });

  test('the page streams its frames as Chromium draws it, and the stream ends with the browser', async () => {
    const launch = chromiumLauncher(CHROMIUM);
    assert.ok(launch);
    const profile = tempDir();
    const page = await launch(profile);
    const frames: Buffer[] = [];
    page.onFrame((jpeg) => frames.push(jpeg));
    try {
      await page.goto(`${site.base}/`, 10000);
      await until(() => frames.length > 0, 'a frame of the loaded page');
      for (const jpeg of frames) {
        assert.deepEqual([...jpeg.subarray(0, 3), ...jpeg.subarray(-2)], [0xff, 0xd8, 0xff, 0xff, 0xd9]);
        assert.deepEqual(jpegSize(jpeg), { width: 1280, height: 800 });
      }
      const drawn = frames.length;
      await page.click(300, 120);
      await page.type('streamed');
      await until(() => frames.length > drawn, 'a frame of the typed text');
    } finally {
      await page.close();
    }
    const count = frames.length;
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(frames.length, count, 'no frame after the close');
    assert.deepEqual(chromiumsUsing(profile), []);
  });

  test('deleting the teammate stops its preview and removes its profile', async () => {
    const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot.id;
    assert.equal((await client.request('POST', `/api/bots/${bot}/browser-panel/start`, { body: { profile: 'bot' } })).status, 200);
    const me = (await client.request('GET', '/api/auth/get-session')).json.user.id;
    const profile = path.join(server.dataDir, 'browser', me, bot);
    assert.equal(fs.existsSync(profile), true);
    assert.equal((await client.request('DELETE', `/api/bots/${bot}`)).status, 200);
    assert.equal(fs.existsSync(profile), false);
    assert.deepEqual(chromiumsUsing(profile), []);
  });
});

describe('the built server leaves no Chromium behind', { skip: fs.existsSync(CHROMIUM) && fs.existsSync('dist-server/index.js') ? false : 'needs Chromium and the built server' }, () => {
  for (const ending of ['SIGTERM', 'SIGKILL'] as const) {
    test(`after ${ending}`, async () => {
      const server = await startServer({ ZUV_CHROMIUM: CHROMIUM });
      const client = new Client(server.base);
      assert.equal((await client.signUp(uniqueEmail('ending'))).status, 200);
      const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot.id;
      assert.equal((await client.request('POST', `/api/bots/${bot}/browser-panel/start`, { body: { profile: 'guest' } })).status, 200);
      const folder = path.join(server.dataDir, 'browser');
      assert.notDeepEqual(chromiumsUsing(folder), []);
      if (ending === 'SIGTERM') await server.stop();
      else {
        server.program.child.kill('SIGKILL');
        await new Promise((r) => server.program.child.once('exit', r));
      }
      await until(() => chromiumsUsing(folder).length === 0, 'Chromium to exit', 10000);
    });
  }
});
