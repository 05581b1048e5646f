// The pipe to one MCP tool server: its program started without a shell, messages as lines on its standard input
// and output. A message longer than the limit is not kept: its bytes are passed over up to the end of its line,
// and the request it answers gets an error of its own ("too large"), so one oversized answer costs that call
// only and the server stays up. The last lines the program wrote to its error output are kept, so a start that
// fails can say what the program said.
import { spawn, type ChildProcess } from 'node:child_process';
import { TOO_LARGE_CODE } from './tooLarge.js';
export { TOO_LARGE_CODE };
import type { Transport } from '@modelcontextprotocol/sdk/shared/transport.js';
import { deserializeMessage, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';

/** The longest message read from a tool server (the SDK's own limit). */
export const MAX_MESSAGE_BYTES = 10 * 1024 * 1024;
/** Lines of the program's error output kept, and the most characters kept of each. */
const STDERR_LINES = 12;
const STDERR_LINE_CHARS = 400;
/** Variables every tool server is started with, when this server has them (as a login shell would give). */
const INHERITED = ['HOME', 'LOGNAME', 'PATH', 'SHELL', 'TERM', 'USER'];
/** How long a program is given to exit after its input closes, and then after SIGTERM, before SIGKILL. */
const EXIT_GRACE_MS = 2000;

export interface StdioLaunch {
  command: string;
  args: string[];
  env: Record<string, string>;
}

/**
 * Reads a JSON text byte by byte without keeping it, and notes the value of its top-level "id" member. Quote
 * and backslash bytes never occur inside a multi-byte UTF-8 sequence, so bytes are enough.
 */
class IdScanner {
  private depth = 0;
  private inString = false;
  private escaped = false;
  /** At depth 1: reading a member's name, then its value. */
  private name = '';
  private readingName = false;
  private afterColon = false;
  private capturing = false;
  private captured = '';
  id: string | number | undefined;

  feed(bytes: Uint8Array, from = 0, to = bytes.length): void {
    for (let i = from; i < to; i++) {
      const b = bytes[i];
      if (this.inString) {
        if (this.escaped) this.escaped = false;
        else if (b === 0x5c) this.escaped = true;
        else if (b === 0x22) {
          this.inString = false;
          if (this.readingName) this.readingName = false;
        }
        if (this.inString && this.readingName && this.name.length < 8) this.name += String.fromCharCode(b);
        if (this.capturing) this.capture(b);
        continue;
      }
      if (b === 0x22) {
        this.inString = true;
        if (this.depth === 1 && !this.afterColon) {
          this.readingName = true;
          this.name = '';
        }
        if (this.capturing) this.capture(b);
        continue;
      }
      if (b === 0x7b || b === 0x5b) {
        this.depth++;
        if (this.capturing) this.stopCapture(false);
        continue;
      }
      if (b === 0x7d || b === 0x5d) {
        if (this.depth === 1 && this.capturing) this.stopCapture(true);
        this.depth--;
        continue;
      }
      if (this.depth !== 1) continue;
      if (b === 0x3a) {
        this.afterColon = true;
        this.capturing = this.name === 'id' && this.id === undefined;
        this.captured = '';
        continue;
      }
      if (b === 0x2c) {
        if (this.capturing) this.stopCapture(true);
        this.afterColon = false;
        continue;
      }
      if (this.capturing) this.capture(b);
    }
  }

  private capture(b: number): void {
    if (this.captured.length > 200) this.capturing = false;
    else this.captured += String.fromCharCode(b);
  }

  private stopCapture(complete: boolean): void {
    this.capturing = false;
    if (!complete) return;
    try {
      const value: unknown = JSON.parse(this.captured.trim());
      if (typeof value === 'number' || typeof value === 'string') this.id = value;
    } catch {
      // Not an id this reader can use.
    }
  }
}

/** One line of error output as it can be shown: no terminal control sequences, cut to a readable length. */
function shownLine(line: string): string | undefined {
  const clean = line
    // eslint-disable-next-line no-control-regex
    .replace(/\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007]*\u0007?/g, '')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '')
    .trimEnd();
  if (clean.trim() === '') return undefined;
  return clean.length > STDERR_LINE_CHARS ? `${clean.slice(0, STDERR_LINE_CHARS)}…` : clean;
}

/** The error output's last lines. */
class Tail {
  private readonly lines: string[] = [];
  private partial = '';

  add(chunk: string): void {
    const parts = (this.partial + chunk).split(/\r?\n|\r/);
    // An unfinished line is kept, but never more of it than a line can show.
    this.partial = parts.pop()!.slice(0, STDERR_LINE_CHARS + 1);
    for (const line of parts) {
      const shown = shownLine(line);
      if (shown === undefined) continue;
      this.lines.push(shown);
      if (this.lines.length > STDERR_LINES) this.lines.shift();
    }
  }

  text(): string {
    const last = shownLine(this.partial);
    return [...this.lines, ...(last === undefined ? [] : [last])].slice(-STDERR_LINES).join('\n');
  }
}

