// Pairing proofs for the companion: issued to a signed-in account for one host, challenge and access, and
// verified once by the companion, which learns the account and, without a session of its own, gets one for
// the phone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';

const NOT_VERIFIED = 'This pairing could not be verified. Show a new code on your computer.';
const hostId = randomBytes(32).toString('hex');

let server: InProcessServer;
let clock: ManualClock;
let owner: Client;

before(async () => {
  clock = new ManualClock(Date.now());
  server = await startInProcess({ clock });
  owner = new Client(server.base);
  assert.equal((await owner.signUp(uniqueEmail('proofs'))).status, 200);
});
after(async () => {
  await server?.server.close();
});

async function issue(client: Client, access = 'full', challengeId = randomUUID()) {
  const reply = await client.request('POST', '/api/companion/pairing-proofs/host', { body: { hostId, challengeId, deviceKind: 'ios', access } });
  assert.equal(reply.status, 200, reply.text);
  return { proof: reply.json.proof as string, expiresAt: reply.json.expiresAt as number, challengeId, access };
}

/** The companion's call: no session of its own unless a cookie is given. */
function verify(body: Record<string, unknown>, cookie: string | null = null) {
  return new Client(server.base).request('POST', '/api/companion/pairing-proofs/verify', { body, cookie });
}

const verifyBody = (p: { proof: string; challengeId: string; access: string }) => ({ proof: p.proof, hostId, challengeId: p.challengeId, deviceKind: 'ios', access: p.access, deviceName: 'Ada’s phone' });

test('a host proof needs a session and a complete request, and lives two minutes', async () => {
  const anonymous = await new Client(server.base).request('POST', '/api/companion/pairing-proofs/host', {
    body: { hostId, challengeId: randomUUID(), deviceKind: 'ios', access: 'full' },
    cookie: null,
  });
  assert.equal(anonymous.status, 401);
  for (const body of [
    { hostId: hostId.toUpperCase(), challengeId: randomUUID(), deviceKind: 'ios', access: 'full' },
    { hostId, challengeId: 'nope', deviceKind: 'ios', access: 'full' },
    { hostId, challengeId: randomUUID(), deviceKind: 'android', access: 'full' },
    { hostId, challengeId: randomUUID(), deviceKind: 'ios', access: 'all' },
    { hostId, challengeId: randomUUID(), access: 'full' },
  ]) {
    assert.equal((await owner.request('POST', '/api/companion/pairing-proofs/host', { body })).status, 400, JSON.stringify(body));
  }
  const issued = await issue(owner);
  assert.match(issued.proof, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(issued.expiresAt, clock.now() + 120_000);
  clock.advance(120_000);
  assert.deepEqual((await verify(verifyBody(issued))).json, { error: NOT_VERIFIED });
});

test('verifying without a session gives the account and a session for the phone, listed among the account\'s; once only', async () => {
  const issued = await issue(owner, 'approvals');
  const reply = await verify(verifyBody(issued));
  assert.equal(reply.status, 200, reply.text);
  const me = await owner.request('GET', '/api/auth/get-session');
  assert.equal(reply.json.accountId, me.json.user.id);
  assert.equal(reply.json.session.cookieName, 'better-auth.session_token');
  const phone = await new Client(server.base).request('GET', '/api/auth/get-session', { cookie: reply.json.session.cookieValue });
  assert.equal(phone.json.user.id, me.json.user.id);
  assert.equal(phone.json.session.id, reply.json.session.id);
  const listed = (await owner.request('GET', '/api/auth/list-sessions')).json.find((s: any) => s.id === reply.json.session.id);
  assert.equal(listed.userAgent, 'Tarsel companion: Ada’s phone');
  const again = await verify(verifyBody(issued));
  assert.deepEqual([again.status, again.json], [403, { error: NOT_VERIFIED }]);
});

test('every mismatch is refused and spends the proof', async () => {
  const changes: Record<string, unknown>[] = [
    { hostId: 'f'.repeat(64) },
    { challengeId: randomUUID() },
    { access: 'full' },
    { deviceKind: 'watch' },
    { proof: randomBytes(32).toString('base64url') },
  ];
  for (const change of changes) {
    const issued = await issue(owner, 'approvals');
    const refused = await verify({ ...verifyBody(issued), ...change });
    assert.deepEqual([refused.status, refused.json], [403, { error: NOT_VERIFIED }], JSON.stringify(change));
    if (change.proof === undefined) assert.equal((await verify(verifyBody(issued))).status, 403, 'spent');
  }
});

test('with a session cookie: the same account gets only its id, another account is refused, a dead cookie is a 401 that spends nothing', async () => {
  const me = (await owner.request('GET', '/api/auth/get-session')).json.user.id;
  const same = await verify(verifyBody(await issue(owner)), owner.cookie!);
  assert.deepEqual([same.status, same.json], [200, { accountId: me }]);

  const other = new Client(server.base);
  assert.equal((await other.signUp(uniqueEmail('other'))).status, 200);
  const refused = await verify(verifyBody(await issue(owner)), other.cookie!);
  assert.deepEqual([refused.status, refused.json], [403, { error: NOT_VERIFIED }]);

  const issued = await issue(owner);
  assert.equal((await verify(verifyBody(issued), 'no-such-session')).status, 401);
  assert.equal((await verify(verifyBody(issued), owner.cookie!)).status, 200);
});

test('sessions made with a companion key: reconciling signs out those the companion no longer holds, and nothing else', async () => {
  const key = randomBytes(32).toString('base64url');
  const otherKey = randomBytes(32).toString('base64url');
  const made = async (companionKey: string | undefined) => {
    const reply = await verify({ ...verifyBody(await issue(owner)), ...(companionKey ? { companionKey } : {}) });
    assert.equal(reply.status, 200, reply.text);
    return reply.json.session as { id: string; cookieValue: string };
  };
  const [held, lost, ofOther, unmarked] = [await made(key), await made(key), await made(otherKey), await made(undefined)];
  const live = async (s: { cookieValue: string }) => (await new Client(server.base).request('GET', '/api/auth/get-session', { cookie: s.cookieValue })).json !== null;
  const reconcile = (body: unknown) => new Client(server.base).request('POST', '/api/companion/sessions/reconcile', { body, cookie: null });

  assert.deepEqual((await reconcile({ companionKey: key, keep: [held.id, ofOther.id, unmarked.id] })).json, { revoked: 1 });
  assert.deepEqual([await live(held), await live(lost), await live(ofOther), await live(unmarked)], [true, false, true, true]);
  assert.equal((await owner.request('GET', '/api/auth/get-session')).json.user !== undefined, true, 'the desktop\'s own session is untouched');
  assert.deepEqual((await reconcile({ companionKey: key, keep: [held.id] })).json, { revoked: 0 });
  assert.deepEqual((await reconcile({ companionKey: randomBytes(32).toString('base64url'), keep: [] })).json, { revoked: 0 });
  assert.equal(await live(held), true);

  for (const body of [{ keep: [] }, { companionKey: 'short', keep: [] }, { companionKey: key }, { companionKey: key, keep: [1] }, { companionKey: key, keep: [''] }]) {
    assert.equal((await reconcile(body)).status, 400, JSON.stringify(body));
  }
  assert.equal(await live(held), true);
  // A malformed key is refused rather than leaving a session the companion could not find again.
  const refused = await verify({ ...verifyBody(await issue(owner)), companionKey: 'not a key' });
  assert.deepEqual([refused.status, refused.json], [403, { error: NOT_VERIFIED }]);
});
