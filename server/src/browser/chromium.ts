// Headless Chromium for the browser previews, driven over a pipe: when this process dies, even by kill -9,
// the pipe closes and Chromium exits with it.
import fs from 'node:fs';
import type { BrowserPage, LaunchBrowser } from './browserPreviews.js';
import { STREAM_QUALITY, VIEWPORT } from './browserPreviews.js';

/** Debian's binary itself: its /usr/bin/chromium wrapper prints a shell error from its memory check. */
export const DEFAULT_CHROMIUM = '/usr/lib/chromium/chromium';

function executable(file: string): boolean {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

let sandboxNoted = false;

/** Frames arrive at most this much out of order; a frame stamped further back follows a clock set back. */
const CLOCK_SET_BACK_MS = 2000;

/** The launcher for this computer's Chromium, or undefined when it has none. */
export function chromiumLauncher(file: string = DEFAULT_CHROMIUM): LaunchBrowser | undefined {
  if (!executable(file)) {
    console.log(`[browser] no Chromium at ${file}: browser previews cannot open`);
    return undefined;
  }
  const asRoot = process.getuid?.() === 0;
  return async (profileDir) => {
    // Chromium's sandbox refuses to run as root; a server run as root gives it up, and says so once.
    if (asRoot && !sandboxNoted) {
      sandboxNoted = true;
      console.log('[browser] the server runs as root: Chromium runs without its sandbox');
    }
    // Loaded with the first browser: the library is over a second of every server start otherwise.
    const { default: puppeteer } = await import('puppeteer-core');
    const browser = await puppeteer.launch({
      executablePath: file,
      pipe: true,
      headless: true,
      userDataDir: profileDir,
      defaultViewport: { ...VIEWPORT },
      // The server closes its browsers itself when it is told to stop.
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
      // No scrollbars: with one, a page that overflows was drawn into frames a scrollbar narrower than the
      // viewport, or not, as the frame fell; the preview's frames are always the viewport's size.
      args: ['--disable-gpu', '--hide-scrollbars', '--no-first-run', '--no-default-browser-check', '--disable-dev-shm-usage', ...(asRoot ? ['--no-sandbox'] : [])],
    });
    try {
      const page = (await browser.pages())[0] ?? (await browser.newPage());
      await page.setViewport({ ...VIEWPORT });
      // The page's frames as Chromium draws them (the DevTools screencast), each acknowledged at once: Chromium
      // sends the next only after that.
      const devtools = await page.createCDPSession();
      let listener: ((jpeg: Buffer, drawnAt: number) => void) | undefined;
      let newestDrawn = -Infinity;
      devtools.on('Page.screencastFrame', (event) => {
        void devtools.send('Page.screencastFrameAck', { sessionId: event.sessionId }).catch(() => undefined);
        // Frames are encoded apart and may arrive late and out of order: an older one never replaces a newer
        // one. Chromium stamps them with this computer's time in seconds; a stamp far behind the newest means
        // the clock was set back, and the stream starts over from it.
        const drawnAt = event.metadata.timestamp === undefined ? Date.now() : event.metadata.timestamp * 1000;
        if (drawnAt < newestDrawn && newestDrawn - drawnAt < CLOCK_SET_BACK_MS) return;
        const jpeg = Buffer.from(event.data, 'base64');
        // A frame drawn while the page still laid out a scrollbar comes narrower than the viewport; the
        // preview shows only whole frames, and the next one follows at once.
        const size = jpegFrameSize(jpeg);
        if (size && (size.width !== VIEWPORT.width || size.height !== VIEWPORT.height)) return;
        newestDrawn = drawnAt;
        listener?.(jpeg, drawnAt);
      });
      // The command line's --hide-scrollbars is not honoured by every headless mode (a frame now and then
      // came 14 px narrower, its scrollbar cut off): the page is told so directly as well.
      await devtools.send('Emulation.setScrollbarsHidden', { hidden: true }).catch(() => undefined);
      await devtools.send('Page.startScreencast', { format: 'jpeg', quality: STREAM_QUALITY, maxWidth: VIEWPORT.width, maxHeight: VIEWPORT.height });
      // Chromium acknowledges an input, and ends a load, before it draws the outcome. Each waits until the page
      // has drawn twice since, so every frame stamped after it shows the outcome; a second at most, for a page
      // too busy to draw.
      const drawnTwice = () =>
        Promise.race([
          page.evaluate(() => new Promise<void>((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn())))).catch(() => undefined),
          new Promise((r) => setTimeout(r, 1000).unref()),
        ]);
      let mouse = { x: VIEWPORT.width / 2, y: VIEWPORT.height / 2 };
      const preview: BrowserPage = {
        goto: async (url, timeoutMs) => {
          try {
            await page.goto(url, { waitUntil: 'load', timeout: timeoutMs });
          } finally {
            await drawnTwice();
          }
        },
        url: () => page.url(),
        title: () => page.title(),
        screenshot: async (quality) => Buffer.from(await page.screenshot({ type: 'jpeg', quality, optimizeForSpeed: true })),
        click: async (x, y) => {
          mouse = { x, y };
          await page.mouse.click(x, y);
          await drawnTwice();
        },
        type: async (text) => {
          await page.keyboard.type(text);
          await drawnTwice();
        },
        press: async (key) => {
          await page.keyboard.press(key);
          await drawnTwice();
        },
        wheel: async (deltaY) => {
          // The wheel scrolls whatever is under the pointer: where the user last clicked, else the middle.
          await page.mouse.move(mouse.x, mouse.y);
          await page.mouse.wheel({ deltaY });
          await drawnTwice();
        },
        onFrame: (receive) => {
          listener = receive;
        },
        close: async () => {
          listener = undefined;
          // Bounded: the browser closes below either way.
          await Promise.race([devtools.send('Page.stopScreencast').catch(() => undefined), new Promise((r) => setTimeout(r, 1000).unref())]);
          await browser.close();
        },
      };
      return preview;
    } catch (error) {
      await browser.close().catch(() => undefined);
      throw error;
    }
  };
}

/** The width and height a JPEG's start-of-frame marker names; none for data that is no JPEG. */
function jpegFrameSize(jpeg: Buffer): { width: number; height: number } | undefined {
  if (jpeg.length < 4 || jpeg[0] !== 0xff || jpeg[1] !== 0xd8) return undefined;
  let at = 2;
  while (at + 9 < jpeg.length) {
    if (jpeg[at] !== 0xff) return undefined;
    const marker = jpeg[at + 1];
    if (marker >= 0xc0 && marker <= 0xc3) return { height: jpeg.readUInt16BE(at + 5), width: jpeg.readUInt16BE(at + 7) };
    at += 2 + jpeg.readUInt16BE(at + 2);
  }
  return undefined;
}
