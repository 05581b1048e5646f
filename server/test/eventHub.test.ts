// The event hub under a clock the test moves: numbering, resumption from the buffer, what is kept, heartbeats,
// and streams that end when their session is revoked or expires.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import type http from 'node:http';
import { EventHub, HEARTBEAT_MS, KEEP_FRAMES, KEEP_MS, MAX_HOLD_MS, STREAM_HOLD_MS } from '../src/events/eventHub.js';
import { ManualClock } from './manualClock.js';

/** Stands in for a stream's response: keeps what was written and whether it ended. */
class FakeResponse extends EventEmitter {
  status = 0;
  text = '';
  ended = false;
  writeHead(status: number) {
    this.status = status;
  }
  write(chunk: string) {
    this.text += chunk;
    return true;
  }
  cork() {}
  uncork() {}
  end() {
    this.ended = true;
  }
  /** The frames written so far, parsed. */
  get frames(): any[] {
    return this.text
      .split('\n')
      .filter((line) => line.startsWith('data: '))
      .map((line) => JSON.parse(line.slice(6)));
  }
}

const turn = () => new Promise((resolve) => setImmediate(resolve));
/** Lets the hub write: it does once a turn of the event loop has passed without new frames. */
const tick = async () => {
  for (let i = 0; i < 3; i++) await turn();
};

function open(hub: EventHub, options: { cursor?: string; session?: string; authorised?: () => boolean } = {}): FakeResponse {
  const res = new FakeResponse();
  hub.open('u1', res as unknown as http.ServerResponse, options.cursor, options.session ?? 's1', options.authorised ?? (() => true));
  return res;
}

const message = (n: number) => ({ kind: 'bot.deleted' as const, botId: `b${n}` });

test('frames are numbered per account; a resumed stream gets exactly the frames after its cursor', async () => {
  const clock = new ManualClock(0);
  const hub = new EventHub(clock);
  const first = open(hub);
  for (let n = 1; n <= 3; n++) hub.emit('u1', message(n));
  hub.emit('u2', message(99));
  await tick();
  const [hello, ...frames] = first.frames;
  assert.deepEqual([hello.kind, hello.resumed, hello.seq], ['hello', undefined, 0]);
  assert.deepEqual(frames.map((f) => [f.seq, f.botId]), [[1, 'b1'], [2, 'b2'], [3, 'b3']]);

  const resumed = open(hub, { cursor: `${hub.streamId}:1` });
  await tick();
  assert.deepEqual(resumed.frames.map((f) => [f.kind, f.seq]), [['hello', 1], ['bot.deleted', 2], ['bot.deleted', 3]]);
  assert.equal(resumed.frames[0].resumed, true);
  assert.equal(resumed.frames[0].cursor, `${hub.streamId}:1`);

  for (const cursor of ['other-run:1', `${hub.streamId}:9`, 'garbage']) {
    const fresh = open(hub, { cursor });
    assert.deepEqual([fresh.frames[0].resumed, fresh.frames[0].cursor], [undefined, `${hub.streamId}:3`], cursor);
  }
  hub.closeAll();
});

test('the buffer keeps at least 1,000 frames or ten minutes of them; an older cursor starts afresh', async () => {
  const clock = new ManualClock(0);
  const hub = new EventHub(clock);
  for (let n = 1; n <= KEEP_FRAMES + 10; n++) hub.emit('u1', message(n));
  assert.equal(open(hub, { cursor: `${hub.streamId}:1` }).frames[0].resumed, true, 'young frames are all kept');
  clock.advance(KEEP_MS + 1);
  hub.emit('u1', message(0));
  assert.equal(open(hub, { cursor: `${hub.streamId}:1` }).frames[0].resumed, undefined, 'old frames beyond 1,000 are gone');
  const kept = open(hub, { cursor: `${hub.streamId}:${KEEP_FRAMES + 11 - KEEP_FRAMES}` });
  await tick();
  assert.equal(kept.frames[0].resumed, true, 'the newest 1,000 stay');
  assert.equal(kept.frames.length, KEEP_FRAMES + 1);
  hub.closeAll();
});