export class StdioTransport implements Transport {
  onclose?: () => void;
  onerror?: (error: Error) => void;
  onmessage?: (message: JSONRPCMessage) => void;

  private child?: ChildProcess;
  private exited?: Promise<void>;
  private closed = false;
  private readonly chunks: Buffer[] = [];
  private buffered = 0;
  /** Set while an oversized line is being passed over. */
  private skipping?: IdScanner;
  private readonly tail = new Tail();

  constructor(
    private readonly launch: StdioLaunch,
    private readonly maxMessageBytes = MAX_MESSAGE_BYTES,
  ) {}

  /** The last lines the program wrote to its error output (empty when it wrote none). */
  get stderrTail(): string {
    return this.tail.text();
  }

  get pid(): number | undefined {
    return this.child?.pid;
  }

  start(): Promise<void> {
    if (this.child !== undefined) throw new Error('already started');
    const env: Record<string, string> = {};
    for (const name of INHERITED) {
      const value = process.env[name];
      // A shell function exported in a variable is not passed on.
      if (value !== undefined && !value.startsWith('()')) env[name] = value;
    }
    Object.assign(env, this.launch.env);
    return new Promise((resolve, reject) => {
      const child = spawn(this.launch.command, this.launch.args, { env, stdio: ['pipe', 'pipe', 'pipe'], shell: false, windowsHide: true });
      this.child = child;
      this.exited = new Promise((done) => child.once('close', () => done()));
      // Every error is listened for (a later one, from a signal that could not be sent, must not go unheard).
      child.on('error', (error) => {
        reject(error);
        this.onerror?.(error);
      });
      child.once('spawn', () => resolve());
      child.once('close', () => {
        this.closed = true;
        this.onclose?.();
      });
      child.stdin!.on('error', (error) => this.onerror?.(error));
      child.stdout!.on('data', (chunk: Buffer) => this.read(chunk));
      child.stdout!.on('error', (error) => this.onerror?.(error));
      child.stderr!.setEncoding('utf8');
      child.stderr!.on('data', (text: string) => this.tail.add(text));
      child.stderr!.on('error', () => undefined);
    });
  }

  private read(chunk: Buffer): void {
    let from = 0;
    while (from < chunk.length) {
      const newline = chunk.indexOf(0x0a, from);
      const end = newline < 0 ? chunk.length : newline;
      if (this.skipping !== undefined) {
        this.skipping.feed(chunk, from, end);
      } else if (this.buffered + (end - from) > this.maxMessageBytes) {
        // Too long to keep: what was kept is read for its id, then dropped, and the rest of the line passed over.
        const scanner = new IdScanner();
        for (const kept of this.chunks) scanner.feed(kept);
        scanner.feed(chunk, from, end);
        this.chunks.length = 0;
        this.buffered = 0;
        this.skipping = scanner;
      } else if (end > from) {
        this.chunks.push(chunk.subarray(from, end));
        this.buffered += end - from;
      }
      if (newline < 0) return;
      from = newline + 1;
      if (this.skipping !== undefined) {
        const { id } = this.skipping;
        this.skipping = undefined;
        this.tooLarge(id);
      } else {
        const line = Buffer.concat(this.chunks).toString('utf8').replace(/\r$/, '');
        this.chunks.length = 0;
        this.buffered = 0;
        if (line.trim() !== '') this.deliver(line);
      }
    }
  }

  private deliver(line: string): void {
    let message: JSONRPCMessage;
    try {
      message = deserializeMessage(line);
    } catch (error) {
      this.onerror?.(error as Error);
      return;
    }
    this.onmessage?.(message);
  }

  private tooLarge(id: string | number | undefined): void {
    const message = `The answer was larger than ${this.maxMessageBytes} bytes.`;
    if (id === undefined) {
      this.onerror?.(new Error(`a message larger than ${this.maxMessageBytes} bytes was passed over`));
      return;
    }
    this.onmessage?.({ jsonrpc: '2.0', id, error: { code: TOO_LARGE_CODE, message } });
  }

  send(message: JSONRPCMessage): Promise<void> {
    return new Promise((resolve, reject) => {
      const stdin = this.child?.stdin;
      if (stdin === undefined || stdin === null || this.closed || !stdin.writable) {
        reject(new Error('Not connected'));
        return;
      }
      if (stdin.write(serializeMessage(message))) resolve();
      else stdin.once('drain', resolve);
    });
  }

  async close(): Promise<void> {
    const child = this.child;
    if (child === undefined || this.closed) return;
    const waitExit = (ms: number) => Promise.race([this.exited!, new Promise<void>((r) => setTimeout(r, ms).unref())]);
    try {
      child.stdin?.end();
    } catch {
      // already gone
    }
    await waitExit(EXIT_GRACE_MS);
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await waitExit(EXIT_GRACE_MS);
    }
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    this.chunks.length = 0;
    this.buffered = 0;
  }
}
