// The teammates' browser previews: one headless Chromium per running preview (account × teammate), its
// screenshots, page loads and the user's own clicks, keys and scrolling. A preview nobody looks at for ten
// minutes closes itself; a guest profile leaves nothing behind.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Clock, Timer } from '../clock.js';
import { ApiError } from '../http/respond.js';

export const VIEWPORT = { width: 1280, height: 800 } as const;
export const MAX_PREVIEWS = 4;
export const IDLE_MS = 10 * 60 * 1000;
/** Pollers within this long of one another share one screenshot. */
export const FRAME_SHARE_MS = 250;
export const MAX_FRAME_BYTES = 4 * 1024 * 1024;
export const MAX_URL_BYTES = 8000;
export const MAX_TITLE_BYTES = 1024;
export const MAX_ERROR_BYTES = 4096;
export const MAX_TEXT = 10000;
export const MAX_SCROLL = 5000;
const LOAD_TIMEOUT_MS = 20000;
const QUALITIES = [70, 50, 30, 15, 5];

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
  close(): Promise<void>;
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

/** The address the user asked for, when it is a web address; anything else (file:, javascript:, data: …) is refused. */
export function webAddress(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '' || Buffer.byteLength(text) > MAX_URL_BYTES) throw ApiError.sentence(400, WEB_ADDRESSES_ONLY);
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw ApiError.sentence(400, WEB_ADDRESSES_ONLY);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw ApiError.sentence(400, WEB_ADDRESSES_ONLY);
  return url.href;
}

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** One take-over input as the request gives it, checked against the viewport and the limits. */
export function takeoverInput(body: Record<string, unknown>): TakeoverInput {
  const refuse = (sentence: string) => ApiError.sentence(400, sentence);
  switch (body.type) {
    case 'click': {
      const { x, y } = body;
      const inside = (v: unknown, max: number) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v < max;
      if (!inside(x, VIEWPORT.width) || !inside(y, VIEWPORT.height)) throw refuse('A click must fall inside the page (0–1279 across, 0–799 down).');
      return { type: 'click', x: x as number, y: y as number };
    }
    case 'text': {
      const text = body.text;
      if (typeof text !== 'string' || text === '') throw refuse('Type some text first.');
      let count = 0;
      for (const _ of segmenter.segment(text)) if (++count > MAX_TEXT) throw refuse(`Type at most ${MAX_TEXT} characters at a time.`);
      return { type: 'text', text };
    }
    case 'key': {
      const key = body.key;
      if (key !== 'Enter' && key !== 'Tab' && key !== 'Backspace') throw refuse('Only Enter, Tab and Backspace can be pressed.');
      return { type: 'key', key };
    }
    case 'scroll': {
      const deltaY = body.deltaY;
      if (typeof deltaY !== 'number' || !Number.isFinite(deltaY) || Math.abs(deltaY) > MAX_SCROLL) throw refuse('Scroll by at most 5000 pixels at a time.');
      return { type: 'scroll', deltaY };
    }
    default:
      throw refuse('That is not an input the browser preview accepts.');
  }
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
  shot?: { at: number; frame: Promise<Buffer> };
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

  async state(preview: Preview | undefined): Promise<PanelState> {
    if (preview === undefined) return { ...STOPPED };
    const state: PanelState = { running: true, profile: preview.profile, startedAt: preview.startedAt, takeoverEnabled: true };
    if (preview.loaded) {
      const url = preview.page.url();
      if (Buffer.byteLength(url) <= MAX_URL_BYTES) state.url = url;
      const title = await preview.page.title().catch(() => '');
      if (title !== '') state.title = cutToBytes(title, MAX_TITLE_BYTES);
    }
    if (preview.error !== undefined) state.error = cutToBytes(preview.error, MAX_ERROR_BYTES);
    return state;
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
      const preview: Preview = { userId, botId, profile, profileDir, page, startedAt: now, loaded: false, lastUsed: now };
      this.previews.set(key, preview);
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
      preview.shot = undefined;
      try {
        await preview.page.goto(url, LOAD_TIMEOUT_MS);
        delete preview.error;
      } catch (error) {
        // A page that fails to load is the preview's news, not a failed request: the browser keeps running.
        const reason = String((error as Error)?.message ?? error).split('\n')[0];
        preview.error = `The page could not be loaded: ${reason}`;
      }
      return this.state(preview);
    });
  }

  /** The current state and, once a page was asked for, a JPEG of it (≤ 4 MiB). */
  async frame(userId: string, botId: string): Promise<{ state: PanelState; frame?: string }> {
    const preview = this.previews.get(this.key(userId, botId));
    if (preview === undefined) return { state: { ...STOPPED } };
    this.touch(preview);
    const state = await this.state(preview);
    if (!preview.loaded) return { state };
    const now = this.clock.now();
    if (preview.shot === undefined || now - preview.shot.at >= FRAME_SHARE_MS || now < preview.shot.at) {
      preview.shot = { at: now, frame: this.screenshot(preview.page) };
    }
    const shot = await preview.shot.frame.catch(() => undefined);
    return shot === undefined ? { state } : { state, frame: shot.toString('base64') };
  }

  private async screenshot(page: BrowserPage): Promise<Buffer> {
    for (const quality of QUALITIES) {
      const jpeg = await page.screenshot(quality);
      if (jpeg.length <= MAX_FRAME_BYTES) return jpeg;
    }
    throw new Error('page image too large');
  }

  takeover(userId: string, botId: string, input: TakeoverInput): Promise<PanelState> {
    return this.serial(this.key(userId, botId), async () => {
      const preview = this.running_(userId, botId);
      preview.shot = undefined;
      const page = preview.page;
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