test('heartbeats keep streams open; a revoked session’s streams end at once, an expired one at the next heartbeat', async () => {
  const clock = new ManualClock(0);
  const hub = new EventHub(clock);
  let stillValid = true;
  const a = open(hub, { session: 'sA' });
  const b = open(hub, { session: 'sB', authorised: () => stillValid });
  const c = open(hub, { session: 'sC' });
  clock.advance(HEARTBEAT_MS);
  assert.ok(a.text.endsWith(':\n\n') && b.text.endsWith(':\n\n'), 'a comment line was sent');

  hub.endSessions(['sA']);
  assert.deepEqual([a.ended, b.ended, c.ended], [true, false, false]);
  stillValid = false;
  hub.emit('u1', message(1));
  await tick();
  assert.equal(b.ended, false, 'frames do not check the session');
  clock.advance(HEARTBEAT_MS);
  assert.deepEqual([b.ended, c.ended], [true, false]);
  hub.emit('u1', message(2));
  await tick();
  assert.ok(!a.text.includes('"b2"') && c.text.includes('"b2"'));
  hub.closeAll();
  assert.equal(c.ended, true);
});

test('frames emitted together reach each stream in one write, in order, and a stream that ends first still gets them', async () => {
  const hub = new EventHub(new ManualClock(0));
  const streams = [open(hub, { session: 'sA' }), open(hub, { session: 'sB' }), open(hub, { session: 'sC' })];
  const writes = streams.map((res) => {
    const counted = { n: 0 };
    const write = res.write.bind(res);
    res.write = (chunk: string) => (counted.n++, write(chunk));
    return counted;
  });
  for (let n = 1; n <= 5; n++) hub.emit('u1', message(n));
  // A stream resumed between two frames gets what it missed with its hello and only the later ones live.
  const late = open(hub, { session: 'sD', cursor: `${hub.streamId}:2` });
  hub.emit('u1', message(6));
  hub.endSessions(['sB']);
  await tick();
  const ids = (res: FakeResponse) => res.frames.filter((f) => f.kind !== 'hello').map((f) => f.botId);
  const all = ['b1', 'b2', 'b3', 'b4', 'b5', 'b6'];
  assert.deepEqual(streams.map(ids), [all, all, all]);
  assert.deepEqual(ids(late), all.slice(2));
  assert.deepEqual(writes.map((w) => w.n), [1, 1, 1]);
  assert.equal(streams[1].ended, true);

  hub.emit('u1', message(7));
  await tick();
  assert.deepEqual(streams.map((res) => ids(res).at(-1)), ['b7', 'b6', 'b7']);
  assert.deepEqual(late.frames.map((f) => f.seq), [2, 3, 4, 5, 6, 7]);
  hub.closeAll();
});

test('frames are held while each turn of the loop brings more, for a bounded time; work after them waits for the write', async () => {
  const clock = new ManualClock(0);
  const hub = new EventHub(clock);
  const res = open(hub);
  let writes = 0;
  const write = res.write.bind(res);
  res.write = (chunk: string) => (writes++, write(chunk));
  const done: string[] = [];
  hub.afterFlush(() => done.push('nothing held'));
  assert.deepEqual(done, ['nothing held'], 'with nothing held the work runs at once');

  hub.emit('u1', message(1));
  hub.afterFlush(() => done.push(`after ${res.frames.length - 1} frames`));
  let n = 1;
  while (writes === 0) {
    await turn();
    hub.emit('u1', message(++n));
    clock.advance(3);
  }
  // Frames kept coming every turn: they went out together once they had been held MAX_HOLD_MS.
  assert.ok(n > 2 && clock.now() > MAX_HOLD_MS && clock.now() <= MAX_HOLD_MS + 6, `written after ${n} frames at ${clock.now()} ms`);
  assert.equal(writes, 1);
  assert.deepEqual(done, ['nothing held', `after ${n - 1} frames`], 'the waiting work ran right after that write');

  // Once the loop has a turn without new frames, the held ones go out without waiting for the bound.
  hub.emit('u1', message(++n));
  await tick();
  assert.equal(res.frames.length - 1, n);
  hub.closeAll();
});

