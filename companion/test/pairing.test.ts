// Pairing against the real local server: the invitation on the control API, the proof the account server
// issued and verifies, every refusal of a pairing attempt and the limit on failures.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import type { Client } from '../../server/test/helpers.js';
import type { InProcessServer } from '../../server/test/inProcess.js';
import { openInvitation, pairBody, pairPhone, signUp, startLocalServer, startTestCompanion, token43, type TestCompanion } from './helpers.js';

let server: InProcessServer;
let companion: TestCompanion;
let account: Client;

before(async () => {
  server = await startLocalServer();
  companion = await startTestCompanion({ kind: 'local', origin: server.base });
  account = await signUp(server.base, 'pairing');
});
after(async () => {
  await companion?.close();
  await server?.server.close();
});

test('a phone pairs with an open invitation: token, device, the listed device and a session of its account', async () => {
  const { phone, reply } = await pairPhone(companion, account, 'full', '  Ada’s phone  ');
  assert.match(reply.json.token, /^zuv_[A-Za-z0-9_-]{43}$/);
  assert.equal(reply.json.serverName, 'Test computer');
  assert.equal(reply.json.device.name, 'Ada’s phone');
  assert.equal(typeof reply.json.device.createdAt, 'number');
  assert.equal(typeof reply.json.device.lastSeenAt, 'number');

  const state = await companion.control.state();
  assert.equal(state.pairing, undefined, 'the invitation is used once');
  const listed = state.devices.find((d: any) => d.id === reply.json.device.id);
  assert.deepEqual(listed, { ...reply.json.device, access: 'full' });

  // The phone reaches its account's data through the companion, and its session shows among the account's.
  const bots = await phone.request('GET', '/api/bots');
  assert.equal(bots.status, 200);
  assert.deepEqual(Object.keys(bots.json).sort(), ['bots', 'groups']);
  const sessions = await account.request('GET', '/api/auth/list-sessions');
  assert.ok(sessions.json.some((s: any) => s.userAgent === 'Tarsel companion: Ada’s phone'), sessions.text);
});

test('each refusal of a pairing attempt is a 403 with its sentence, and an attempt spends the invitation', async () => {
  // A companion of its own: these failures count towards the limit on attempts.
  const companion = await startTestCompanion({ kind: 'local', origin: server.base });
  after(() => companion.close());
  const cases: { name: string; change: (p: any, body: Record<string, unknown>) => void; error: string; spends: boolean }[] = [
    { name: 'another invitation token', change: (_p, b) => (b.credential = `zuv_pair_${token43()}`), error: 'This pairing code is not valid. Show a new one on your computer.', spends: false },
    { name: 'another host', change: (_p, b) => (b.hostId = 'a'.repeat(64)), error: 'This pairing could not be verified. Show a new code on your computer.', spends: true },
    { name: 'another challenge', change: (_p, b) => (b.challengeId = randomUUID()), error: 'This pairing could not be verified. Show a new code on your computer.', spends: true },
    { name: 'the challenge in other letter case', change: (p, b) => (b.challengeId = p.challengeId.toUpperCase()), error: 'This pairing could not be verified. Show a new code on your computer.', spends: true },
    { name: 'another proof', change: (_p, b) => (b.hostProof = token43()), error: 'This pairing could not be verified. Show a new code on your computer.', spends: true },
    { name: 'more access than invited', change: (_p, b) => (b.access = 'full'), error: 'This pairing could not be verified. Show a new code on your computer.', spends: true },
    { name: 'a malformed device id', change: (_p, b) => (b.deviceId = '.phone'), error: 'This pairing request is incomplete. Update Tarsel on your phone and scan the code again.', spends: false },
    { name: 'a malformed device proof', change: (_p, b) => (b.deviceProof = 'short'), error: 'This pairing request is incomplete. Update Tarsel on your phone and scan the code again.', spends: false },
  ];
  for (const c of cases) {
    const pairing = await openInvitation(companion, account, 'approvals');
    const body = pairBody(pairing, companion.running.fingerprint);
    c.change(pairing, body);
    const reply = await companion.device().request('POST', '/api/pair', { body });
    assert.equal(reply.status, 403, c.name);
    assert.equal(reply.json.error, c.error, c.name);
    const still = (await companion.control.state()).pairing;
    assert.equal(still !== undefined, !c.spends, `${c.name}: invitation still open`);
    if (still !== undefined) {
      // The untouched request still pairs: the refusal changed nothing.
      const ok = await companion.device().request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint) });
      assert.equal(ok.status, 200, `${c.name}: ${ok.text}`);
    }
  }
  // A used invitation cannot pair a second phone.
  const pairing = await openInvitation(companion, account);
  const body = pairBody(pairing, companion.running.fingerprint);
  assert.equal((await companion.device().request('POST', '/api/pair', { body })).status, 200);
  const again = await companion.device().request('POST', '/api/pair', { body: { ...body, deviceId: 'other-phone' } });
  assert.equal(again.status, 403);
  assert.equal(again.json.error, 'This pairing code is not valid. Show a new one on your computer.');
});

