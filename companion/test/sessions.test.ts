// The local server's sessions for phones against the companion's devices when the companion stopped at the
// worst moment (killed): after the server verified a pairing and before the phone was written down, or after an
// unpairing was written and before its sign-out. At its next start the companion has the server sign out every
// session made with its key that no device holds, and keeps the ones its phones hold.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Client } from '../../server/test/helpers.js';
import type { InProcessServer } from '../../server/test/inProcess.js';
import { FakeUpstream, json, pairWithFake } from './fakeUpstream.js';
import { openInvitation, pairBody, pairPhone, signUp, startLocalServer, startTestCompanion, tempDir, token43, until } from './helpers.js';

let server: InProcessServer;
let account: Client;

before(async () => {
  server = await startLocalServer();
  account = await signUp(server.base, 'sessions');
});
after(async () => {
  await server?.server.close();
});

const companionSessions = async () =>
  (await account.request('GET', '/api/auth/list-sessions')).json
    .map((s: any) => s.userAgent)
    .filter((agent: string | undefined) => agent?.startsWith('Tarsel companion: '))
    .sort();

test('sessions left behind by a companion that was killed are signed out at its next start; those its phones hold stay', async () => {
  const dir = path.join(tempDir(), 'companion');
  const first = await startTestCompanion({ kind: 'local', origin: server.base }, { dir });
  const { phone: kept } = await pairPhone(first, account, 'full', 'Kept');

  // Unpaired: the record is gone from the state folder, and the companion stopped before the sign-out.
  const { reply: gone } = await pairPhone(first, account, 'full', 'Gone');
  first.running.companion.devices.remove(gone.json.device.id);

  // Verified by the server, and the companion stopped before writing the phone down.
  const pairing = await openInvitation(first, account);
  first.running.companion.devices.addPhone = () => {
    throw new Error('the companion stopped here');
  };
  // The fault is the companion's own: answered in its fixed sentence, what went wrong kept to its log.
  const lost = await first.device().request('POST', '/api/pair', { body: pairBody(pairing, first.running.fingerprint, { deviceName: 'Lost' }) });
  assert.deepEqual([lost.status, lost.json], [500, { error: 'The companion ran into a problem. Try again.' }]);
  await first.close();
  assert.deepEqual(await companionSessions(), ['Tarsel companion: Gone', 'Tarsel companion: Kept', 'Tarsel companion: Lost']);

  const second = await startTestCompanion({ kind: 'local', origin: server.base }, { dir });
  try {
    await second.running.companion.sessionsReconciled;
    assert.deepEqual(await companionSessions(), ['Tarsel companion: Kept']);
    const keptAgain = second.device();
    keptAgain.token = kept.token;
    assert.equal((await keptAgain.request('GET', '/api/bots')).status, 200, 'the phone that stayed paired still reaches its account');
    // The desktop's own session was never the companion's to sign out.
    assert.equal((await account.request('GET', '/api/auth/get-session')).status, 200);
    assert.notEqual((await account.request('GET', '/api/auth/get-session')).json, null);
  } finally {
    await second.close();
  }
});

test('a pairing waits for a reconciliation under way, so a session just made is never signed out as left behind', async () => {
  const upstream = await FakeUpstream.start();
  const order: string[] = [];
  let answerReconcile: (() => void) | undefined;
  upstream.on('POST', '/api/companion/sessions/reconcile', (_s, res) => {
    answerReconcile = () => {
      order.push('reconciled');
      json(res, 200, { revoked: 0 });
    };
  });
  upstream.on('POST', '/api/companion/pairing-proofs/verify', (_s, res) => {
    order.push('verified');
    json(res, 200, { accountId: 'account-1', session: { id: 'session-new', cookieName: 'c', cookieValue: 'v' } });
  });
  const companion = await startTestCompanion({ kind: 'local', origin: upstream.origin });
  try {
    // The reconciliation at the start is held at the server: it named the phones written down before the pairing.
    await until(() => answerReconcile !== undefined, 'the reconciliation at the server');
    const inner = companion.running.companion;
    let waiting = 0;
    const withSessions = inner.withSessions.bind(inner);
    inner.withSessions = (work) => {
      waiting++;
      return withSessions(work);
    };
    const opened = await companion.control.request('POST', '/pairing', { access: 'full', challengeId: randomUUID(), hostProof: token43() });
    assert.equal(opened.status, 200);
    const pairing = (await companion.control.state()).pairing;
    const paired = companion.device().request('POST', '/api/pair', { body: pairBody(pairing, companion.running.fingerprint) });
    await until(() => waiting === 1, 'the pairing to wait for its turn');
    assert.deepEqual(order, []);
    answerReconcile!();
    assert.equal((await paired).status, 200);
    assert.deepEqual(order, ['reconciled', 'verified']);
  } finally {
    await companion.close();
    await upstream.close();
  }
});

test('reconciling: the key kept in the state folder and the sessions the phones hold; tried again until the server answers; never for a hosted server', async () => {
  const upstream = await FakeUpstream.start();
  let calls = 0;
  upstream.on('POST', '/api/companion/sessions/reconcile', (_s, res) => {
    calls++;
    if (calls === 1) json(res, 503, { error: 'starting' });
    else json(res, 200, { revoked: 0 });
  });
  upstream.on('POST', '/api/companion/pairing-proofs/verify', (_s, res) =>
    json(res, 200, { accountId: 'account-1', session: { id: 'session-1', cookieName: 'c', cookieValue: 'v1' } }),
  );
  const dir = path.join(tempDir(), 'companion');
  const local = await startTestCompanion({ kind: 'local', origin: upstream.origin }, { dir, reconcileRetryMs: 1 });
  try {
    await until(() => calls === 2, 'a second try after the first failed');
    const key = fs.readFileSync(path.join(dir, 'session-key'), 'utf8').trim();
    assert.match(key, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(fs.statSync(path.join(dir, 'session-key')).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(upstream.last('/api/companion/sessions/reconcile')!.body), { companionKey: key, keep: [] });
    // The pairing's verification carries the key, so the session the server makes is marked with it.
    await pairWithFake(local);
    assert.equal(JSON.parse(upstream.last('/api/companion/pairing-proofs/verify')!.body).companionKey, key);
  } finally {
    await local.close();
  }
  // A restart keeps the key and names the session the phone holds.
  const again = await startTestCompanion({ kind: 'local', origin: upstream.origin }, { dir });
  try {
    await again.running.companion.sessionsReconciled;
    const body = JSON.parse(upstream.last('/api/companion/sessions/reconcile')!.body);
    assert.deepEqual(body.keep, ['session-1']);
    assert.equal(body.companionKey, fs.readFileSync(path.join(dir, 'session-key'), 'utf8').trim());
  } finally {
    await again.close();
  }

  const before = upstream.seen.length;
  const hosted = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v' } });
  try {
    await pairWithFake(hosted);
    assert.equal(upstream.seen.slice(before).some((s) => s.url === '/api/companion/sessions/reconcile'), false);
    assert.equal(JSON.parse(upstream.last('/api/companion/pairing-proofs/verify')!.body).companionKey, undefined, 'the key never goes to a hosted server');
  } finally {
    await hosted.close();
    await upstream.close();
  }
});
