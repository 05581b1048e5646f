// Forwarding to the account server: who may call, what reaches the account server, what comes back, the
// routes the companion translates, the access table and the event stream.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeUpstream, json, pairWithFake } from './fakeUpstream.js';
import { startTestCompanion, until, type TestCompanion, type TestDevice } from './helpers.js';
import { allowedForApprovals } from '../src/deviceApi.js';

let upstream: FakeUpstream;
let companion: TestCompanion;
let phone: TestDevice;

before(async () => {
  upstream = await FakeUpstream.start();
  companion = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: '__Secure-better-auth.session_token', value: 'desktop=cookie' } }, { keepAliveMs: 100 });
  phone = await pairWithFake(companion);
});
after(async () => {
  await companion?.close();
  await upstream?.close();
});

test('bearer rules: only a paired device token opens the API; health and pairing need none', async () => {
  const health = await companion.device().request('GET', '/api/health', { token: null });
  assert.equal(health.status, 200);
  assert.deepEqual(health.json, { app: 'tarsel', pid: process.pid, messageSendVersion: 1, approvalActionVersion: 1 });
  const before = upstream.seen.length;
  for (const authorization of [undefined, 'Bearer', `Bearer ${phone.token}x`, `Bearer zuv_${'A'.repeat(43)}`, `Basic ${phone.token}`, `bearer ${phone.token}`, `Bearer  ${phone.token}`]) {
    const reply = await companion.device().request('GET', '/api/bots', { token: null, headers: authorization === undefined ? {} : { Authorization: authorization } });
    assert.equal(reply.status, 401, String(authorization));
    assert.equal(reply.json.error, 'This phone is not paired with that computer.');
  }
  assert.equal(upstream.seen.length, before, 'nothing unauthorised reaches the account server');
  assert.equal((await phone.request('GET', '/api/bots')).status, 200);
  // The device header is only what the device says: a phone calling itself a watch is still the phone.
  phone.kind = 'watch';
  const ack = await phone.request('POST', '/api/devices/watch-child/ack', { body: { generation: 1 } });
  phone.kind = 'ios';
  assert.equal(ack.status, 403);
});

test('a forwarded request drops the device credentials, keeps the listed headers and adds the desktop session', async () => {
  const reply = await phone.request('POST', '/api/threads/t_1/messages/m_1/reactions?x=1+2&y=%2B', {
    body: { emoji: '👍' },
    headers: {
      Cookie: 'stolen=1',
      Accept: 'application/json',
      'Cache-Control': 'no-cache, no-store',
      'X-Tarsel-Call-Token': 'c'.repeat(64),
      'X-Tarsel-Calendar-Token': 'd'.repeat(64),
      'X-Other': 'dropped',
      Origin: 'https://evil.example',
    },
  });
  assert.equal(reply.status, 200);
  assert.deepEqual(reply.json, { echoed: true });
  const seen = upstream.last('/api/threads/t_1/messages/m_1/reactions')!;
  assert.equal(seen.method, 'POST');
  assert.equal(seen.url, '/api/threads/t_1/messages/m_1/reactions?x=1+2&y=%2B');
  assert.equal(seen.body, JSON.stringify({ emoji: '👍' }));
  assert.equal(seen.headers.cookie, '__Secure-better-auth.session_token=desktop=cookie');
  assert.equal(seen.headers.origin, upstream.origin);
  assert.equal(seen.headers['content-type'], 'application/json');
  assert.equal(seen.headers.accept, 'application/json');
  assert.equal(seen.headers['cache-control'], 'no-cache, no-store');
  assert.equal(seen.headers['x-tarsel-call-token'], 'c'.repeat(64));
  assert.equal(seen.headers['x-tarsel-calendar-token'], 'd'.repeat(64));
  for (const dropped of ['authorization', 'x-tarsel-device', 'x-other']) assert.equal(seen.headers[dropped], undefined, dropped);
});

test('only the listed routes are forwarded; every other path is 404 and never reaches the account server', async () => {
  const before = upstream.seen.length;
  for (const [method, path] of [
    ['GET', '/api/auth/list-sessions'],
    ['POST', '/api/auth/revoke-other-sessions'],
    ['DELETE', '/api/bots/b_1'],
    ['GET', '/api/bots/'],
    ['GET', '/api/vault/status'],
    ['POST', '/api/providers/keys'],
    ['GET', '/api/threads/%2E%2E/messages'],
    ['GET', '/api/threads/a%2Fb/messages'],
    ['PUT', '/api/bots'],
  ]) {
    const reply = await phone.request(method, path, method === 'GET' ? {} : { body: {} });
    assert.equal(reply.status, 404, `${method} ${path}`);
  }
  assert.equal(upstream.seen.length, before);
  // Creating a teammate and interrupting are forwarded with an empty object whatever the device sent.
  await phone.request('POST', '/api/bots', { body: { name: 'ignored' } });
  assert.equal(upstream.last('/api/bots')!.body, '{}');
  await phone.request('POST', '/api/bots/b_1/interrupt');
  assert.equal(upstream.last('/api/bots/b_1/interrupt')!.body, '{}');
});

