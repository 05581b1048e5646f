// The teammates' browser previews: one headless Chromium per running preview (account × teammate), its
// page images, page loads and the user's own clicks, keys and scrolling. A preview nobody looks at for ten
// minutes closes itself; a guest profile leaves nothing behind.
//
// Page images: Chromium takes about 300 ms to produce a screenshot on demand, far too slow for a poll every
// second. So each page streams its frames as Chromium draws them and a read answers with the newest one at
// once. A screenshot is taken only while no frame shows the page as it is: before the first frame, and after a
// load or an input until Chromium draws the page again.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Clock, Timer } from '../clock.js';
import { declare, fields, known, oneOf, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';

export const VIEWPORT = { width: 1280, height: 800 } as const;
export const MAX_PREVIEWS = 4;
export const IDLE_MS = 10 * 60 * 1000;
/** Pollers within this long of one another share one screenshot (when there is no current frame). */
export const FRAME_SHARE_MS = 250;
export const MAX_FRAME_BYTES = 4 * 1024 * 1024;
export const MAX_URL_BYTES = 8000;
export const MAX_TITLE_BYTES = 1024;
export const MAX_ERROR_BYTES = 4096;
export const MAX_TEXT = 10000;
export const MAX_SCROLL = 5000;
const LOAD_TIMEOUT_MS = 20000;
/**
 * The page's title comes from the page's own renderer, which a busy page can keep waiting for long (or for
 * ever). A page-image read answers with the title read since the last load or input and reads it again for the
 * next one; when there is none yet it waits this long for it, then answers with the title last read.
 */
export const TITLE_WAIT_MS = 50;
/** The same wait after a start, load or input, whose reply should carry the new page's title. */
export const CHANGED_TITLE_WAIT_MS = 5000;
/** How long a read waits for a screenshot of a page whose renderer does not answer; it then gives the newest image. */
export const SCREENSHOT_WAIT_MS = 3000;
const QUALITIES = [70, 50, 30, 15, 5];
/** The quality of the streamed frames; a frame above the size limit makes the next read a screenshot at a lower one. */
export const STREAM_QUALITY = QUALITIES[0];

export const TOO_MANY_PREVIEWS = 'Four browser previews are open already. Stop one first.';
export const NO_CHROMIUM = 'Chromium is not installed on this computer, so the browser preview cannot open.';
export const WEB_ADDRESSES_ONLY = 'Only web addresses (http or https) can be opened.';
export const NOT_RUNNING = 'The browser preview is not open. Open it first.';

export type Profile = 'bot' | 'guest';

export interface PanelState {
  running: boolean;
  profile: Profile;
  url?: string;
  title?: string;
  startedAt?: number;
  error?: string;
  takeoverEnabled: boolean;
}

export type TakeoverInput =
  | { type: 'click'; x: number; y: number }
  | { type: 'text'; text: string }
  | { type: 'key'; key: 'Enter' | 'Tab' | 'Backspace' }
  | { type: 'scroll'; deltaY: number };

/** What the previews need of one running browser page; the real one is Chromium, tests may hand in others. */
export interface BrowserPage {
  goto(url: string, timeoutMs: number): Promise<void>;
  url(): string;
  title(): Promise<string>;
  /** A JPEG of the viewport at this quality (1–100). */
  screenshot(quality: number): Promise<Buffer>;
  click(x: number, y: number): Promise<void>;
  type(text: string): Promise<void>;
  press(key: 'Enter' | 'Tab' | 'Backspace'): Promise<void>;
  wheel(deltaY: number): Promise<void>;
  /**
   * Hands each new JPEG of the viewport to `listener` as the page is drawn, newest last, with the time it was
   * drawn (on the previews' clock). A page that does not change sends none. Every frame drawn after a load or an
   * input has ended shows its outcome.
   */
  onFrame(listener: (jpeg: Buffer, drawnAt: number) => void): void;
  close(): Promise<void>;
}

/** A whole JPEG (start and end markers) within the size the client reads. */
export function boundedJpeg(jpeg: Buffer): boolean {
  return jpeg.length >= 5 && jpeg.length <= MAX_FRAME_BYTES && jpeg[0] === 0xff && jpeg[1] === 0xd8 && jpeg[2] === 0xff && jpeg[jpeg.length - 2] === 0xff && jpeg[jpeg.length - 1] === 0xd9;
}

export type LaunchBrowser = (profileDir: string) => Promise<BrowserPage>;

/** Cuts text to at most `max` UTF-8 bytes without splitting a character. */
export function cutToBytes(text: string, max: number): string {
  if (Buffer.byteLength(text) <= max) return text;
  let bytes = 0;
  let end = 0;
  for (const ch of text) {
    const size = Buffer.byteLength(ch);
    if (bytes + size > max) break;
    bytes += size;
    end += ch.length;
  }
  return text.slice(0, end);
}

/** The href of a web address (http or https) of at most `MAX_URL_BYTES`; undefined for anything else. */
function webHref(value: unknown): string | undefined {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '' || Buffer.byteLength(text) > MAX_URL_BYTES) return undefined;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
}

