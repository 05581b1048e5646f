// The live event stream: one numbered frame sequence per account, a buffer of recent frames for resumption,
// and the open connections that follow it.
import { randomBytes } from 'node:crypto';
import type http from 'node:http';
import { systemClock, type Clock, type Timer } from '../clock.js';
import type { Frame } from './frames.js';
import { whenLoopSettles } from '../loopSettle.js';

export type { Frame } from './frames.js';

/** Frames kept for resumption: at least this many, and every frame younger than KEEP_MS. */
export const KEEP_FRAMES = 1000;
export const KEEP_MS = 10 * 60 * 1000;
/** A hard cap so a burst of streamed output cannot grow the buffer without bound. */
export const MAX_FRAMES = 20_000;
/** A comment line at least this often keeps idle streams open through proxies and the companion's limit. */
export const HEARTBEAT_MS = 20_000;
/** The longest frames are held back while more keep coming (see flush). */
export const MAX_HOLD_MS = 10;
/**
 * A streamed reply's frames (its text deltas, and the patches that carry its whole text) are gathered this long
 * and go out together: a provider sends a piece every few milliseconds, each in a turn of the loop of its own.
 */
export const STREAM_HOLD_MS = 8;

interface Buffered {
  seq: number;
  at: number;
  line: string;
}

interface Connection {
  res: http.ServerResponse;
  /** Frames through this seq were written to it; the replay of a resumed connection sets it. */
  sentThrough: number;
  /** The session that opened it: revoking that session ends the stream at once. */
  sessionId: string;
  /** Asked at each heartbeat, so a session that simply expired ends its stream too. */
  stillAuthorised: () => boolean;
}

class AccountStream {
  seq = 0;
  readonly buffer: Buffered[] = [];
  readonly connections = new Set<Connection>();
  /** Frames emitted since the last flush, not yet written to any connection (see EventHub.flush). */
  unsent: Buffered[] = [];

  trim(now: number): void {
    let drop = 0;
    while (
      this.buffer.length - drop > MAX_FRAMES ||
      (this.buffer.length - drop > KEEP_FRAMES && now - this.buffer[drop].at > KEEP_MS)
    ) {
      drop++;
    }
    if (drop > 0) this.buffer.splice(0, drop);
  }
}

const CURSOR = /^([A-Za-z0-9_-]{1,64}):([0-9]{1,18})$/;

export class EventHub {
  /** Names this run of the server's frame sequences; a restart makes a new one, so every client reloads. */
  readonly streamId = randomBytes(12).toString('base64url');
  private readonly accounts = new Map<string, AccountStream>();
  private heartbeat: Timer;
  /** Accounts with frames held back, sent together once the event loop has handled what is ready. */
  private readonly held = new Set<AccountStream>();
  /** How many frames were emitted in all: frames are held while each turn of the loop brings more. */
  private emitted = 0;
  /** Work that waits for the held frames to go out (see afterFlush). */
  private waiting: (() => void)[] = [];
  /** Called before anything is written to a stream: the changes the frames tell of must be stored first. */
  beforeWrite?: () => void;
  /** A wait for the loop to settle is under way (see emit), or a timer for streamed frames. */
  private settling = false;
  private streamTimer?: Timer;
  /** The text of each streamed message as its last patch carried it, and that text as JSON. */
  private readonly patchTexts = new WeakMap<object, { text: string; json: string }>();
  /** Stands for a patch's text while the rest of its frame is written. */
  private readonly textMark = `tarsel-text-${this.streamId}`;

  constructor(private readonly clock: Clock = systemClock) {
    this.heartbeat = this.armHeartbeat();
  }

  private armHeartbeat(): Timer {
    return this.clock.setTimer(() => {
      this.beat();
      this.heartbeat = this.armHeartbeat();
    }, HEARTBEAT_MS);
  }

  private now(): number {
    return this.clock.now();
  }

  private account(userId: string): AccountStream {
    let stream = this.accounts.get(userId);
    if (stream === undefined) {
      stream = new AccountStream();
      this.accounts.set(userId, stream);
    }
    return stream;
  }

