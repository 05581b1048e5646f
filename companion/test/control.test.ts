// The control API: only the app's token sees the whole state or changes anything; invitations and device
// changes as the app sends them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { FakeUpstream, pairWithFake } from './fakeUpstream.js';
import { newControlToken, startTestCompanion, token43, type TestCompanion } from './helpers.js';

let upstream: FakeUpstream;
let companion: TestCompanion;
let now = Date.now();

before(async () => {
  upstream = await FakeUpstream.start();
  companion = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'session', value: 'desktop' } }, { now: () => now });
});
after(async () => {
  await companion?.close();
  await upstream?.close();
});

const invitation = (access = 'full') => ({ access, challengeId: randomUUID(), hostProof: token43() });

test('without the token GET /state tells only pid, port and no devices; every other request is 401', async () => {
  await companion.control.request('POST', '/pairing', invitation());
  await pairWithFake(companion);
  const full = await companion.control.state();
  assert.ok(full.pairing === undefined && full.devices.length >= 1 && full.tlsFingerprint !== undefined);
  await companion.control.request('POST', '/pairing', invitation());

  for (const token of [null, newControlToken(), companion.control.token!.toUpperCase(), `${companion.control.token}0`, '']) {
    const bare = await companion.control.request('GET', '/state', undefined, token);
    assert.equal(bare.status, 200);
    assert.deepEqual(bare.json, { pid: process.pid, port: companion.running.devicePort, devices: [] }, `token ${token}`);
    for (const [method, path, body] of [
      ['POST', '/pairing', invitation()],
      ['DELETE', '/pairing', undefined],
      ['DELETE', `/devices/${full.devices[0].id}`, undefined],
      ['PUT', `/devices/${full.devices[0].id}/access?access=approvals`, undefined],
      ['GET', '/unknown', undefined],
    ] as const) {
      const reply = await companion.control.request(method, path, body, token);
      assert.equal(reply.status, 401, `${method} ${path} with token ${token}`);
      assert.equal(typeof reply.json.error, 'string');
    }
  }
  // Nothing changed: the invitation is still open, the device still paired with full access.
  const after = await companion.control.state();
  assert.notEqual(after.pairing, undefined);
  assert.deepEqual(after.devices, full.devices);
});

test('a companion started without a token refuses every control change', async () => {
  const bare = await startTestCompanion({ kind: 'hosted', origin: upstream.origin }, { controlToken: undefined });
  try {
    assert.deepEqual((await bare.control.state()), { pid: process.pid, port: bare.running.devicePort, devices: [] });
    assert.equal((await bare.control.request('POST', '/pairing', invitation())).status, 401);
  } finally {
    await bare.close();
  }
});

test('the whole state: addresses without empty ones, the fingerprint, and the invitation as the app reads it', async () => {
  const opened = invitation('approvals');
  assert.equal((await companion.control.request('POST', '/pairing', opened)).status, 200);
  const state = await companion.control.state();
  assert.equal(state.port, companion.running.devicePort);
  assert.equal(state.dir, companion.dir);
  assert.deepEqual(state.addresses, ['192.168.1.20']);
  assert.equal(state.lan, '192.168.1.20');
  assert.equal('tailscale' in state, false);
  assert.match(state.tlsFingerprint, /^[a-f0-9]{64}$/);
  assert.equal(state.tlsFingerprint, companion.running.fingerprint);
  const p = state.pairing;
  assert.match(p.code, /^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  assert.match(p.token, /^zuv_pair_[A-Za-z0-9_-]{43}$/);
  assert.equal(p.expiresAt, now + 120_000);
  assert.deepEqual({ access: p.access, hostId: p.hostId, challengeId: p.challengeId, hostProof: p.hostProof }, { access: 'approvals', hostId: state.tlsFingerprint, challengeId: opened.challengeId, hostProof: opened.hostProof });

  // A second invitation replaces the first; closing is idempotent; an invitation ends at its expiry.
  await companion.control.request('POST', '/pairing', invitation());
  const replaced = (await companion.control.state()).pairing;
  assert.notEqual(replaced.token, p.token);
  assert.equal((await companion.control.request('DELETE', '/pairing')).status, 200);
  assert.equal((await companion.control.state()).pairing, undefined);
  assert.equal((await companion.control.request('DELETE', '/pairing')).status, 200);
  await companion.control.request('POST', '/pairing', invitation());
  now += 119_999;
  assert.notEqual((await companion.control.state()).pairing, undefined);
  now += 1;
  assert.equal((await companion.control.state()).pairing, undefined);
});

test('POST /pairing refuses an incomplete invitation with 400, never 404', async () => {
  for (const body of [
    { ...invitation(), access: 'owner' },
    { ...invitation(), challengeId: 'not-a-uuid' },
    { ...invitation(), hostProof: token43().slice(1) },
    { ...invitation(), hostProof: `${token43().slice(1)}+` },
    {},
  ]) {
    const reply = await companion.control.request('POST', '/pairing', body);
    assert.equal(reply.status, 400, JSON.stringify(body));
    assert.equal(typeof reply.json.error, 'string');
  }
});

test('device changes: unknown devices are 404, access changes keep a watch at most at its phone', async () => {
  const phone = await pairWithFake(companion);
  const id = (phone as any).id as string;
  const watch = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 1 } });
  assert.equal(watch.status, 200, watch.text);
  const watchId = watch.json.device.id;
  const access = async (deviceId: string) => (await companion.control.state()).devices.find((d: any) => d.id === deviceId)?.access;

  assert.equal((await companion.control.request('PUT', `/devices/${id}/access?access=admin`)).status, 400);
  assert.equal((await companion.control.request('PUT', '/devices/nobody/access?access=full')).status, 404);
  assert.equal((await companion.control.request('DELETE', '/devices/nobody')).status, 404);

  assert.equal((await companion.control.request('PUT', `/devices/${id}/access?access=approvals`)).status, 200);
  assert.equal(await access(id), 'approvals');
  assert.equal(await access(watchId), 'approvals', 'limiting the phone limits its watch');
  assert.equal((await companion.control.request('PUT', `/devices/${watchId}/access?access=full`)).status, 404, 'a watch above its phone');
  assert.equal((await companion.control.request('PUT', `/devices/${id}/access?access=full`)).status, 200);
  assert.equal(await access(watchId), 'approvals', 'raising the phone leaves the watch as it was');
  assert.equal((await companion.control.request('PUT', `/devices/${watchId}/access?access=full`)).status, 200);
  assert.equal(await access(watchId), 'full');

  // Unpairing the phone unpairs its watch; both tokens stop working at once.
  const watchDevice = companion.device();
  watchDevice.token = watch.json.token;
  assert.equal((await companion.control.request('DELETE', `/devices/${id}`)).status, 200);
  const ids = (await companion.control.state()).devices.map((d: any) => d.id);
  assert.equal(ids.includes(id) || ids.includes(watchId), false);
  assert.equal((await phone.request('GET', '/api/bots')).status, 401);
  assert.equal((await watchDevice.request('GET', '/api/bots')).status, 401);
  assert.equal((await companion.control.request('DELETE', `/devices/${id}`)).status, 404);
});
