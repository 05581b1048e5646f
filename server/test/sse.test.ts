// The reader of provider event streams: LF, CRLF and lone CR line ends, wherever the pieces of the stream split.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type http from 'node:http';
import { PassThrough } from 'node:stream';
import { readSse, type SseEvent } from '../src/engine/sse.js';

const asBody = (stream: PassThrough) => stream as unknown as http.IncomingMessage;

async function eventsOf(pieces: string[]): Promise<SseEvent[]> {
  const stream = new PassThrough();
  for (const piece of pieces) stream.write(piece);
  stream.end();
  const events: SseEvent[] = [];
  for await (const event of readSse(asBody(stream), 5000)) events.push(event);
  return events;
}

const EXPECTED: SseEvent[] = [
  { event: 'message_start', data: '{"type":"message_start"}' },
  { data: 'first line\nsecond line' },
  { data: '' },
  { data: 'ünïcödé [DONE]' },
];

test('every line end the format allows, split anywhere, gives the same events', async () => {
  for (const [name, end] of [['LF', '\n'], ['CRLF', '\r\n'], ['CR', '\r']]) {
    const text = [
      `event: message_start${end}data: {"type":"message_start"}${end}${end}`,
      `: a comment${end}data: first line${end}data:second line${end}${end}`,
      `data:${end}${end}`,
      `id: 7${end}data: ünïcödé [DONE]${end}${end}`,
    ].join('');
    const bytes = Buffer.from(text, 'utf8');
    // Whole, then in two pieces at every byte (a CRLF and a multi-byte character are split too).
    assert.deepEqual(await eventsOf([text]), EXPECTED, name);
    for (let at = 1; at < bytes.length; at++) {
      const stream = new PassThrough();
      stream.write(bytes.subarray(0, at));
      stream.write(bytes.subarray(at));
      stream.end();
      const events: SseEvent[] = [];
      for await (const event of readSse(asBody(stream), 5000)) events.push(event);
      assert.deepEqual(events, EXPECTED, `${name} split at byte ${at}`);
    }
  }
});

test('an event ended by a lone CR counts at once, while the stream stays open', async () => {
  for (const piece of ['data: done\r\r', 'data: done\r\n\r\n', 'data: done\n\n']) {
    const stream = new PassThrough();
    const reader = readSse(asBody(stream), 5000);
    stream.write(piece);
    const next = await Promise.race([reader.next(), new Promise<'late'>((r) => setTimeout(() => r('late'), 1000))]);
    assert.notEqual(next, 'late', JSON.stringify(piece));
    assert.deepEqual((next as IteratorResult<SseEvent>).value, { data: 'done' });
    await reader.return(undefined);
    stream.destroy();
  }
});

test('a last event without its blank line still counts; a stream that goes quiet ends with the provider sentence', async () => {
  assert.deepEqual(await eventsOf(['data: a\r\rdata: last']), [{ data: 'a' }, { data: 'last' }]);
  assert.deepEqual(await eventsOf(['data: last\r']), [{ data: 'last' }]);

  const stream = new PassThrough();
  const reader = readSse(asBody(stream), 200);
  stream.write('data: one\n\n');
  assert.deepEqual((await reader.next()).value, { data: 'one' });
  await assert.rejects(reader.next(), { message: 'The model provider sent nothing for 1 second, so this server stopped waiting. Try again.' });
  assert.equal(stream.destroyed, true, 'the quiet connection is dropped');
});