test('an expired invitation is refused with its sentence and is gone from the state', async () => {
  let now = Date.now();
  const clocked = await startTestCompanion({ kind: 'local', origin: server.base }, { now: () => now });
  try {
    const pairing = await openInvitation(clocked, account);
    assert.equal(pairing.expiresAt, now + 120_000);
    now += 120_000;
    const reply = await clocked.device().request('POST', '/api/pair', { body: pairBody(pairing, clocked.running.fingerprint) });
    assert.equal(reply.status, 403);
    assert.equal(reply.json.error, 'This pairing code has expired. Show a new one on your computer.');
    assert.equal((await clocked.control.state()).pairing, undefined);
  } finally {
    await clocked.close();
  }
});

test('a proof the account server did not issue for this account and invitation is refused by the server', async () => {
  const companion = await startTestCompanion({ kind: 'local', origin: server.base });
  after(() => companion.close());
  // The desktop's proof is for approvals; the invitation is opened with a proof the server never issued.
  const challengeId = randomUUID();
  await companion.control.request('POST', '/pairing', { access: 'full', challengeId, hostProof: token43() });
  const pairing = (await companion.control.state()).pairing;
  const reply = await companion.device().request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint) });
  assert.equal(reply.status, 403);
  assert.equal(reply.json.error, 'This pairing could not be verified. Show a new code on your computer.');
  assert.equal((await companion.control.state()).devices.some((d: any) => d.name === 'Test phone' && d.createdAt > Date.now() - 100), false);
});

test('pairing the same phone again replaces its record and signs its old session out', async () => {
  const deviceId = `phone-${randomUUID()}`;
  const first = await openInvitation(companion, account);
  const one = companion.device();
  const a = await one.request('POST', '/api/pair', { body: pairBody(first, companion.running.fingerprint, { deviceId, deviceName: 'Twice' }) });
  one.token = a.json.token;
  const second = await openInvitation(companion, account);
  const two = companion.device();
  const b = await two.request('POST', '/api/pair', { body: pairBody(second, companion.running.fingerprint, { deviceId, deviceName: 'Twice' }) });
  two.token = b.json.token;
  const devices = (await companion.control.state()).devices.filter((d: any) => d.name === 'Twice');
  assert.deepEqual(devices.map((d: any) => d.id), [b.json.device.id]);
  assert.equal((await one.request('GET', '/api/bots')).status, 401);
  assert.equal((await two.request('GET', '/api/bots')).status, 200);
  const sessions = await account.request('GET', '/api/auth/list-sessions');
  assert.equal(sessions.json.filter((s: any) => s.userAgent === 'Tarsel companion: Twice').length, 1);
});

test('after ten failed attempts within a minute every attempt is answered 429 until they age out', async () => {
  let now = Date.now();
  const limited = await startTestCompanion({ kind: 'local', origin: server.base }, { now: () => now });
  try {
    const pairing = await openInvitation(limited, account);
    const wrong = pairBody(pairing, limited.running.fingerprint, { credential: `zuv_pair_${token43()}` });
    for (let i = 0; i < 10; i++) assert.equal((await limited.device().request('POST', '/api/pair', { body: wrong })).status, 403);
    const right = pairBody(pairing, limited.running.fingerprint);
    const blocked = await limited.device().request('POST', '/api/pair', { body: right });
    assert.equal(blocked.status, 429);
    assert.equal(blocked.json.error, 'Too many pairing attempts. Wait a minute, then try again.');
    now += 60_001;
    const fresh = await openInvitation(limited, account);
    const ok = await limited.device().request('POST', '/api/pair', { body: pairBody(fresh, limited.running.fingerprint) });
    assert.equal(ok.status, 200, ok.text);
  } finally {
    await limited.close();
  }
});