  /** Numbers the frame, keeps it for resumption and writes it to every open stream of the account. */
  emit(userId: string, frame: Frame): void {
    const stream = this.account(userId);
    const seq = ++stream.seq;
    const now = this.now();
    // The frame's own keys, then its number: the text of JSON.stringify({ ...frame, seq }).
    const body = frame.kind === 'message.patch' ? this.patchText(frame) : JSON.stringify(frame);
    const line = `id: ${this.streamId}:${seq}\ndata: ${body.slice(0, -1)},"seq":${seq}}\n\n`;
    const buffered = { seq, at: now, line };
    stream.buffer.push(buffered);
    stream.trim(now);
    if (stream.connections.size === 0) return;
    stream.unsent.push(buffered);
    const streamed = frame.kind === 'message.patch' || (frame.kind === 'runtime' && frame.event.type === 'content.delta');
    if (!streamed && !this.settling) {
      this.settling = true;
      whenLoopSettles({
        count: () => this.emitted,
        now: () => this.now(),
        since: now,
        maxMs: MAX_HOLD_MS,
        stillWaiting: () => this.settling,
        settled: () => this.flush(),
      });
    } else if (streamed && !this.settling && this.streamTimer === undefined) {
      this.streamTimer = this.clock.setTimer(() => {
        this.streamTimer = undefined;
        if (this.held.size > 0) this.flush();
      }, STREAM_HOLD_MS);
    }
    this.held.add(stream);
    this.emitted++;
  }

  /**
   * A patch frame as JSON. A streamed reply is patched with its whole text every time, a text that only grew:
   * the part already written as JSON is not written again, only what was added, and the rest of the message
   * (a few short fields) around it.
   */
  private patchText(frame: Extract<Frame, { kind: 'message.patch' }>): string {
    const message = frame.message;
    const text = message.text;
    if (typeof text !== 'string') return JSON.stringify(frame);
    const before = this.patchTexts.get(message);
    let json: string;
    const last = before === undefined ? 0 : before.text.charCodeAt(before.text.length - 1);
    // A text that ended in the first half of a pair was written with that half escaped on its own.
    if (before !== undefined && !(last >= 0xd800 && last <= 0xdbff) && text.startsWith(before.text)) {
      json = text.length === before.text.length ? before.json : before.json.slice(0, -1) + JSON.stringify(text.slice(before.text.length)).slice(1);
    } else {
      json = JSON.stringify(text);
    }
    this.patchTexts.set(message, { text, json });
    const rest = JSON.stringify({ ...frame, message: { ...message, text: this.textMark } });
    const at = rest.indexOf(`"${this.textMark}"`);
    return rest.slice(0, at) + json + rest.slice(at + this.textMark.length + 2);
  }

  // The session is checked when the stream opens, at each heartbeat and when a session is revoked, never
  // per frame: a streamed reply sends many frames to every open stream of the account.
  /** Sends the frame to every account (a change of the server itself, such as its providers). */
  broadcast(frame: Frame): void {
    for (const userId of [...this.accounts.keys()]) this.emit(userId, frame);
  }

  // Many requests and turns emit at once (each send and each provider chunk is its own callback) and every
  // frame goes to every open stream of the account: a write per frame per stream made the writes the server's
  // main cost. Frames are held while the event loop still finds more work that emits them (a burst of sends
  // that arrive together), for MAX_HOLD_MS at most; then each stream gets them in one write, of text encoded
  // once for all the streams that were given the same frames before.
  private flush(): void {
    this.settling = false;
    this.streamTimer?.cancel();
    this.streamTimer = undefined;
    this.beforeWrite?.();
    for (const stream of this.held) {
      const texts = new Map<number, Buffer>();
      for (const connection of stream.connections) this.send(stream, connection, texts);
      stream.unsent = [];
    }
    this.held.clear();
    const waiting = this.waiting;
    this.waiting = [];
    for (const work of waiting) {
      try {
        work();
      } catch (error) {
        console.error(`[server] work after the event frames failed: ${(error as Error)?.message ?? error}`);
      }
    }
  }

