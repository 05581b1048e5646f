// What a flood through the companion can make the account server do: a paired device, or an address, gets a
// few requests sent on at once and the rest refused before anything is sent; pairing attempts that fail send
// nothing on at all. Bounds are counts of what reached the stand-in account server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import type http from 'node:http';
import { FakeUpstream, pairWithFake } from './fakeUpstream.js';
import { pairBody, startTestCompanion, TestDevice, token43, until, type Reply, type TestCompanion } from './helpers.js';

let upstream: FakeUpstream;
let companion: TestCompanion;
/** Replies of GET /api/bots the stand-in holds back until the test lets them go. */
const held: http.ServerResponse[] = [];

before(async () => {
  upstream = await FakeUpstream.start();
  upstream.on('GET', '/api/bots', (_s, res) => held.push(res));
  companion = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v' } });
});
after(async () => {
  releaseHeld();
  await companion?.close();
  await upstream?.close();
});

function releaseHeld(): void {
  for (const res of held.splice(0)) {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end('{"bots":[],"groups":[]}');
  }
}

/** A phone paired with the companion whose requests come from `from`. */
async function phoneAt(from: string): Promise<TestDevice> {
  const paired = await pairWithFake(companion);
  const phone = new TestDevice(companion.running.devicePort, companion.running.fingerprint, from);
  phone.token = paired.token;
  return phone;
}

const reachedUpstream = () => upstream.seen.filter((s) => s.url === '/api/bots').length;

function collect(replies: Promise<Reply>[]): Reply[] {
  const done: Reply[] = [];
  for (const r of replies) r.then((reply) => done.push(reply));
  return done;
}

test('a device that floods the companion gets eight requests sent on and the rest refused at once; another device is heard meanwhile', async () => {
  const flooding = await phoneAt('127.0.0.11');
  const other = await phoneAt('127.0.0.12');
  const before = reachedUpstream();
  const answered = collect(Array.from({ length: 50 }, () => flooding.request('GET', '/api/bots')));
  await until(() => answered.length === 42 && held.length === 8, 'eight requests held upstream and the others refused');
  assert.deepEqual(
    answered.map((r) => [r.status, r.json.error]),
    Array(42).fill([429, 'Too many requests at once. Wait a moment, then try again.']),
  );
  assert.equal(reachedUpstream() - before, 8);

  const heard = other.request('GET', '/api/bots');
  await until(() => held.length === 9, 'the other device\'s request upstream');
  releaseHeld();
  assert.equal((await heard).status, 200);
  await until(() => answered.length === 50, 'the held requests to be answered');
  assert.deepEqual(answered.slice(42).map((r) => r.status), Array(8).fill(200));
  // Once they are answered, the device is heard again.
  const again = flooding.request('GET', '/api/bots');
  await until(() => held.length === 1, 'the next request upstream');
  releaseHeld();
  assert.equal((await again).status, 200);
});

test('devices at one address share sixteen requests at once; a device at another address is still heard', async () => {
  const [a, b, c] = [await phoneAt('127.0.0.21'), await phoneAt('127.0.0.21'), await phoneAt('127.0.0.21')];
  const elsewhere = await phoneAt('127.0.0.22');
  const answered = collect([a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b].map((d) => d.request('GET', '/api/bots')));
  await until(() => held.length === 16, 'sixteen requests upstream');
  const refused = await c.request('GET', '/api/bots');
  assert.equal(refused.status, 429);
  const heard = elsewhere.request('GET', '/api/bots');
  await until(() => held.length === 17, 'the request from the other address upstream');
  releaseHeld();
  assert.equal((await heard).status, 200);
  await until(() => answered.length === 16, 'the held requests to be answered');
  assert.ok(answered.every((r) => r.status === 200));
});

test('a device opening stream after stream keeps at most four: each further one ends its oldest', async () => {
  let opened = 0;
  let closed = 0;
  upstream.on('GET', '/api/events', (_s, res) => {
    opened++;
    res.once('close', () => closed++);
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write('data: {"kind":"hello","cursor":"run:1"}\n\n');
  });
  const phone = await phoneAt('127.0.0.31');
  const streams = [];
  for (let i = 0; i < 6; i++) {
    const stream = await phone.events('?screens=on');
    await until(() => stream.frames.length === 1, `hello on stream ${i}`);
    streams.push(stream);
  }
  await until(() => streams[0].ended && streams[1].ended && closed === 2, 'the two oldest streams to end, upstream too');
  assert.equal(opened, 6);
  assert.deepEqual(streams.map((s) => s.ended), [true, true, false, false, false, false]);
  for (const s of streams) s.close();
  await until(() => closed === 6, 'every upstream stream to end with its device stream');
});

test('a flood of 2,000 pairing attempts, 50 at a time from 40 addresses, sends nothing on; the owner then pairs with one verification', async () => {
  const challengeId = randomUUID();
  assert.equal((await companion.control.request('POST', '/pairing', { access: 'full', challengeId, hostProof: token43() })).status, 200);
  const pairing = (await companion.control.state()).pairing;
  const upstreamBefore = upstream.seen.length;
  const statuses = new Map<number, number>();
  for (let round = 0; round < 40; round++) {
    const replies = await Promise.all(
      Array.from({ length: 50 }, (_, i) => {
        const stranger = companion.device(`127.0.1.${1 + ((round * 50 + i) % 40)}`);
        return stranger.request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint, { credential: `zuv_pair_${token43()}` }) });
      }),
    );
    for (const r of replies) statuses.set(r.status, (statuses.get(r.status) ?? 0) + 1);
  }
  // Ten failures an address are heard, the rest refused; none of it reached the account server.
  assert.deepEqual(Object.fromEntries(statuses), { 403: 400, 429: 1600 });
  assert.equal(upstream.seen.length - upstreamBefore, 0);

  const owner = companion.device('127.0.0.1');
  const paired = await owner.request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint) });
  assert.equal(paired.status, 200, paired.text);
  assert.deepEqual(upstream.seen.slice(upstreamBefore).map((s) => s.url), ['/api/companion/pairing-proofs/verify']);
});
