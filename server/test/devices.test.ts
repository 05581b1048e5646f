// The account's devices: registration by install id, the list, removal with its sessions; Zinda devices.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { Client, startServer, uniqueEmail, type TestServer } from './helpers.js';

let server: TestServer;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

async function account(label: string): Promise<{ client: Client; email: string }> {
  const client = new Client(server.base);
  const email = uniqueEmail(label);
  assert.equal((await client.signUp(email)).status, 200);
  return { client, email };
}

async function signInAgain(email: string): Promise<Client> {
  const client = new Client(server.base);
  assert.equal((await client.signIn(email)).status, 200);
  return client;
}

const register = (client: Client, installId?: string) =>
  client.request('POST', '/api/devices/register', {
    body: {},
    headers: installId === undefined ? {} : { 'X-Tarsel-Install-Id': installId },
  });

test('registering an install id adds one install device, linked to the session, and refreshes it later', async () => {
  const { client, email } = await account('register');
  const installId = randomUUID();
  const first = await register(client, installId);
  assert.equal(first.status, 200);
  assert.equal(typeof first.json, 'object');

  const list = await client.request('GET', '/api/devices');
  assert.equal(list.status, 200);
  assert.equal(list.json.devices.length, 1);
  const [device] = list.json.devices;
  assert.match(device.id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  assert.equal(device.identity, 'install');
  assert.equal(device.installId, installId);
  assert.equal(device.name, `Tarsel on ${os.hostname()}`);
  assert.equal(device.platform, process.platform === 'darwin' ? 'macos' : process.platform);
  assert.ok(typeof device.lastSeenAt === 'number' && device.lastSeenAt > 0);

  // The same install signing in again (its id sent in upper case by another client) stays one device.
  const again = await signInAgain(email);
  assert.equal((await register(again, installId.toUpperCase())).status, 200);
  const after = await again.request('GET', '/api/devices');
  assert.deepEqual(after.json.devices.map((d: any) => [d.id, d.identity]), [[device.id, 'install']]);
});

test('registration needs a session and a UUID install id', async () => {
  const { client } = await account('register-bad');
  for (const id of [undefined, '', 'not-a-uuid', `${randomUUID()}x`]) {
    const reply = await register(client, id);
    assert.equal(reply.status, 400, String(id));
    assert.equal(typeof reply.json.error, 'string');
  }
  const signedOut = await register(new Client(server.base), randomUUID());
  assert.equal(signedOut.status, 401);
  assert.equal((await new Client(server.base).request('GET', '/api/devices')).status, 401);
  assert.equal((await client.request('GET', '/api/devices')).json.devices.length, 1, 'its own session only');
});

test('sessions of no install are listed as session devices; each account sees only its own', async () => {
  const { client, email } = await account('list');
  await register(client, randomUUID());
  await signInAgain(email); // a second sign-in that never registers
  const other = await account('list-other');
  await register(other.client, randomUUID());

  const list = await client.request('GET', '/api/devices');
  const identities = list.json.devices.map((d: any) => d.identity).sort();
  assert.deepEqual(identities, ['install', 'session']);
  const loose = list.json.devices.find((d: any) => d.identity === 'session');
  assert.deepEqual(Object.keys(loose).sort(), ['id', 'identity', 'lastSeenAt', 'name', 'platform']);
  assert.match(loose.id, /^[0-9a-f-]{36}$/);
});

test('removing an install device ends its sessions and says when that was this session', async () => {
  const { client, email } = await account('remove');
  const mac = await signInAgain(email);
  const laptopId = randomUUID();
  await register(mac, laptopId);
  await register(client, randomUUID());
  const devices = (await client.request('GET', '/api/devices')).json.devices;
  const laptop = devices.find((d: any) => d.installId === laptopId);
  const mine = devices.find((d: any) => d.installId !== laptopId);

  const removed = await client.request('DELETE', `/api/devices/${laptop.id}`);
  assert.deepEqual([removed.status, removed.json], [200, { revoked: true, revokedCurrentSession: false }]);
  assert.equal((await mac.request('GET', '/api/auth/get-session')).text, 'null');
  assert.deepEqual((await client.request('GET', '/api/devices')).json.devices.map((d: any) => d.id), [mine.id]);

  const again = await client.request('DELETE', `/api/devices/${laptop.id}`);
  assert.equal(again.status, 404);
  assert.equal(again.json.error, 'That device is no longer on your account.');

  // Another account's device is not found from here.
  const other = await account('remove-other');
  await register(other.client, randomUUID());
  const theirs = (await other.client.request('GET', '/api/devices')).json.devices[0];
  assert.equal((await client.request('DELETE', `/api/devices/${theirs.id}`)).status, 404);
  assert.equal((await other.client.request('GET', '/api/devices')).json.devices.length, 1);

  const self = await client.request('DELETE', `/api/devices/${mine.id}`);
  assert.deepEqual([self.status, self.json], [200, { revoked: true, revokedCurrentSession: true }]);
  assert.equal((await client.request('GET', '/api/devices')).status, 401);
});

test('removing a session device signs that session out', async () => {
  const { client, email } = await account('remove-session');
  const browser = await signInAgain(email);
  const loose = (await client.request('GET', '/api/devices')).json.devices.filter((d: any) => d.identity === 'session');
  const browserSession = (await browser.request('GET', '/api/auth/get-session')).json.session.id;
  assert.ok(loose.some((d: any) => d.id === browserSession));
  const removed = await client.request('DELETE', `/api/devices/${browserSession}`);
  assert.deepEqual(removed.json, { revoked: true, revokedCurrentSession: false });
  assert.equal((await browser.request('GET', '/api/auth/get-session')).text, 'null');
});

test('removal refuses what is not a device id, and needs the origin', async () => {
  const { client } = await account('remove-bad');
  for (const id of ['abc', '..', randomUUID()]) {
    assert.equal((await client.request('DELETE', `/api/devices/${id}`)).status, 404, id);
  }
  const noOrigin = await client.request('DELETE', `/api/devices/${randomUUID()}`, { origin: null });
  assert.equal(noOrigin.status, 403);
});

test('Zinda devices: an empty list for a new account; revoking an unknown one is 404', async () => {
  const { client } = await account('zinda');
  const list = await client.request('GET', '/api/zinda/devices');
  assert.deepEqual([list.status, list.json], [200, { devices: [] }]);
  const id = randomUUID();
  const missing = await client.request('DELETE', `/api/zinda/devices/${id}`);
  assert.equal(missing.status, 404);
  assert.equal(typeof missing.json.error, 'string');
  assert.equal((await new Client(server.base).request('GET', '/api/zinda/devices')).status, 401);
});

test('data and sessions survive a restart; Zinda devices are listed and revoked', async () => {
  const own = await startServer();
  const client = new Client(own.base);
  assert.equal((await client.signUp(uniqueEmail('zinda-restart'))).status, 200);
  const userId = (await client.request('GET', '/api/auth/get-session')).json.user.id;
  await own.stop();

  // Enrolment is not served yet: put a device in place while the server is down.
  const deviceId = randomUUID();
  const db = new Database(path.join(own.dataDir, 'server.sqlite'));
  db.prepare(
    `INSERT INTO zinda_devices (id, user_id, name, host_kind, host_id, public_key_fingerprint, capabilities, created_at, last_seen_at)
     VALUES (?, ?, 'Desk board', 'ios', 'host-1', 'ab12', '["status.read","audio.turn"]', 1700000000000, 1700000100000)`,
  ).run(deviceId, userId);
  db.close();

  const restarted = await startServer({}, own.dataDir);
  try {
    const again = new Client(restarted.base);
    again.cookie = client.cookie;
    assert.equal((await again.request('GET', '/api/auth/get-session')).json.user.id, userId);
    const expected = {
      id: deviceId,
      name: 'Desk board',
      hostKind: 'ios',
      hostId: 'host-1',
      publicKeyFingerprint: 'ab12',
      capabilities: ['status.read', 'audio.turn'],
      createdAt: 1700000000000,
      lastSeenAt: 1700000100000,
    };
    assert.deepEqual((await again.request('GET', '/api/zinda/devices')).json, { devices: [expected] });

    const revoked = await again.request('DELETE', `/api/zinda/devices/${deviceId.toUpperCase()}`);
    assert.deepEqual([revoked.status, revoked.json], [200, { revoked: true, deviceId }]);
    const [listed] = (await again.request('GET', '/api/zinda/devices')).json.devices;
    assert.ok(typeof listed.revokedAt === 'number' && listed.revokedAt >= Date.now() - 60_000);
    // Another account cannot see or revoke it.
    const stranger = new Client(restarted.base);
    await stranger.signUp(uniqueEmail('zinda-stranger'));
    assert.deepEqual((await stranger.request('GET', '/api/zinda/devices')).json, { devices: [] });
    assert.equal((await stranger.request('DELETE', `/api/zinda/devices/${deviceId}`)).status, 404);
  } finally {
    await restarted.stop();
  }
});
