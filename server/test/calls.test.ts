// What a paired phone does through the companion: the welcome question, a message's image, foreground calls
// with their spoken turns, and connecting the calendar during a call.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { tempDir } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';
import { account, teammate } from './teammateHelpers.js';

const START = Date.UTC(2026, 2, 4, 8, 0);
const ICS = [
  'BEGIN:VCALENDAR',
  'VERSION:2.0',
  'PRODID:-//Tarsel tests//EN',
  'X-WR-CALNAME:Work',
  'BEGIN:VEVENT',
  'UID:standup',
  'DTSTART:20260304T090000Z',
  'DTEND:20260304T093000Z',
  'SUMMARY:Stand-up',
  'END:VEVENT',
  'END:VCALENDAR',
].join('\r\n');

let fake: FakeProvider;
let server: InProcessServer;
const clock = new ManualClock(START);
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'work.ics'), ICS);
  server = await startInProcess({ clock }, { OPENAI_API_KEY: 'sk-test-calls', OPENAI_BASE_URL: `${fake.base}/v1` }, path.join(dir, 'data'), {
    calendarIcs: path.join(dir, 'work.ics'),
  });
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

test('the welcome question: answered once, read back, started once with the expected attempt', async () => {
  const { client, events } = await account(server.base, 'welcome');
  const bot = await teammate(client, 'openai');
  const thread = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  const card = thread[1];
  assert.equal(card.card.purpose, 'onboarding-v1');
  const base = `/api/bots/${bot.id}/cards/${card.id}/answer`;

  const unanswered = await client.request('GET', `${base}?threadId=${bot.threadId}`);
  assert.deepEqual([unanswered.json.ok, unanswered.json.outcome, unanswered.json.userMessage], [true, undefined, null]);
  assert.equal((await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: 0 } })).status, 409);

  for (const answer of ['', ' \u00a0\u3000', 'x'.repeat(4001), 7]) {
    assert.equal((await client.request('POST', base, { body: { threadId: bot.threadId, answer } })).status, 400, JSON.stringify(answer));
  }
  assert.equal((await client.request('POST', base, { body: { threadId: 't_other', answer: 'Life admin' } })).status, 404);
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/cards/${thread[0].id}/answer`, { body: { threadId: bot.threadId, answer: 'Life admin' } })).status, 404);

  const answered = await client.request('POST', base, { body: { threadId: bot.threadId, answer: ' Life admin ' } });
  assert.equal(answered.status, 200, answered.text);
  const { cardMessage, userMessage, outcome } = answered.json;
  assert.equal(outcome, 'recorded');
  assert.deepEqual([userMessage.role, userMessage.kind, userMessage.text, userMessage.from], ['user', 'text', ' Life admin ', undefined]);
  assert.notEqual(userMessage.id, card.id);
  assert.deepEqual(cardMessage.card.seedAnswer, { messageId: userMessage.id, attempt: 0, status: 'recorded' });
  assert.equal(cardMessage.card.answered, ' Life admin ');
  assert.deepEqual([cardMessage.id, cardMessage.parentId, cardMessage.card.title], [card.id, card.parentId, card.card.title]);
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === card.id && f.message.card.seedAnswer?.status === 'recorded', 'the answered card');

  const again = await client.request('POST', base, { body: { threadId: bot.threadId, answer: ' Life admin ' } });
  assert.deepEqual([again.json.outcome, again.json.userMessage.id], ['already-recorded', userMessage.id]);
  assert.equal((await client.request('POST', base, { body: { threadId: bot.threadId, answer: 'Work & projects' } })).status, 409);

  assert.equal((await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: 3 } })).status, 409);
  assert.equal((await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: -1 } })).status, 400);
  fake.push(chatReply(['Happy to help with life admin.']));
  const started = await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: 0 } });
  assert.equal(started.status, 200, started.text);
  assert.equal(started.json.outcome, 'starting');
  assert.equal(started.json.cardMessage.card.seedAnswer.attempt, 1);
  assert.equal(started.json.userMessage.id, userMessage.id);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the started turn');
  const repeat = await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: 0 } });
  assert.equal(repeat.json.outcome, 'already-requested');
  const status = await client.request('GET', `${base}?threadId=${bot.threadId}`);
  assert.deepEqual(status.json.cardMessage.card.seedAnswer, { messageId: userMessage.id, attempt: 1, status: 'started' });
  assert.equal((await client.request('POST', `${base}/start`, { body: { threadId: bot.threadId, expectedAttempt: 1 } })).status, 409);
  events.drop();
});

test('a message image is served to its own account only; a teammate has no cloud computer here', async () => {
  const { client, events } = await account(server.base, 'image');
  const bot = await teammate(client, 'openai');
  const png = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), randomBytes(64)]);
  const upload = await fetch(`${server.base}/api/attachments`, {
    method: 'POST',
    headers: { Origin: server.base, Cookie: `better-auth.session_token=${client.cookie}`, 'Content-Type': 'image/png' },
    body: png,
  }).then((r) => r.json());
  fake.push(chatReply(['Nice picture.']));
  const sent = await client.request('POST', `/api/bots/${bot.id}/messages`, {
    body: { text: `Look\n\n<attached-image path="${upload.path}" />`, clientIntentId: randomUUID() },
  });
  const messageId = sent.json.intent.messageId;
  const frame = await events.waitFor((f) => f.kind === 'message' && f.message.id === messageId, 'the sent message');
  assert.equal(frame.message.hasImage, true);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the reply');

  const image = await fetch(`${server.base}/api/threads/${bot.threadId}/messages/${messageId}/image`, {
    headers: { Origin: server.base, Cookie: `better-auth.session_token=${client.cookie}` },
  });
  assert.equal(image.status, 200);
  assert.equal(image.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await image.arrayBuffer()), png);

  const greeting = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages[0];
  assert.equal((await client.request('GET', `/api/threads/${bot.threadId}/messages/${greeting.id}/image`)).status, 404);
  const other = await account(server.base, 'image-other');
  assert.equal((await other.client.request('GET', `/api/threads/${bot.threadId}/messages/${messageId}/image`)).status, 404);
  other.events.drop();

  const join = await client.request('POST', `/api/bots/${bot.id}/computer/join`);
  assert.equal(join.status, 409);
  assert.match(join.json.error, /no cloud computer/);
  events.drop();
});

test('a call rings, connects, carries a spoken turn with its reply, and ends; its token guards every request', async () => {
  const { client, events } = await account(server.base, 'call');
  const bot = await teammate(client, 'openai');
  const token = randomBytes(32).toString('hex');
  const callId = randomUUID();
  const call = (method: string, suffix: string, body?: unknown, callToken = token) =>
    client.request(method, `/api/bots/${bot.id}/calls${suffix}`, { body, headers: { 'X-Tarsel-Call-Token': callToken, 'Cache-Control': 'no-cache, no-store' } });

  assert.equal((await call('POST', '', { requestId: callId.toUpperCase(), threadId: bot.threadId })).status, 400);
  assert.equal((await call('POST', '', { requestId: callId, threadId: 't_elsewhere' })).status, 404);
  assert.equal((await call('POST', '', { requestId: callId, threadId: bot.threadId }, 'short')).status, 403);
  const placed = await call('POST', '', { requestId: callId, threadId: bot.threadId });
  assert.equal(placed.status, 200, placed.text);
  assert.deepEqual(
    [placed.json.call.id, placed.json.call.state, placed.json.call.revision, placed.json.call.expiresAt > START],
    [callId, 'ringing', 0, true],
  );
  assert.equal((await call('GET', `/${callId}`, undefined, randomBytes(32).toString('hex'))).status, 403);
  assert.equal((await call('GET', `/${randomUUID()}`)).status, 404);
  assert.equal((await call('POST', `/${callId}/messages`, { requestId: randomUUID(), text: 'hello' })).status, 409, 'not accepted yet');

  const accepted = await call('POST', `/${callId}/accept`, {});
  assert.deepEqual([accepted.json.call.state, accepted.json.call.revision], ['connected', 1]);
  assert.deepEqual((await call('POST', `/${callId}/accept`, {})).json.call, accepted.json.call, 'a repeated revision is the same record');

  assert.equal((await call('POST', `/${callId}/messages`, { requestId: randomUUID(), text: ' \n ' })).status, 400);
  fake.push(chatReply(['It is ', 'sunny.']));
  const requestId = randomUUID();
  const said = await call('POST', `/${callId}/messages`, { requestId, text: '  What is the weather?\n' });
  assert.equal(said.status, 200, said.text);
  assert.equal(said.json.call.turn.requestId, requestId);
  const asked = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'user' && f.threadId === bot.threadId, 'the spoken message');
  assert.equal(asked.message.text, 'What is the weather?');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the reply');
  const read = (await call('GET', `/${callId}`)).json.call;
  assert.deepEqual([read.turn.state, read.turn.reply], ['completed', 'It is sunny.']);
  assert.ok(read.revision > accepted.json.call.revision);
  const transcript = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  assert.equal(transcript.find((m: any) => m.id === read.turn.messageId)?.text, 'It is sunny.');
  assert.deepEqual((await call('POST', `/${callId}/messages`, { requestId, text: 'What is the weather?' })).json.call, read, 'the same message twice');

  const ended = (await call('POST', `/${callId}/end`, {})).json.call;
  assert.deepEqual([ended.state, ended.revision], ['ended', read.revision + 1]);
  assert.equal((await call('POST', `/${callId}/accept`, {})).status, 409, 'never back from ended');

  // A call nobody accepts stops ringing.
  const missed = randomUUID();
  await call('POST', '', { requestId: missed, threadId: bot.threadId });
  clock.advance(61_000);
  const late = (await call('GET', `/${missed}`)).json.call;
  assert.deepEqual([late.state, late.endReason], ['ended', 'missed']);
  events.drop();
});

test('connecting the calendar in a call: the user allows it on a card, the token goes out once and plans the day', async () => {
  const { client, events } = await account(server.base, 'enroll');
  const bot = await teammate(client, 'openai');
  const token = randomBytes(32).toString('hex');
  const callId = randomUUID();
  const call = (suffix: string, body: unknown, extra: Record<string, string> = {}) =>
    client.request('POST', `/api/bots/${bot.id}/calls${suffix}`, { body, headers: { 'X-Tarsel-Call-Token': token, ...extra } });
  await call('', { requestId: callId, threadId: bot.threadId });
  await call(`/${callId}/accept`, {});

  const enrollmentId = randomUUID().toUpperCase();
  const begun = await call(`/${callId}/calendar-enrollment`, { requestId: enrollmentId });
  assert.equal(begun.status, 200, begun.text);
  const receipt = begun.json.enrollment;
  assert.deepEqual([receipt.id, receipt.state, receipt.callId, receipt.botId, receipt.threadId], [enrollmentId, 'waiting', callId, bot.id, bot.threadId]);
  assert.match(receipt.code, /^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$/);
  assert.equal(begun.json.issued, undefined);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined && f.message.card.subtitle.includes(receipt.code), 'the approval card');

  const status = () => call(`/${callId}/calendar-enrollment-status`, { enrollmentId });
  assert.equal((await status()).json.enrollment.state, 'waiting');
  const plan = { date: '2026-03-04', timeZone: 'UTC', workStart: '09:00', workEnd: '12:00', commitments: [{ title: 'Write report', minutes: 90 }, { title: 'Review', minutes: 120 }] };
  assert.equal((await call(`/${callId}/prepare-calendar`, plan, { 'X-Tarsel-Calendar-Token': randomBytes(32).toString('hex') })).status, 403);

  const answered = await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'answer', message: 'Allow' } });
  assert.equal(answered.json.outcome, 'answered');
  await new Promise((r) => setImmediate(r));
  const ready = (await status()).json;
  assert.equal(ready.enrollment.state, 'consumed');
  assert.equal(ready.enrollment.issued, undefined, 'the token sits beside the enrollment');
  assert.match(ready.issued.token, /^[0-9a-f]{64}$/);
  assert.deepEqual([ready.issued.grant.calendarId, ready.issued.grant.label, ready.issued.grant.expiresAt > START], ['local', 'Work', true]);
  const later = (await status()).json;
  assert.deepEqual([later.enrollment.state, later.issued], ['consumed', undefined], 'the token goes out once');

  const prepared = await call(`/${callId}/prepare-calendar`, plan, { 'X-Tarsel-Calendar-Token': ready.issued.token });
  assert.equal(prepared.status, 200, prepared.text);
  assert.deepEqual([prepared.json.date, prepared.json.timeZone, prepared.json.calendarId], ['2026-03-04', 'UTC', 'local']);
  assert.match(prepared.json.draft, /09:00–09:30 Stand-up \(calendar\)\n09:30–11:00 Write report\nDoes not fit: Review \(120 min\)/);
  assert.equal((await call(`/${callId}/prepare-calendar`, { ...plan, workEnd: '08:00' }, { 'X-Tarsel-Calendar-Token': ready.issued.token })).status, 400);

  // A second connection is cancelled before it is allowed: its card goes away and it never becomes ready.
  const second = randomUUID().toUpperCase();
  await call(`/${callId}/calendar-enrollment`, { requestId: second });
  const secondCard = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined && f.message.id !== card.message.id, 'the second card');
  assert.deepEqual((await call(`/${callId}/calendar-enrollment-cancel`, { enrollmentId: second })).json, { ok: true });
  await events.waitFor((f) => f.kind === 'card.v0.removed' && f.cardId === secondCard.message.id, 'the withdrawn card');
  assert.equal((await call(`/${callId}/calendar-enrollment-status`, { enrollmentId: second })).json.enrollment.state, 'cancelled');

  // An unanswered code runs out.
  const third = randomUUID().toUpperCase();
  await call(`/${callId}/calendar-enrollment`, { requestId: third });
  clock.advance(11 * 60_000);
  assert.equal((await call(`/${callId}/calendar-enrollment-status`, { enrollmentId: third })).json.enrollment.state, 'expired');
  assert.equal((await call(`/${callId}/calendar-enrollment-status`, { enrollmentId: 'nope' })).status, 404);

  await call(`/${callId}/end`, {});
  assert.equal((await call(`/${callId}/prepare-calendar`, plan, { 'X-Tarsel-Calendar-Token': ready.issued.token })).status, 409, 'a grant ends with its call');
  events.drop();
});
