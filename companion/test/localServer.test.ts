// The companion following the local server on this computer: each phone forwards with the session the server
// gave it at pairing, which ends when the phone is unpaired.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import type { Client } from '../../server/test/helpers.js';
import type { InProcessServer } from '../../server/test/inProcess.js';
import { pairPhone, signUp, startLocalServer, startTestCompanion, until, type TestCompanion } from './helpers.js';

let server: InProcessServer;
let companion: TestCompanion;
let account: Client;

before(async () => {
  server = await startLocalServer();
  companion = await startTestCompanion({ kind: 'local', origin: server.base }, { keepAliveMs: 60_000 });
  account = await signUp(server.base, 'local');
});
after(async () => {
  await companion?.close();
  await server?.server.close();
});

const companionSessions = async (name: string) =>
  (await account.request('GET', '/api/auth/list-sessions')).json.filter((s: any) => s.userAgent === `Tarsel companion: ${name}`);

test('a confirmed send through the companion: 202 with the receipt, 409 once the conversation is another', async () => {
  const { phone } = await pairPhone(companion, account, 'full', 'Sender');
  const created = await phone.request('POST', '/api/bots');
  assert.equal(created.status, 200, created.text);
  const bot = created.json.bot;
  const events = await phone.events('?screens=off');
  await until(() => events.frames.length >= 1, 'hello');
  assert.equal(events.frames[0].kind, 'hello');

  const sent = await phone.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: '  Hello from the phone  ', expectedThreadId: bot.threadId } });
  assert.equal(sent.status, 202, sent.text);
  assert.equal(sent.json.ok, true);
  assert.equal(sent.json.threadId, bot.threadId);
  assert.deepEqual(sent.json.message, { id: sent.json.messageId, role: 'user', kind: 'text', text: 'Hello from the phone' });
  await until(() => events.frames.some((f) => f.kind === 'message' && f.message.id === sent.json.messageId), 'the message frame');
  const page = await phone.request('GET', `/api/threads/${bot.threadId}/messages?limit=5`);
  assert.ok(page.json.messages.some((m: any) => m.id === sent.json.messageId && m.text === 'Hello from the phone'));

  const stale = await phone.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'again', expectedThreadId: 'thread-gone' } });
  assert.deepEqual([stale.status, stale.json], [409, { error: 'This conversation changed. Open it again, then send.' }]);

  // Resuming from the last cursor the phone saw gets a resumed hello.
  const cursor = events.frames[0].cursor;
  events.close();
  const resumed = await phone.events(`?screens=on&since=${encodeURIComponent(cursor)}`);
  await until(() => resumed.frames.length >= 1, 'the resumed hello');
  assert.deepEqual([resumed.frames[0].kind, resumed.frames[0].resumed, resumed.frames[0].cursor], ['hello', true, cursor]);
  resumed.close();
});

test('unpairing a phone signs out its session and ends its streams; its token is refused', async () => {
  const { phone, reply } = await pairPhone(companion, account, 'approvals', 'Leaving');
  assert.equal((await companionSessions('Leaving')).length, 1);
  const stream = await phone.events('?screens=on');
  await until(() => stream.frames.length >= 1, 'hello');
  const stored = JSON.parse(fs.readFileSync(path.join(companion.dir, 'devices.json'), 'utf8')).devices.find((d: any) => d.id === reply.json.device.id);
  const cookie = stored.session.cookieValue;
  assert.equal(JSON.stringify(stored).includes(phone.token!), false, 'the token is kept only as its hash');

  assert.equal((await companion.control.request('DELETE', `/devices/${reply.json.device.id}`)).status, 200);
  await until(() => stream.ended, 'the stream to end');
  assert.equal((await companionSessions('Leaving')).length, 0);
  const asPhoneSession = await account.request('GET', '/api/auth/get-session', { cookie });
  assert.equal(asPhoneSession.json, null, 'the session the phone held is gone');
  assert.equal((await phone.request('GET', '/api/bots')).status, 401);
});

test('a phone whose session the account signed out must pair again: 502 with the sign-in sentence and requiresRePair', async () => {
  const { phone, reply } = await pairPhone(companion, account, 'full', 'Signed out');
  const [session] = await companionSessions('Signed out');
  assert.equal((await account.request('POST', '/api/auth/revoke-session', { body: { sessionId: session.id } })).status, 200);
  const refused = await phone.request('GET', '/api/bots');
  assert.equal(refused.status, 502);
  assert.equal(refused.json.error, 'Your computer is signed out of Tarsel. Sign in on the computer, then try again.');
  const listed = (await companion.control.state()).devices.find((d: any) => d.id === reply.json.device.id);
  assert.equal(listed.requiresRePair, true);
});

test('a phone unpairs itself: revoked, its session signed out, and a second try is a 401', async () => {
  const { phone } = await pairPhone(companion, account, 'approvals', 'Self');
  const revoked = await phone.request('DELETE', '/api/devices/self');
  assert.deepEqual([revoked.status, revoked.json], [200, { revoked: true }]);
  assert.equal((await companionSessions('Self')).length, 0);
  assert.equal((await phone.request('DELETE', '/api/devices/self')).status, 401);
});