/** The address the user asked for, when it is a web address; anything else (file:, javascript:, data: …) is refused. */
export const WebAddress = declare('browserPreviews.WebAddress', known(webHref, WEB_ADDRESSES_ONLY), 'value');

export function webAddress(value: unknown): string {
  return fields(WebAddress, value);
}

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const graphemesAtMost = (text: string, max: number) => {
  let count = 0;
  for (const _ of segmenter.segment(text)) if (++count > max) return false;
  return true;
};

const NO_SUCH_INPUT = 'That is not an input the browser preview accepts.';
const OUTSIDE = 'A click must fall inside the page (0–1279 across, 0–799 down).';
const within = (max: number) => z.int({ error: OUTSIDE }).min(0, { error: OUTSIDE }).max(max - 1, { error: OUTSIDE });
const TOO_FAR = 'Scroll by at most 5000 pixels at a time.';

/** One take-over input as the request gives it, checked against the viewport and the limits. */
export const Takeover = declare(
  'browserPreviews.Takeover',
  z.discriminatedUnion(
    'type',
    [
      z.object({ type: z.literal('click'), x: within(VIEWPORT.width), y: within(VIEWPORT.height) }),
      z.object({
        type: z.literal('text'),
        text: text('Type some text first.')
          .min(1, { error: 'Type some text first.', abort: true })
          .refine((typed) => graphemesAtMost(typed, MAX_TEXT), refusal(`Type at most ${MAX_TEXT} characters at a time.`)),
      }),
      z.object({ type: z.literal('key'), key: oneOf('Only Enter, Tab and Backspace can be pressed.', ['Enter', 'Tab', 'Backspace']) }),
      z.object({ type: z.literal('scroll'), deltaY: z.number({ error: TOO_FAR }).min(-MAX_SCROLL, { error: TOO_FAR }).max(MAX_SCROLL, { error: TOO_FAR }) }),
    ],
    { error: NO_SUCH_INPUT },
  ),
);

export function takeoverInput(body: Record<string, unknown>): TakeoverInput {
  return fields(Takeover, body);
}

interface Preview {
  userId: string;
  botId: string;
  profile: Profile;
  profileDir: string;
  page: BrowserPage;
  startedAt: number;
  /** Set once a page was asked for: there is nothing to show before. */
  loaded: boolean;
  error?: string;
  lastUsed: number;
  idleTimer?: Timer;
  /** The newest page image, streamed or a screenshot. */
  newest?: Buffer;
  /** Whether `newest` was drawn after the last load or input ended, so shows the page as it is. */
  current: boolean;
  /** Loads and inputs under way, and when the last one ended. */
  changing: number;
  changedAt: number;
  /** Raised as each load or input starts and ends: a screenshot begun before one may not show its outcome. */
  generation: number;
  /** The page's title as last read, and the read under way (one at a time, unless a load or input came since). */
  title: string;
  titleRead?: { generation: number; done: Promise<void> };
  /** The generation `title` was read in. */
  titleGeneration: number;
  /** Reads waiting for the next current image. */
  waiting: Set<(jpeg: Buffer | undefined) => void>;
  shot?: { at: number; generation: number; settled: boolean; frame: Promise<Buffer | undefined> };
}

const STOPPED: PanelState = { running: false, profile: 'bot', takeoverEnabled: false };

export class BrowserPreviews {
  private readonly previews = new Map<string, Preview>();
  /** Previews being launched, counted against the cap so two starts at once cannot pass it. */
  private readonly launching = new Set<string>();
  /** One operation at a time per preview: a start, stop or load waits for the one before. */
  private readonly queues = new Map<string, Promise<unknown>>();
  private readonly root: string;
  private closed = false;