test('upstream answers: 401 and redirects become 502 with their sentences, other statuses pass with their body', async () => {
  upstream.on('GET', '/api/instances', (_s, res) => json(res, 401, { error: 'gone' }));
  let reply = await phone.request('GET', '/api/instances');
  assert.equal(reply.status, 502);
  assert.equal(reply.json.error, 'Your computer is signed out of Tarsel. Sign in on the computer, then try again.');
  upstream.on('GET', '/api/instances', (_s, res) => {
    res.writeHead(302, { Location: '/elsewhere' });
    res.end();
  });
  reply = await phone.request('GET', '/api/instances');
  assert.equal(reply.status, 502);
  assert.equal(reply.json.error, 'Your computer could not reach your Tarsel account. Try again in a moment.');
  upstream.on('GET', '/api/instances', (_s, res) => json(res, 409, { error: 'The bot is busy.' }));
  reply = await phone.request('GET', '/api/instances');
  assert.deepEqual([reply.status, reply.json], [409, { error: 'The bot is busy.' }]);
  upstream.on('GET', '/api/threads/t_1/export', (_s, res) => {
    res.writeHead(200, { 'Content-Type': 'text/markdown; charset=utf-8', 'Content-Disposition': 'attachment; filename="chat.md"' });
    res.end('# Chat\n');
  });
  reply = await phone.request('GET', '/api/threads/t_1/export?format=md');
  assert.equal(reply.status, 200);
  assert.equal(reply.text, '# Chat\n');
  assert.equal(reply.headers['content-type'], 'text/markdown; charset=utf-8');
  assert.equal(reply.headers['content-disposition'], 'attachment; filename="chat.md"');
  // The device was not marked: the desktop's session is the one that is gone, not the phone's pairing.
  assert.equal((await companion.control.state()).devices[0].requiresRePair, undefined);
});

test('an account server that cannot be reached is a 502 with its sentence', async () => {
  const gone = await FakeUpstream.start();
  const origin = gone.origin;
  const alone = await startTestCompanion({ kind: 'hosted', origin, cookie: { name: 'c', value: 'v' } });
  try {
    const device = await pairWithFake(alone);
    await gone.close();
    const reply = await device.request('GET', '/api/bots');
    assert.equal(reply.status, 502);
    assert.equal(reply.json.error, 'Your computer could not reach your Tarsel account. Try again in a moment.');
  } finally {
    await alone.close();
  }
});

test('a phone of another account than the desktop is signed in to gets the other-account 502', async () => {
  const dir = `${companion.dir}-other`;
  const first = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v1' } }, { dir });
  let token: string | undefined;
  try {
    token = (await pairWithFake(first)).token;
  } finally {
    await first.close();
  }
  // The desktop signed in to another account; the app restarted the companion with that account's session.
  upstream.account = 'account-2';
  const restarted = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v2' } }, { dir });
  try {
    const reply = await restarted.device().request('GET', '/api/bots', { token });
    assert.equal(reply.status, 502);
    assert.equal(reply.json.error, 'Your computer is signed in to another Tarsel account than this phone. Sign in to that account on your computer, or pair this phone again.');
    assert.equal(upstream.last('/api/auth/get-session')!.headers.cookie, 'c=v2');
  } finally {
    await restarted.close();
    upstream.account = 'account-1';
  }
});

