// What a provider says when it fails reaches the teammate's reply in its own words, with keys hidden; a provider
// that asks this server to wait (429 with Retry-After) has that wait named, and the next call to it waits for it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { postStreaming, ProviderError, ProviderPauses } from '../src/engine/chat.js';
import { streamOpenAiChat } from '../src/engine/openaiChat.js';
import { streamAnthropicMessages } from '../src/engine/anthropicMessages.js';
import type { ProviderSettings } from '../src/engine/providers.js';

/** Answers each call with the next scripted status, headers and body. */
let script: { status: number; headers?: Record<string, string>; body: string }[] = [];
let received = 0;
let server: http.Server;
let base = '';
before(async () => {
  server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      received++;
      const next = script.shift() ?? { status: 500, body: '' };
      res.writeHead(next.status, { 'Content-Type': next.status === 200 ? 'text/event-stream' : 'application/json', ...next.headers });
      res.end(next.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
after(() => server.close());

const KEY = 'sk-test-0123456789abcdef';
const provider = (kind: 'openai' | 'anthropic'): ProviderSettings => ({ kind, baseUrl: base, apiKey: KEY }) as unknown as ProviderSettings;
const request = () => ({ model: 'm', system: '', items: [{ role: 'user' as const, text: 'Hi' }], tools: [], signal: AbortSignal.timeout(10_000) });

async function failure(kind: 'openai' | 'anthropic', body: string): Promise<string> {
  script = [{ status: 200, body }];
  const stream = kind === 'openai' ? streamOpenAiChat : streamAnthropicMessages;
  try {
    await stream(provider(kind), request(), () => {});
  } catch (error) {
    assert.ok(error instanceof ProviderError, String(error));
    return error.message;
  }
  return 'no failure';
}

test('an error inside a stream keeps the provider’s own sentence, with keys hidden, in both formats', async () => {
  const cases: [string, 'openai' | 'anthropic', string, string][] = [
    ['an error object in a chunk', 'openai', `data: {"error":{"message":"Incorrect API key provided: ${KEY}.","type":"invalid_request_error"}}\n\n`, 'The model provider stopped with an error: Incorrect API key provided: [hidden].'],
    ['an error text in a chunk, after some text', 'openai', 'data: {"choices":[{"delta":{"content":"Hel"}}]}\n\ndata: {"error":"Upstream timed out for Bearer abc.def-123\\n(retry)"}\n\n', 'The model provider stopped with an error: Upstream timed out for Bearer [hidden] (retry)'],
    ['a key of another shape', 'openai', 'data: {"error":{"message":"Key sk-proj-AAAABBBBCCCC is over its quota"}}\n\n', 'The model provider stopped with an error: Key [hidden] is over its quota'],
    ['an error event', 'anthropic', 'event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n', 'The model provider stopped with an error: Overloaded'],
    ['an error event without words', 'anthropic', 'event: error\ndata: {"type":"error","error":{"type":"api_error"}}\n\n', 'The model provider stopped with an error.'],
  ];
  const seen = [];
  for (const [what, kind, body] of cases) seen.push([what, await failure(kind, body)]);
  assert.deepEqual(seen, cases.map(([what, , , sentence]) => [what, sentence]));
});

test('a 429 with Retry-After names the wait, and the next call to that provider goes out only once the wait is over', async () => {
  let clock = Date.UTC(2026, 2, 4, 9, 0);
  const sleeps: number[] = [];
  let wake!: () => void;
  const pauses = new ProviderPauses(() => clock, (ms) => {
    sleeps.push(ms);
    return new Promise<void>((resolve) => (wake = () => {
      clock += ms;
      resolve();
    }));
  });
  const call = () => postStreaming(`${base}/chat/completions`, {}, {}, AbortSignal.timeout(10_000), 10_000, pauses);
  const cases: [string, () => string, string][] = [
    ['seconds', () => '7', 'The model provider is rate limiting this server (429) and asked it to wait 7 seconds; this server calls it again only after that.'],
    ['a date', () => new Date(clock + 90_000).toUTCString(), 'The model provider is rate limiting this server (429) and asked it to wait 90 seconds; this server calls it again only after that.'],
  ];
  for (const [what, retryAfter, sentence] of cases) {
    script = [{ status: 429, headers: { 'Retry-After': retryAfter() }, body: '{}' }, { status: 200, body: 'data: [DONE]\n\n' }];
    await assert.rejects(call(), { message: sentence }, what);
    const before = received;
    const next = call();
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setImmediate(r));
    assert.equal(received, before, `${what}: nothing went out during the wait`);
    wake();
    (await next).resume();
    assert.equal(received, before + 1, what);
  }
  assert.deepEqual(sleeps, [7000, 90_000]);
  // A wait longer than a call may wait fails the call at once, naming what is left, without calling.
  script = [{ status: 429, headers: { 'Retry-After': '600' }, body: '{}' }];
  await assert.rejects(call(), /wait 600 seconds/);
  const before = received;
  clock += 100_000;
  await assert.rejects(call(), { message: 'The model provider is rate limiting this server (429) and asked it to wait 500 seconds; this server calls it again only after that.' });
  assert.equal(received, before);
  // Without a Retry-After the sentence is as before, and nothing waits.
  clock += 500_000;
  script = [{ status: 429, body: '{}' }, { status: 200, body: 'data: [DONE]\n\n' }];
  await assert.rejects(call(), { message: 'The model provider is rate limiting this server (429). Try again in a moment.' });
  (await call()).resume();
  assert.equal(sleeps.length, 2);
});

test('a stray entry among a stream’s tool calls is passed over and the calls around it still come through', async () => {
  script = [
    {
      status: 200,
      body:
        'data: {"choices":[{"delta":{"tool_calls":[null,7,{"index":0,"id":"c1","function":{"name":"look","arguments":"{\\"q\\":"}}]}}]}\n\n' +
        'data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"1}"}}]}}]}\n\n' +
        'data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]}\n\n',
    },
  ];
  const result = await streamOpenAiChat(provider('openai'), request(), () => {});
  assert.deepEqual(result.toolCalls, [{ id: 'c1', name: 'look', input: { q: 1 } }]);
});