  constructor(
    dataDir: string,
    private readonly clock: Clock,
    /** Undefined when this computer has no Chromium. */
    private readonly launch: LaunchBrowser | undefined,
  ) {
    this.root = path.join(dataDir, 'browser');
    // Guest profiles are removed when they stop; one left by a crash goes now.
    fs.rmSync(path.join(this.root, 'guest'), { recursive: true, force: true });
  }

  private key(userId: string, botId: string): string {
    return `${userId}\n${botId}`;
  }

  private serial<T>(key: string, work: () => Promise<T>): Promise<T> {
    const before = this.queues.get(key) ?? Promise.resolve();
    const next = before.then(work, work);
    const settled = next.catch(() => undefined);
    this.queues.set(key, settled);
    void settled.then(() => {
      if (this.queues.get(key) === settled) this.queues.delete(key);
    });
    return next;
  }

  /** A folder inside browser/ only: the ids come from the database and the id rule, this keeps it so. */
  private folder(...parts: string[]): string {
    const folder = path.resolve(this.root, ...parts);
    if (!folder.startsWith(this.root + path.sep)) throw new Error('browser profile folder outside its root');
    return folder;
  }

  private touch(preview: Preview): void {
    preview.lastUsed = this.clock.now();
  }

  private armIdle(preview: Preview, ms: number): void {
    preview.idleTimer = this.clock.setTimer(() => {
      if (this.previews.get(this.key(preview.userId, preview.botId)) !== preview) return;
      const idle = this.clock.now() - preview.lastUsed;
      if (idle >= IDLE_MS) {
        console.log('[browser] closing a preview nobody looked at for ten minutes');
        void this.stop(preview.userId, preview.botId);
      } else {
        this.armIdle(preview, IDLE_MS - idle);
      }
    }, ms);
  }

  async state(preview: Preview | undefined, polled = false): Promise<PanelState> {
    if (preview === undefined) return { ...STOPPED };
    const state: PanelState = { running: true, profile: preview.profile, startedAt: preview.startedAt, takeoverEnabled: true };
    if (preview.loaded) {
      const url = preview.page.url();
      if (Buffer.byteLength(url) <= MAX_URL_BYTES) state.url = url;
      const title = await this.pageTitle(preview, polled);
      if (title !== '') state.title = cutToBytes(title, MAX_TITLE_BYTES);
    }
    if (preview.error !== undefined) state.error = cutToBytes(preview.error, MAX_ERROR_BYTES);
    return state;
  }

  private pageTitle(preview: Preview, polled: boolean): Promise<string> {
    const known = preview.titleGeneration === preview.generation;
    if (preview.titleRead === undefined || preview.titleRead.generation !== preview.generation) {
      const read = {
        generation: preview.generation,
        done: preview.page.title().then(
          (title) => {
            if (preview.titleRead !== read) return;
            preview.title = title;
            preview.titleGeneration = read.generation;
          },
          () => {
            if (preview.titleRead !== read) return;
            preview.title = '';
            preview.titleGeneration = read.generation;
          },
        ),
      };
      preview.titleRead = read;
      void read.done.then(() => {
        if (preview.titleRead === read) preview.titleRead = undefined;
      });
    }
    if (polled && known) return Promise.resolve(preview.title);
    const read = preview.titleRead.done;
    return new Promise((resolve) => {
      const timer = this.clock.setTimer(() => resolve(preview.title), polled ? TITLE_WAIT_MS : CHANGED_TITLE_WAIT_MS);
      void read.then(() => {
        timer.cancel();
        resolve(preview.title);
      });
    });
  }

  get running(): number {
    return this.previews.size;
  }

