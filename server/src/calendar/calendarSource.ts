// The agenda this server offers: one iCalendar file or address on this machine (ZUV_CALENDAR_ICS). Reading
// and expanding it happen on a worker thread (see calendarWorker.ts), so no calendar can hold up the server's
// other requests; this side reads the bytes, within their size limit, and waits for the worker's answers.
import fs from 'node:fs/promises';
import { Worker } from 'node:worker_threads';
import type { AgendaEvent, WorkerAsk, WorkerReply, WorkerRequest } from './calendarWorker.js';
import { log } from '../log.js';
import { startWorker } from '../workerThread.js';
import { startOfDay } from './zonedDay.js';

export type { AgendaEvent } from './calendarWorker.js';

export const MAX_CALENDAR_BYTES = 10 * 1024 * 1024;
/** A calendar is read again at most this often. */
const REFRESH_MS = 5 * 60 * 1000;
/** The longest the worker may take to read a calendar, and to answer for one day, before it is stopped. */
const LOAD_DEADLINE_MS = 20_000;
const DAY_DEADLINE_MS = 3000;
const TOO_LARGE = 'The calendar is larger than 10 MB.';
const TOO_SLOW = 'This day may be missing events: the calendar took too long to read.';

export class CalendarUnavailable extends Error {}

interface Loaded {
  at: number;
  name: string;
  timeZone: string;
}

/** The worker thread, started from the compiled file, or through the TypeScript loader when run from source. */
function startCalendarWorker(): Worker {
  return startWorker(import.meta.url, 'calendarWorker');
}

/**
 * The address without the user and password it may carry (a calendar server's usual form), and those as the
 * Basic authorization they stand for: a request cannot carry them in its address.
 */
export function withoutCredentials(location: string): { address: string; authorization?: string } {
  let url: URL;
  try {
    url = new URL(location);
  } catch {
    return { address: location };
  }
  if (url.username === '' && url.password === '') return { address: location };
  const user = decodeURIComponent(url.username);
  const password = decodeURIComponent(url.password);
  url.username = '';
  url.password = '';
  return { address: url.href, authorization: `Basic ${Buffer.from(`${user}:${password}`, 'utf8').toString('base64')}` };
}

/** The bytes of a download, refused as soon as they pass the limit (not once they are all in). */
async function download(location: string): Promise<string> {
  let res: Response;
  try {
    const { address, authorization } = withoutCredentials(location);
    res = await fetch(address, { signal: AbortSignal.timeout(20_000), ...(authorization !== undefined ? { headers: { Authorization: authorization } } : {}) });
  } catch {
    throw new CalendarUnavailable('The calendar address could not be reached.');
  }
  if (!res.ok) {
    await res.body?.cancel().catch(() => undefined);
    throw new CalendarUnavailable(`The calendar address answered with an error (${res.status}).`);
  }
  const declared = Number(res.headers.get('content-length') ?? NaN);
  if (declared > MAX_CALENDAR_BYTES || res.body === null) {
    await res.body?.cancel().catch(() => undefined);
    if (res.body === null) throw new CalendarUnavailable('The calendar address sent nothing.');
    throw new CalendarUnavailable(TOO_LARGE);
  }
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > MAX_CALENDAR_BYTES) {
        await reader.cancel().catch(() => undefined);
        throw new CalendarUnavailable(TOO_LARGE);
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof CalendarUnavailable) throw error;
    throw new CalendarUnavailable('The calendar address could not be reached.');
  }
  return Buffer.concat(chunks).toString('utf8');
}

/** A file's text, read no further than the limit (a file that grows while it is read is refused too). */
async function readFile(location: string): Promise<string> {
  let handle: fs.FileHandle;
  try {
    handle = await fs.open(location, 'r');
  } catch {
    throw new CalendarUnavailable('The calendar file could not be read.');
  }
  try {
    if (!(await handle.stat()).isFile()) throw new CalendarUnavailable('The calendar file could not be read.');
    const buffer = Buffer.alloc(MAX_CALENDAR_BYTES + 1);
    let length = 0;
    for (;;) {
      const { bytesRead } = await handle.read(buffer, length, buffer.length - length, length);
      if (bytesRead === 0) break;
      length += bytesRead;
      if (length > MAX_CALENDAR_BYTES) throw new CalendarUnavailable(TOO_LARGE);
    }
    return buffer.subarray(0, length).toString('utf8');
  } catch (error) {
    if (error instanceof CalendarUnavailable) throw error;
    throw new CalendarUnavailable('The calendar file could not be read.');
  } finally {
    await handle.close();
  }
}

export class CalendarSource {
  private loaded?: Loaded;
  private loading?: Promise<Loaded>;
  /** What the last read left out, as last logged. */
  private skippedNote?: string;
  private worker?: Worker;
  private readonly pending = new Map<number, (reply: WorkerReply | undefined) => void>();
  private nextId = 1;