test('the confirmed teammate send: 409 for a changed conversation, else 202 with the receipt and the trimmed text', async () => {
  upstream.on('GET', '/api/bots', (_s, res) => json(res, 200, { bots: [{ id: 'b_1', threadId: 't_now' }], groups: [] }));
  upstream.on('POST', '/api/bots/b_1/messages', (s, res) => {
    const body = JSON.parse(s.body);
    json(res, 200, { threadId: 't_now', intent: { intentId: body.clientIntentId, messageId: 'm_9', threadId: 't_now', state: 'accepted' } });
  });
  const changed = await phone.request('POST', '/api/bots/b_1/messages', { body: { text: 'hi', expectedThreadId: 't_old' } });
  assert.deepEqual([changed.status, changed.json], [409, { error: 'This conversation changed. Open it again, then send.' }]);
  const sent = await phone.request('POST', '/api/bots/b_1/messages', { body: { text: '\u00a0 hello there \n', expectedThreadId: 't_now' } });
  assert.equal(sent.status, 202);
  assert.deepEqual(sent.json, { ok: true, threadId: 't_now', messageId: 'm_9', message: { id: 'm_9', role: 'user', kind: 'text', text: 'hello there' } });
  const forwarded = JSON.parse(upstream.last('/api/bots/b_1/messages')!.body);
  assert.equal(forwarded.text, 'hello there');
  assert.match(forwarded.clientIntentId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const plain = await phone.request('POST', '/api/bots/b_1/messages', { body: { text: ' plain ' } });
  assert.deepEqual([plain.status, plain.json], [200, { ok: true }]);
  const plainForwarded = JSON.parse(upstream.last('/api/bots/b_1/messages')!.body);
  assert.equal(plainForwarded.text, 'plain');
  assert.notEqual(plainForwarded.clientIntentId, forwarded.clientIntentId);
});

test('an answer by thread goes to the teammate owning that thread or task; an unconfirmed answer is a 502', async () => {
  upstream.on('GET', '/api/bots', (_s, res) =>
    json(res, 200, { bots: [{ id: 'b_1', threadId: 't_1' }, { id: 'b_2', threadId: 't_2', tasks: [{ threadId: 't_task' }] }], groups: [] }),
  );
  let outcome: unknown = 'allowed';
  upstream.on('POST', '/api/bots/b_2/respond', (_s, res) => json(res, 200, outcome === undefined ? { ok: true } : { ok: true, outcome, extra: 1 }));
  const body = { requestId: 'r1', behavior: 'allow' };
  phone.kind = 'hardware';
  const answered = await phone.request('POST', '/api/threads/t_task/respond', { body });
  phone.kind = 'ios';
  assert.deepEqual([answered.status, answered.json], [200, { ok: true, outcome: 'allowed' }]);
  assert.deepEqual(JSON.parse(upstream.last('/api/bots/b_2/respond')!.body), body);
  outcome = undefined;
  const unconfirmed = await phone.request('POST', '/api/threads/t_2/respond', { body });
  assert.deepEqual([unconfirmed.status, unconfirmed.json], [502, { error: 'Tarsel could not confirm this answer.' }]);
  const unknown = await phone.request('POST', '/api/threads/t_none/respond', { body });
  assert.equal(unknown.status, 404);
});

test('the access table: chats and approvals only refuses teammate, task, board, interrupt, join, export, calls', () => {
  const cases: [string, string, boolean][] = [
    ['GET', '/api/bots', true],
    ['GET', '/api/threads/t/messages', true],
    ['GET', '/api/events', true],
    ['GET', '/api/workspace/companion/status', true],
    ['POST', '/api/bots/b/messages', true],
    ['POST', '/api/groups/g/messages', true],
    ['POST', '/api/threads/t/messages/m/reactions', true],
    ['POST', '/api/bots/b/read', true],
    ['POST', '/api/threads/t/respond', true],
    ['POST', '/api/bots/b/always-allow', true],
    ['POST', '/api/bots/b/cards/c/answer', true],
    ['DELETE', '/api/devices/self', true],
    ['POST', '/api/devices/watch-child', true],
    ['POST', '/api/bots', false],
    ['POST', '/api/bots/b/tasks', false],
    ['PATCH', '/api/bots/b/tasks/t', false],
    ['POST', '/api/board-tasks', false],
    ['POST', '/api/bots/b/interrupt', false],
    ['POST', '/api/bots/b/computer/join', false],
    ['GET', '/api/threads/t/export', false],
    ['POST', '/api/bots/b/calls', false],
    ['POST', '/api/bots/b/calls/c/calendar-enrollment', false],
  ];
  for (const [method, path, allowed] of cases) assert.equal(allowedForApprovals(method, path), allowed, `${method} ${path}`);
});

test('a limited device gets 403 with a sentence for a full-access route; raising its access takes effect at once', async () => {
  const limited = await pairWithFake(companion, 'approvals');
  const before = upstream.seen.length;
  const refused = await limited.request('POST', '/api/bots', { body: {} });
  assert.equal(refused.status, 403);
  assert.equal(refused.json.error, 'This device may only use chats and approvals. Change its access in Tarsel on your computer.');
  assert.equal(upstream.seen.length, before);
  assert.equal((await limited.request('GET', '/api/bots')).status, 200);
  assert.equal((await companion.control.request('PUT', `/devices/${(limited as any).id}/access?access=full`)).status, 200);
  assert.equal((await limited.request('POST', '/api/bots', { body: {} })).status, 200);
});

test('event streams: resumed from since, screens dropped when off, keep-alives, ended with the upstream and on unpair', async () => {
  const upstreamStreams: import('node:http').ServerResponse[] = [];
  upstream.on('GET', '/api/events', (_s, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write('id: run:5\ndata: {"kind":"hello","cursor":"run:5","resumed":true}\n\n');
    upstreamStreams.push(res);
  });
  const off = await phone.events('?screens=off&since=run%3A5');
  const on = await phone.events('?screens=on');
  assert.equal(off.status, 200);
  await until(() => upstreamStreams.length === 2, 'both upstream streams');
  const sinceSeen = upstream.seen.filter((s) => s.url === '/api/events');
  assert.deepEqual(sinceSeen.map((s) => s.headers['last-event-id']), ['run:5', undefined]);
  assert.equal(sinceSeen[0].headers.cookie, '__Secure-better-auth.session_token=desktop=cookie');
  for (const res of upstreamStreams) {
    // A frame split across writes, a screenshot, and a frame after it.
    res.write('id: run:6\ndata: {"kind":"bot","seq":6,');
    res.write('"bot":{"id":"b_1"}}\n\n');
    res.write('id: run:7\ndata: {"kind":"screen","seq":7,"botId":"b_1","png":"AAAA"}\n\nid: run:8\ndata: {"kind":"config","seq":8}\n\n');
  }
  await until(() => off.frames.length === 3 && on.frames.length === 4, 'the frames');
  assert.deepEqual(off.frames.map((f) => f.kind), ['hello', 'bot', 'config']);
  assert.deepEqual(on.frames.map((f) => f.kind), ['hello', 'bot', 'screen', 'config']);
  await until(() => off.comments >= 2, 'keep-alive comments');

  // The upstream stream ends: so does the device's.
  upstreamStreams[1].end();
  await until(() => on.ended, 'the device stream to end with the upstream');
  // Unpairing ends the other stream at once.
  assert.equal((await companion.control.request('DELETE', `/devices/${(phone as any).id}`)).status, 200);
  await until(() => off.ended, 'the stream to end on unpair');
  phone = await pairWithFake(companion);
});

test('an access change ends the device streams; an upstream 401 on the stream is a 502', async () => {
  upstream.on('GET', '/api/events', (_s, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write('data: {"kind":"hello","cursor":"run:1"}\n\n');
  });
  const stream = await phone.events('?screens=on');
  await until(() => stream.frames.length === 1, 'hello');
  await companion.control.request('PUT', `/devices/${(phone as any).id}/access?access=approvals`);
  await until(() => stream.ended, 'the stream to end on an access change');
  await companion.control.request('PUT', `/devices/${(phone as any).id}/access?access=full`);
  upstream.on('GET', '/api/events', (_s, res) => json(res, 401, { error: 'gone' }));
  const refused = await phone.request('GET', '/api/events?screens=on');
  assert.equal(refused.status, 502);
});

test('a room send without a thread gets the room\'s; the device is seen at its request', async () => {
  upstream.on('GET', '/api/bots', (_s, res) => json(res, 200, { bots: [], groups: [{ id: 'g_1', threadId: 't_room' }] }));
  upstream.on('POST', '/api/groups/g_1/messages', (s, res) => json(res, 202, { ok: true, threadId: 't_room', messageId: 'm_1', echo: JSON.parse(s.body) }));
  const id = (phone as any).id as string;
  const seenBefore = (await companion.control.state()).devices.find((d: any) => d.id === id).lastSeenAt;
  await new Promise((r) => setTimeout(r, 5));
  const plain = await phone.request('POST', '/api/groups/g_1/messages', { body: { text: 'hi all' } });
  assert.equal(plain.status, 202);
  assert.deepEqual(plain.json.echo, { text: 'hi all', expectedThreadId: 't_room' });
  const confirmed = await phone.request('POST', '/api/groups/g_1/messages', { body: { text: 'hi', expectedThreadId: 't_old' } });
  assert.deepEqual(confirmed.json.echo, { text: 'hi', expectedThreadId: 't_old' }, 'a thread the device named is sent as it is');
  assert.equal((await phone.request('POST', '/api/groups/g_gone/messages', { body: { text: 'x' } })).status, 404);
  const seenAfter = (await companion.control.state()).devices.find((d: any) => d.id === id).lastSeenAt;
  assert.ok(seenAfter > seenBefore, `${seenAfter} > ${seenBefore}`);
});