  start(userId: string, botId: string, profile: Profile): Promise<PanelState> {
    const key = this.key(userId, botId);
    return this.serial(key, async () => {
      const current = this.previews.get(key);
      if (current !== undefined && current.profile === profile) {
        this.touch(current);
        return this.state(current);
      }
      if (current !== undefined) await this.close(current);
      if (this.launch === undefined) throw ApiError.sentence(409, NO_CHROMIUM);
      if (this.closed || this.previews.size + this.launching.size >= MAX_PREVIEWS) throw ApiError.sentence(409, TOO_MANY_PREVIEWS);
      const profileDir = profile === 'bot' ? this.folder(userId, botId) : this.folder('guest', crypto.randomBytes(12).toString('hex'));
      fs.mkdirSync(profileDir, { recursive: true, mode: 0o700 });
      fs.chmodSync(profileDir, 0o700);
      this.launching.add(key);
      let page: BrowserPage;
      try {
        page = await this.launch(profileDir);
      } catch (error) {
        if (profile === 'guest') fs.rmSync(profileDir, { recursive: true, force: true });
        console.error(`[browser] Chromium did not start: ${(error as Error)?.message ?? String(error)}`);
        throw ApiError.sentence(500, 'The browser could not start. Try again.');
      } finally {
        this.launching.delete(key);
      }
      if (this.closed) {
        await page.close().catch(() => undefined);
        throw ApiError.sentence(409, NOT_RUNNING);
      }
      const now = this.clock.now();
      const preview: Preview = {
        userId,
        botId,
        profile,
        profileDir,
        page,
        startedAt: now,
        loaded: false,
        lastUsed: now,
        current: false,
        changing: 0,
        changedAt: now,
        title: '',
        titleGeneration: -1,
        generation: 0,
        waiting: new Set(),
      };
      this.previews.set(key, preview);
      page.onFrame((jpeg, drawnAt) => this.drawn(preview, jpeg, drawnAt));
      this.armIdle(preview, IDLE_MS);
      return this.state(preview);
    });
  }

  private running_(userId: string, botId: string): Preview {
    const preview = this.previews.get(this.key(userId, botId));
    if (preview === undefined) throw ApiError.sentence(409, NOT_RUNNING);
    this.touch(preview);
    return preview;
  }

  navigate(userId: string, botId: string, address: unknown): Promise<PanelState> {
    const url = webAddress(address);
    return this.serial(this.key(userId, botId), async () => {
      const preview = this.running_(userId, botId);
      preview.loaded = true;
      await this.changing(preview, async () => {
        try {
          await preview.page.goto(url, LOAD_TIMEOUT_MS);
          delete preview.error;
        } catch (error) {
          // A page that fails to load is the preview's news, not a failed request: the browser keeps running.
          const reason = String((error as Error)?.message ?? error).split('\n')[0];
          preview.error = `The page could not be loaded: ${reason}`;
        }
      });
      return this.state(preview);
    });
  }

  /** The current state and, once a page was asked for, a JPEG of it (≤ 4 MiB). */
  async frame(userId: string, botId: string): Promise<{ state: PanelState; frame?: string }> {
    const preview = this.previews.get(this.key(userId, botId));
    if (preview === undefined) return { state: { ...STOPPED } };
    this.touch(preview);
    const state = await this.state(preview, true);
    if (!preview.loaded || this.previews.get(this.key(userId, botId)) !== preview) return { state };
    const jpeg = preview.current && preview.newest !== undefined ? preview.newest : await this.currentImage(preview);
    return jpeg === undefined ? { state } : { state, frame: jpeg.toString('base64') };
  }

  /** A frame of the page arrived from its stream. */
  private drawn(preview: Preview, jpeg: Buffer, drawnAt: number): void {
    if (this.previews.get(this.key(preview.userId, preview.botId)) !== preview) return;
    if (!boundedJpeg(jpeg)) {
      // The page as it is now cannot be sent at the stream's quality: the next read takes a smaller screenshot.
      preview.current = false;
      return;
    }
    preview.newest = jpeg;
    // A frame drawn while a load or input was under way may show the page halfway, even when it arrives after.
    preview.current = preview.changing === 0 && drawnAt >= preview.changedAt;
    if (preview.current) this.wake(preview, jpeg);
  }

  private wake(preview: Preview, jpeg: Buffer | undefined): void {
    const waiting = [...preview.waiting];
    preview.waiting.clear();
    for (const resolve of waiting) resolve(jpeg);
  }