  constructor(
    /** An absolute file path or an http(s) address. */
    private readonly location: string,
    private readonly now: () => number,
  ) {}

  private read(): Promise<string> {
    return /^https?:\/\//i.test(this.location) ? download(this.location) : readFile(this.location);
  }

  /** Sends a request to the worker; undefined when it did not answer in time (the worker is then stopped). */
  private ask(request: WorkerAsk, deadlineMs: number): Promise<WorkerReply | undefined> {
    if (this.worker === undefined) {
      const worker = startCalendarWorker();
      worker.unref();
      worker.on('message', (reply: WorkerReply) => {
        const resolve = this.pending.get(reply.id);
        this.pending.delete(reply.id);
        resolve?.(reply);
      });
      worker.on('error', (error) => log.error(`[server] the calendar reader stopped: ${error.message}`));
      worker.on('exit', () => this.dropWorker(worker));
      this.worker = worker;
    }
    const worker = this.worker;
    const id = this.nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        // A calendar that keeps the worker busy this long is not waited for: the worker and what it had
        // read go, and the next request starts over.
        log.error('[server] the calendar reader took too long and was stopped');
        void worker.terminate();
        this.dropWorker(worker);
      }, deadlineMs);
      this.pending.set(id, (reply) => {
        clearTimeout(timer);
        resolve(reply);
      });
      worker.postMessage({ ...request, id } as WorkerRequest);
    });
  }

  private dropWorker(worker: Worker): void {
    if (this.worker !== worker) return;
    this.worker = undefined;
    this.loaded = undefined;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const resolve of waiting) resolve(undefined);
  }

  async calendar(): Promise<Loaded> {
    if (this.loaded !== undefined && this.now() - this.loaded.at < REFRESH_MS) return this.loaded;
    this.loading ??= this.load().finally(() => (this.loading = undefined));
    return this.loading;
  }

  private async load(): Promise<Loaded> {
    const text = await this.read();
    const reply = await this.ask({ kind: 'load', text }, LOAD_DEADLINE_MS);
    if (reply === undefined) throw new CalendarUnavailable('The calendar took too long to read.');
    if (!reply.ok) throw new CalendarUnavailable(reply.error);
    if (!('name' in reply)) throw new CalendarUnavailable('The calendar could not be read.');
    // One line for the whole file, however many of its parts are left out, and not again at each re-read.
    const skipped = reply.skipped.count === 0 ? undefined : `${reply.skipped.count} part(s) that could not be read${reply.skipped.line !== undefined ? ` (the first at line ${reply.skipped.line})` : ''}`;
    if (skipped !== undefined && skipped !== this.skippedNote) log.warn(`[server] the calendar has ${skipped}; the rest is shown`);
    this.skippedNote = skipped;
    this.loaded = { at: this.now(), name: reply.name, timeZone: reply.timeZone };
    return this.loaded;
  }

  /**
   * The events that overlap that day in that zone, earliest first; `complete` false (with a note) when the day
   * was not read whole within its budget.
   */
  async day(date: string, timeZone: string): Promise<{ events: AgendaEvent[]; complete: boolean; note?: string }> {
    await this.calendar();
    const [year, month, day] = date.split('-').map(Number);
    const from = startOfDay(year, month, day, timeZone);
    const next = new Date(Date.UTC(year, month - 1, day + 1));
    const to = startOfDay(next.getUTCFullYear(), next.getUTCMonth() + 1, next.getUTCDate(), timeZone);
    const reply = await this.ask({ kind: 'day', date, from, to, timeZone }, DAY_DEADLINE_MS);
    if (reply === undefined) return { events: [], complete: false, note: TOO_SLOW };
    if (!reply.ok) {
      log.error(`[server] a day of the calendar could not be read: ${reply.error}`);
      throw new CalendarUnavailable('The calendar could not be read.');
    }
    if (!('events' in reply)) throw new CalendarUnavailable('The calendar could not be read.');
    if (reply.skipped !== undefined) log.warn(`[server] the calendar has ${reply.skipped.count} more event(s) whose repeats could not be read; they are left out`);
    return { events: reply.events, complete: reply.complete, ...(reply.note !== undefined ? { note: reply.note } : {}) };
  }

  /** Reads the calendar now, in the background, so that the first day asked for does not wait for it. */
  warm(): void {
    void this.calendar().catch((error: unknown) => log.error(`[server] the calendar could not be read yet: ${(error as Error).message}`));
  }

  /** Stops the worker (the server is stopping). */
  async close(): Promise<void> {
    const worker = this.worker;
    if (worker !== undefined) {
      this.dropWorker(worker);
      await worker.terminate();
    }
  }
}