test('the changes the frames tell of are stored before anything is written to a stream', async () => {
  const hub = new EventHub(new ManualClock(0));
  const log: string[] = [];
  hub.beforeWrite = () => log.push('store');
  const res = open(hub);
  const write = res.write.bind(res);
  res.write = (chunk: string) => (log.push('frames'), write(chunk));
  hub.emit('u1', message(1));
  hub.afterFlush(() => log.push('reply'));
  await tick();
  hub.afterFlush(() => log.push('reply without frames'));
  open(hub);
  // Opening a stream stores first too (its hello and replay), here before the first and the second open.
  assert.deepEqual(log, ['store', 'store', 'frames', 'reply', 'store', 'reply without frames', 'store']);
  hub.closeAll();
});

test('a streamed reply’s frames are gathered for a few milliseconds and go out in one write, others at the next quiet turn', async () => {
  const clock = new ManualClock(0);
  const hub = new EventHub(clock);
  const res = open(hub);
  let writes = 0;
  const write = res.write.bind(res);
  res.write = (chunk: string) => (writes++, write(chunk));
  const delta = (n: number) => ({ kind: 'runtime' as const, event: { type: 'content.delta' as const, threadId: 't1', delta: `piece ${n} `, streamKind: 'assistant_text' } });
  // A provider's pieces, each arriving in a turn of the loop of its own.
  for (let n = 1; n <= 40; n++) {
    hub.emit('u1', delta(n));
    await tick();
  }
  assert.equal(writes, 0, 'nothing is written before the streamed frames were held their while');
  clock.advance(STREAM_HOLD_MS);
  assert.equal(writes, 1);
  assert.deepEqual(res.frames.slice(1).map((f) => f.event.delta), Array.from({ length: 40 }, (_, i) => `piece ${i + 1} `));

  // Another frame among held pieces takes them along at the next quiet turn, in order.
  hub.emit('u1', delta(41));
  hub.emit('u1', message(1));
  await tick();
  assert.equal(writes, 2);
  assert.deepEqual(res.frames.slice(-2).map((f) => f.kind), ['runtime', 'bot.deleted']);
  clock.advance(STREAM_HOLD_MS);
  assert.equal(writes, 2, 'nothing is left for the timer');
  hub.closeAll();
});

test('a growing reply’s patches are the whole frame as JSON, and the text already written is not serialised again', async () => {
  const hub = new EventHub(new ManualClock(0));
  const res = open(hub);
  const reply: { id: string; role: 'bot'; kind: 'text'; at: number; text: string; from: { id: string; name: string } } = {
    id: 'm1', role: 'bot', kind: 'text', at: 5, text: '', from: { id: 'b1', name: 'Ada "the first"' },
  };
  // Quotes, backslashes, control characters, line separators and a pair of surrogates split between two pieces.
  const pieces = ['Hello "there"\\ ', 'line\nbreak\u2028', 'tab\t\u0001 ', 'smile \ud83d', '\ude00 done', ...Array.from({ length: 60 }, (_, i) => `more text ${i} `.repeat(40))];
  const stringify = JSON.stringify;
  let serialised = 0;
  const expected: string[] = [];
  JSON.stringify = ((...args: Parameters<typeof JSON.stringify>) => {
    const text = stringify(...args);
    serialised += text.length;
    return text;
  }) as typeof JSON.stringify;
  try {
    for (const piece of pieces) {
      reply.text += piece;
      hub.emit('u1', { kind: 'message.patch', threadId: 't1', message: reply });
      expected.push(stringify({ kind: 'message.patch', threadId: 't1', message: reply }));
    }
  } finally {
    JSON.stringify = stringify;
  }
  const expectedLength = expected.reduce((sum, text) => sum + text.length, 0);
  assert.ok(serialised < 3 * reply.text.length, `${serialised} characters serialised for a ${reply.text.length}-character reply patched ${pieces.length} times (${expectedLength} in the frames)`);
  await tick();
  await new Promise((resolve) => setTimeout(resolve, 0));
  hub.closeAll();
  const lines = res.text.split('\n').filter((line) => line.startsWith('data: ')).slice(1);
  assert.equal(lines.length, pieces.length);
  lines.forEach((line, i) => {
    const seq = JSON.parse(line.slice(6)).seq;
    assert.equal(line.slice(6), `${expected[i].slice(0, -1)},"seq":${seq}}`, `patch ${i}`);
  });
});
