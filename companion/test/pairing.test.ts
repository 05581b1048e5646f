// Pairing against the real local server: the invitation on the control API, the proof the account server
// issued and verifies, every refusal of a pairing attempt and the limit on failures.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import https from 'node:https';
import type { Client } from '../../server/test/helpers.js';
import type { InProcessServer } from '../../server/test/inProcess.js';
import { PairingAttempts } from '../src/pairing.js';
import { openInvitation, pairBody, pairPhone, signUp, startLocalServer, startTestCompanion, token43, until, type TestCompanion } from './helpers.js';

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

test('after ten failed attempts within a minute an address is answered 429, the right code included, until they age out', async () => {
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
    const ok = await limited.device().request('POST', '/api/pair', { body: right });
    assert.equal(ok.status, 200, ok.text);
  } finally {
    await limited.close();
  }
});

test('a stranger\'s failed attempts hold up only its own address: the phone holding the invitation pairs from another', async () => {
  const limited = await startTestCompanion({ kind: 'local', origin: server.base });
  try {
    const pairing = await openInvitation(limited, account);
    const stranger = limited.device('127.0.0.2');
    const wrong = pairBody(pairing, limited.running.fingerprint, { credential: `zuv_pair_${token43()}` });
    const statuses: number[] = [];
    for (let i = 0; i < 15; i++) statuses.push((await stranger.request('POST', '/api/pair', { body: wrong })).status);
    assert.deepEqual(statuses, [...Array(10).fill(403), ...Array(5).fill(429)]);
    // Guessing stays bounded: past its limit nothing from the stranger's address is looked at, a right guess included.
    assert.equal((await stranger.request('POST', '/api/pair', { body: pairBody(pairing, limited.running.fingerprint) })).status, 429);
    assert.ok((await limited.control.state()).pairing, 'the invitation is still open');

    const owner = limited.device('127.0.0.1');
    const paired = await owner.request('POST', '/api/pair', { body: pairBody(pairing, limited.running.fingerprint) });
    assert.equal(paired.status, 200, paired.text);
  } finally {
    await limited.close();
  }
});

/** A pairing attempt whose body is held back until `release`: the companion has its request head only. */
function heldAttempt(port: number, from: string, body: unknown): { release: () => void; reply: Promise<number> } {
  const text = JSON.stringify(body);
  let release = () => {};
  const reply = new Promise<number>((resolve, reject) => {
    const req = https.request(
      {
        host: '127.0.0.1',
        port,
        localAddress: from,
        method: 'POST',
        path: '/api/pair',
        headers: { 'X-Tarsel-Device': 'ios', 'Content-Type': 'application/json', 'Content-Length': String(Buffer.byteLength(text)) },
        rejectUnauthorized: false,
        agent: false,
      },
      (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      },
    );
    req.on('error', reject);
    req.flushHeaders();
    release = () => req.end(text);
  });
  return { release: () => release(), reply };
}

test('simultaneous attempts from one address: no more than ten are heard', async () => {
  const limited = await startTestCompanion({ kind: 'local', origin: server.base });
  try {
    const pairing = await openInvitation(limited, account);
    const wrong = pairBody(pairing, limited.running.fingerprint, { credential: `zuv_pair_${token43()}` });
    const attempts = Array.from({ length: 50 }, () => heldAttempt(limited.running.devicePort, '127.0.0.3', wrong));
    const answered: number[] = [];
    for (const a of attempts) a.reply.then((status) => answered.push(status), () => answered.push(-1));
    // Ten attempts are being heard (their bodies are still on the way); the other forty are refused at once.
    await until(() => answered.length >= 40, 'the refusals of the attempts past the limit');
    assert.deepEqual(answered, Array(40).fill(429));
    for (const a of attempts) a.release();
    await until(() => answered.length === 50, 'every answer');
    assert.deepEqual(answered.slice(40), Array(10).fill(403));
  } finally {
    await limited.close();
  }
});

test('failures are counted per invitation: the next code shown pairs at once from the same address', async () => {
  const limited = await startTestCompanion({ kind: 'local', origin: server.base }, { now: () => 1_000_000 });
  try {
    // The phone scanned an old code again and again; then the desktop shows a new one.
    const old = await openInvitation(limited, account);
    const phone = limited.device('127.0.0.4');
    const stale = pairBody(old, limited.running.fingerprint, { credential: `zuv_pair_${token43()}` });
    for (let i = 0; i < 10; i++) assert.equal((await phone.request('POST', '/api/pair', { body: stale })).status, 403);
    assert.equal((await phone.request('POST', '/api/pair', { body: stale })).status, 429);
    const fresh = await openInvitation(limited, account);
    const paired = await phone.request('POST', '/api/pair', { body: pairBody(fresh, limited.running.fingerprint) });
    assert.equal(paired.status, 200, paired.text);
  } finally {
    await limited.close();
  }
});

test('the failure table is bounded: past its size the longest-kept address is forgotten, the latest still counted', () => {
  const attempts = new PairingAttempts(() => 1_000, 1, 60_000, 3);
  for (const address of ['a', 'b', 'c', 'd']) attempts.begin(1, address)!.fail();
  assert.equal(attempts.begin(1, 'd'), undefined, 'the latest address is still held up');
  assert.notEqual(attempts.begin(1, 'a'), undefined, 'the first was forgotten to make room');
});