  /**
   * Runs `work` once the frames emitted so far are written to the streams, at once when none are held: work
   * that follows a change (the reply to the request, a turn's provider call) does not delay its frames.
   */
  afterFlush(work: () => void): void {
    if (this.held.size > 0) {
      this.waiting.push(work);
      return;
    }
    this.beforeWrite?.();
    work();
  }

  private send(stream: AccountStream, connection: Connection, texts = new Map<number, Buffer>()): void {
    const after = connection.sentThrough;
    if (after >= stream.seq) return;
    let text = texts.get(after);
    if (text === undefined) {
      text = Buffer.from(stream.unsent.filter((f) => f.seq > after).map((f) => f.line).join(''));
      texts.set(after, text);
    }
    connection.res.write(text);
    connection.sentThrough = stream.seq;
  }

  /** Ends a stream after the frames it was already given. */
  private end(stream: AccountStream, connection: Connection): void {
    this.beforeWrite?.();
    this.send(stream, connection);
    connection.res.end();
  }

  /**
   * Serves one connection: the hello frame (resumed when the cursor names a position whose following frames
   * are all still buffered), the buffered frames after it, then live frames until the client goes away.
   */
  open(
    userId: string,
    res: http.ServerResponse,
    lastEventId: string | undefined,
    sessionId: string,
    stillAuthorised: () => boolean,
  ): void {
    const stream = this.account(userId);
    let from = stream.seq;
    let resumed = false;
    const match = lastEventId === undefined ? null : CURSOR.exec(lastEventId.trim());
    if (match !== null && match[1] === this.streamId) {
      const asked = Number(match[2]);
      const oldest = stream.buffer.length > 0 ? stream.buffer[0].seq : stream.seq + 1;
      if (asked <= stream.seq && asked >= oldest - 1) {
        from = asked;
        resumed = true;
      }
    }
    res.writeHead(200, {
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'no-store',
      Connection: 'keep-alive',
      'X-Accel-Buffering': 'no',
    });
    res.socket?.setNoDelay(true);
    res.socket?.setTimeout(0);
    const cursor = `${this.streamId}:${from}`;
    const hello: Record<string, unknown> = { kind: 'hello', seq: from, cursor };
    if (resumed) hello.resumed = true;
    // The replay goes out with the hello, so the frames emitted since the last flush are in it too.
    this.beforeWrite?.();
    const replay = stream.buffer.filter((f) => f.seq > from).map((f) => f.line);
    res.write(`id: ${cursor}\ndata: ${JSON.stringify(hello)}\n\n${replay.join('')}`);

    const connection: Connection = { res, sentThrough: stream.seq, sessionId, stillAuthorised };
    stream.connections.add(connection);
    res.on('close', () => stream.connections.delete(connection));
  }

  private beat(): void {
    for (const stream of this.accounts.values()) {
      stream.trim(this.now());
      for (const connection of stream.connections) {
        if (!connection.stillAuthorised()) {
          stream.connections.delete(connection);
          this.end(stream, connection);
        } else {
          connection.res.write(':\n\n');
        }
      }
    }
  }

  /** Ends at once every open stream of these sessions (they were revoked). */
  endSessions(sessionIds: Iterable<string>): void {
    const ended = new Set(sessionIds);
    if (ended.size === 0) return;
    for (const stream of this.accounts.values()) {
      for (const connection of stream.connections) {
        if (!ended.has(connection.sessionId)) continue;
        stream.connections.delete(connection);
        this.end(stream, connection);
      }
    }
  }

  /** Ends every open stream of the account (it is going away). */
  endAccount(userId: string): void {
    const stream = this.accounts.get(userId);
    if (stream === undefined) return;
    for (const connection of stream.connections) this.end(stream, connection);
    this.accounts.delete(userId);
  }

  /** Ends every open stream cleanly (the clients reconnect to whatever serves them next). */
  closeAll(): void {
    this.heartbeat.cancel();
    for (const stream of this.accounts.values()) {
      for (const connection of stream.connections) this.end(stream, connection);
      stream.connections.clear();
    }
  }
}
