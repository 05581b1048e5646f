// A scripted model provider on loopback: each call to the chat or messages route takes the next scripted
// reply (server-sent events, optionally held open until the test lets go) and is recorded for the test.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ScriptedReply {
  status?: number;
  events: string[];
  /** Keeps the stream open after the events until `release()` (or the client goes away). */
  hold?: boolean;
  /** Drops the connection right after the events, as a provider that fails in the middle of an answer. */
  breakOff?: boolean;
  /** Sends the events this far apart (a slow provider) rather than all at once. */
  gapMs?: number;
}

export interface RecordedCall {
  path: string;
  headers: http.IncomingHttpHeaders;
  body: any;
}

export class FakeProvider {
  readonly calls: RecordedCall[] = [];
  private readonly script: ScriptedReply[] = [];
  private readonly held = new Set<http.ServerResponse>();
  private readonly waiters: (() => void)[] = [];
  private server!: http.Server;
  port = 0;
  /** The status of the model list (GET …/models), by which a key is checked. */
  modelsStatus = 200;
  /** Connections the callers opened so far. */
  connections = 0;

  async start(): Promise<void> {
    this.server = http.createServer((req, res) => {
      const chunks: Buffer[] = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        let body: unknown;
        try {
          body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        } catch {
          body = undefined;
        }
        this.calls.push({ path: req.url ?? '', headers: req.headers, body });
        this.waiters.splice(0).forEach((w) => w());
        if (req.method === 'GET' && (req.url ?? '').endsWith('/models')) {
          res.writeHead(this.modelsStatus, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ data: [{ id: 'fake-model' }] }));
          return;
        }
        const reply = this.script.shift();
        if (reply === undefined) {
          res.writeHead(500, { 'Content-Type': 'application/json' });
          res.end('{"error":{"message":"no scripted reply"}}');
          return;
        }
        if ((reply.status ?? 200) !== 200) {
          res.writeHead(reply.status!, { 'Content-Type': 'application/json' });
          res.end('{"error":{"message":"refused"}}');
          return;
        }
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        if (reply.gapMs !== undefined) {
          // Each event is timed from the one before: timers set all at once can fire out of order on a busy
          // machine, and the end could then come before the last events.
          const [first, ...rest] = reply.events;
          res.write(first);
          const next = (i: number) =>
            setTimeout(() => {
              if (i === rest.length) return res.end();
              res.write(rest[i]);
              next(i + 1);
            }, reply.gapMs);
          next(0);
          return;
        }
        for (const event of reply.events) res.write(event);
        if (reply.breakOff) {
          setTimeout(() => res.socket?.destroy(), 20);
        } else if (reply.hold) {
          this.held.add(res);
          res.on('close', () => this.held.delete(res));
        } else {
          res.end();
        }
      });
    });
    this.server.on('connection', () => this.connections++);
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = (this.server.address() as AddressInfo).port;
  }

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  push(...replies: ScriptedReply[]): void {
    this.script.push(...replies);
  }

  /** Resolves once at least `count` calls have arrived. */
  async waitForCalls(count: number, timeoutMs = 5000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (this.calls.length < count) {
      if (Date.now() > deadline) throw new Error(`expected ${count} provider calls, saw ${this.calls.length}`);
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 50);
      });
    }
  }

  /** Ends the held replies, each with `events` first (the rest of its answer). */
  release(events: string[] = []): void {
    for (const res of this.held) {
      for (const event of events) res.write(event);
      res.end();
    }
  }

  get heldOpen(): number {
    return this.held.size;
  }

  async stop(): Promise<void> {
    for (const res of this.held) res.destroy();
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }
}

const sse = (data: unknown, event?: string) => `${event === undefined ? '' : `event: ${event}\n`}data: ${JSON.stringify(data)}\n\n`;

/** OpenAI-format chat: streamed text pieces, then optionally one tool call whose arguments arrive in two halves. */
export function chatReply(
  pieces: string[],
  tool?: { id: string; name: string; input: unknown },
  options: { hold?: boolean; breakOff?: boolean; usage?: { prompt_tokens: number; completion_tokens: number } } = {},
): ScriptedReply {
  const events = pieces.map((p) => sse({ choices: [{ index: 0, delta: { content: p } }] }));
  if (tool !== undefined) {
    const args = JSON.stringify(tool.input);
    const half = Math.floor(args.length / 2);
    events.push(
      sse({ choices: [{ index: 0, delta: { tool_calls: [{ index: 0, id: tool.id, type: 'function', function: { name: tool.name, arguments: args.slice(0, half) } }] } }] }),
      sse({ choices: [{ index: 0, delta: { tool_calls: [{ index: 0, function: { arguments: args.slice(half) } }] } }] }),
      sse({ choices: [{ index: 0, delta: {}, finish_reason: 'tool_calls' }] }),
    );
  } else if (!options.hold && !options.breakOff) {
    events.push(sse({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] }));
  }
  if (options.usage !== undefined) events.push(sse({ choices: [], usage: options.usage }));
  if (!options.hold && !options.breakOff) events.push('data: [DONE]\n\n');
  return { events, hold: options.hold, breakOff: options.breakOff };
}

/** Anthropic-format messages: streamed text pieces, then optionally one tool use with its input in two halves. */
export function messagesReply(pieces: string[], tool?: { id: string; name: string; input: unknown }): ScriptedReply {
  const events = [sse({ type: 'message_start', message: { id: 'msg_1', role: 'assistant', content: [] } }, 'message_start')];
  events.push(sse({ type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }, 'content_block_start'));
  for (const p of pieces) events.push(sse({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: p } }, 'content_block_delta'));
  events.push(sse({ type: 'content_block_stop', index: 0 }, 'content_block_stop'));
  if (tool !== undefined) {
    const json = JSON.stringify(tool.input);
    const half = Math.floor(json.length / 2);
    events.push(
      sse({ type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id: tool.id, name: tool.name, input: {} } }, 'content_block_start'),
      sse({ type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: json.slice(0, half) } }, 'content_block_delta'),
      sse({ type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: json.slice(half) } }, 'content_block_delta'),
      sse({ type: 'content_block_stop', index: 1 }, 'content_block_stop'),
    );
  }
  events.push(
    sse({ type: 'message_delta', delta: { stop_reason: tool === undefined ? 'end_turn' : 'tool_use' } }, 'message_delta'),
    sse({ type: 'message_stop' }, 'message_stop'),
  );
  return { events };
}