  /**
   * An image of the page as it is, when the newest frame may be older than the last load or input: whichever
   * comes first of the next streamed frame and a screenshot (which makes Chromium draw, so the stream's frame
   * often wins). Undefined when the screenshot fails and no frame came; the newest image, however old, when
   * neither comes in time (a page busy for ever answers neither).
   */
  private currentImage(preview: Preview): Promise<Buffer | undefined> {
    return new Promise((resolve) => {
      const timer = this.clock.setTimer(() => done(preview.newest), SCREENSHOT_WAIT_MS);
      const done = (jpeg: Buffer | undefined) => {
        preview.waiting.delete(done);
        timer.cancel();
        resolve(jpeg);
      };
      preview.waiting.add(done);
      void this.sharedScreenshot(preview).then(done);
    });
  }

  /** One screenshot for every read while it is under way and for 250 ms after, unless a load or input came since. */
  private sharedScreenshot(preview: Preview): Promise<Buffer | undefined> {
    const now = this.clock.now();
    const shot = preview.shot;
    if (shot !== undefined && shot.generation === preview.generation && (!shot.settled || (now - shot.at < FRAME_SHARE_MS && now >= shot.at))) {
      return shot.frame;
    }
    const generation = preview.generation;
    const frame = this.screenshot(preview.page).then(
      (jpeg) => {
        // Taken with no load or input in between: it shows the page as it is, until the stream draws a newer one.
        if (!preview.current && preview.changing === 0 && preview.generation === generation) {
          preview.newest = jpeg;
          preview.current = true;
          this.wake(preview, jpeg);
        }
        return jpeg;
      },
      () => undefined,
    );
    const taken = { at: now, generation, settled: false, frame };
    void frame.then(() => {
      taken.settled = true;
      taken.at = this.clock.now();
    });
    preview.shot = taken;
    return frame;
  }

  private async screenshot(page: BrowserPage): Promise<Buffer> {
    for (const quality of QUALITIES) {
      const jpeg = await page.screenshot(quality);
      if (jpeg.length <= MAX_FRAME_BYTES) return jpeg;
    }
    throw new Error('page image too large');
  }

  /** Runs a load or an input: until the page is drawn after it, its newest frame no longer counts as current. */
  private async changing<T>(preview: Preview, work: () => Promise<T>): Promise<T> {
    preview.changing++;
    preview.generation++;
    preview.current = false;
    try {
      return await work();
    } finally {
      preview.changing--;
      preview.changedAt = this.clock.now();
      preview.generation++;
      preview.current = false;
    }
  }

  takeover(userId: string, botId: string, input: TakeoverInput): Promise<PanelState> {
    return this.serial(this.key(userId, botId), async () => {
      const preview = this.running_(userId, botId);
      const page = preview.page;
      await this.changing(preview, async () => {
        switch (input.type) {
          case 'click':
            await page.click(input.x, input.y);
            break;
          case 'text':
            await page.type(input.text);
            break;
          case 'key':
            await page.press(input.key);
            break;
          case 'scroll':
            await page.wheel(input.deltaY);
            break;
        }
      });
      return this.state(preview);
    });
  }

  stop(userId: string, botId: string): Promise<void> {
    const key = this.key(userId, botId);
    return this.serial(key, async () => {
      const preview = this.previews.get(key);
      if (preview !== undefined) await this.close(preview);
    });
  }

  private async close(preview: Preview): Promise<void> {
    const key = this.key(preview.userId, preview.botId);
    if (this.previews.get(key) === preview) this.previews.delete(key);
    preview.idleTimer?.cancel();
    this.wake(preview, undefined);
    await preview.page.close().catch(() => undefined);
    if (preview.profile === 'guest') fs.rmSync(preview.profileDir, { recursive: true, force: true });
  }

  /** A deleted teammate: its preview stops and its profile (cookies, history) goes. */
  async forgetBot(userId: string, botId: string): Promise<void> {
    await this.stop(userId, botId);
    fs.rmSync(this.folder(userId, botId), { recursive: true, force: true });
  }

  /** A deleted account: every preview of it stops and its profiles go. */
  async forgetAccount(userId: string): Promise<void> {
    const mine = [...this.previews.values()].filter((p) => p.userId === userId);
    await Promise.all(mine.map((p) => this.stop(p.userId, p.botId)));
    fs.rmSync(this.folder(userId), { recursive: true, force: true });
  }

  /** The server stops: every browser closes before it exits. */
  async closeAll(): Promise<void> {
    this.closed = true;
    await Promise.all([...this.previews.values()].map((p) => this.close(p)));
  }
}
