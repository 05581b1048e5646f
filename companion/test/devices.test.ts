// A phone's watch credential and credential migrations: roles come from the token's device record, generations
// only go up, and staged tokens replace the old ones once every expected device confirmed them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { newDeviceToken } from '../src/devices.js';
import { FakeUpstream, pairWithFake } from './fakeUpstream.js';
import { pairBody, startTestCompanion, token43, type TestCompanion, type TestDevice } from './helpers.js';

let upstream: FakeUpstream;
let companion: TestCompanion;

before(async () => {
  upstream = await FakeUpstream.start();
  companion = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v' } });
});
after(async () => {
  await companion?.close();
  await upstream?.close();
});

function withToken(token: string, kind = 'watch'): TestDevice {
  const device = companion.device();
  device.token = token;
  device.kind = kind;
  return device;
}

test('a minted watch credential is a child of the phone: watch-only acknowledgement, phone-only minting', async () => {
  const phone = await pairWithFake(companion, 'approvals');
  const minted = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 3 } });
  assert.equal(minted.status, 200, minted.text);
  assert.match(minted.json.token, /^zuv_[A-Za-z0-9_-]{43}$/);
  assert.equal(minted.json.serverName, 'Test computer');
  const watch = withToken(minted.json.token);
  const listed = (await companion.control.state()).devices.find((d: any) => d.id === minted.json.device.id);
  assert.equal(listed.access, 'approvals', 'a watch gets its phone\'s access');

  // Roles come from the token: a watch calling itself a phone cannot mint, a phone cannot acknowledge.
  watch.kind = 'ios';
  const byWatch = await watch.request('POST', '/api/devices/watch-child', { body: { generation: 4 } });
  assert.deepEqual([byWatch.status, byWatch.json.error], [403, 'Only the paired phone can do that.']);
  const byPhone = await phone.request('POST', '/api/devices/watch-child/ack', { body: { generation: 3 } });
  assert.equal(byPhone.status, 403);

  assert.deepEqual((await watch.request('POST', '/api/devices/watch-child/ack', { body: { generation: 2 } })).json, { acknowledged: false, generation: 2 });
  assert.deepEqual((await watch.request('POST', '/api/devices/watch-child/ack', { body: { generation: 3 } })).json, { acknowledged: true, generation: 3 });
  for (const generation of [0, -1, 1.5, 2 ** 53, '3', undefined]) {
    assert.equal((await phone.request('POST', '/api/devices/watch-child', { body: { generation } })).status, 400, String(generation));
  }
  const older = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 2 } });
  assert.equal(older.status, 409);
});

test('a phone-chosen watch token: repeatable for the same generation and token, refused for another token', async () => {
  const phone = await pairWithFake(companion);
  const candidateToken = newDeviceToken();
  const first = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 5, candidateToken } });
  assert.equal(first.status, 200, first.text);
  assert.equal(first.json.acknowledged, false);
  assert.equal(first.json.token, undefined);
  const again = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 5, candidateToken } });
  assert.deepEqual(again.json, first.json);
  const other = await phone.request('POST', '/api/devices/watch-child', { body: { generation: 5, candidateToken: newDeviceToken() } });
  assert.equal(other.status, 409);
  const watch = withToken(candidateToken);
  assert.equal((await watch.request('POST', '/api/devices/watch-child/ack', { body: { generation: 5 } })).json.acknowledged, true);
  assert.equal((await phone.request('POST', '/api/devices/watch-child', { body: { generation: 5, candidateToken } })).json.acknowledged, true);
  // A newer generation replaces the watch's credential: the old token stops working.
  const newer = newDeviceToken();
  assert.equal((await phone.request('POST', '/api/devices/watch-child', { body: { generation: 6, candidateToken: newer } })).status, 200);
  assert.equal((await watch.request('GET', '/api/bots')).status, 401);
  assert.equal((await withToken(newer).request('GET', '/api/bots')).status, 200);
});

test('a migration: staged repeatably, acknowledged with the new tokens, and complete once both devices confirmed', async () => {
  const phone = await pairWithFake(companion);
  const oldWatchToken = (await phone.request('POST', '/api/devices/watch-child', { body: { generation: 1 } })).json.token;
  const migrationId = randomUUID();
  const phoneToken = newDeviceToken();
  const watchToken = newDeviceToken();
  const body = { migrationId, generation: 2, phoneToken, watchExpected: true, watchToken };
  const staged = await phone.request('POST', '/api/devices/migrations', { body });
  assert.deepEqual(staged.json, { migrationId, generation: 2, status: 'staged', watchExpected: true, phoneAcknowledged: false, watchAcknowledged: false });
  assert.deepEqual((await phone.request('POST', '/api/devices/migrations', { body })).json, staged.json, 'an identical repeat');
  assert.equal((await phone.request('POST', '/api/devices/migrations', { body: { ...body, phoneToken: newDeviceToken() } })).status, 409);
  assert.equal((await phone.request('POST', '/api/devices/migrations', { body: { ...body, migrationId: migrationId.toUpperCase() } })).status, 400);
  assert.equal((await withToken(oldWatchToken).request('POST', '/api/devices/migrations', { body: { ...body, migrationId: randomUUID() } })).status, 403);

  const newPhone = withToken(phoneToken, 'ios');
  const newWatch = withToken(watchToken);
  // An acknowledgement with the old token does not count.
  assert.equal((await phone.request('POST', `/api/devices/migrations/${migrationId}/phone-ack`)).status, 403);
  const phoneAck = await newPhone.request('POST', `/api/devices/migrations/${migrationId.toUpperCase()}/phone-ack`);
  assert.deepEqual([phoneAck.status, phoneAck.json.status, phoneAck.json.phoneAcknowledged], [200, 'staged', true]);
  // Until every expected device confirmed, the old tokens still work.
  assert.equal((await phone.request('GET', '/api/bots')).status, 200);
  assert.equal((await newPhone.request('POST', `/api/devices/migrations/${migrationId}/watch-ack`)).status, 403, 'the phone cannot confirm for its watch');
  const watchAck = await newWatch.request('POST', `/api/devices/migrations/${migrationId}/watch-ack`);
  assert.deepEqual(watchAck.json, { migrationId, generation: 2, status: 'complete', watchExpected: true, phoneAcknowledged: true, watchAcknowledged: true });
  assert.equal((await phone.request('GET', '/api/bots')).status, 401);
  assert.equal((await withToken(oldWatchToken).request('GET', '/api/bots')).status, 401);
  assert.equal((await newPhone.request('GET', '/api/bots')).status, 200);
  assert.equal((await newWatch.request('GET', '/api/bots')).status, 200);
  assert.equal((await newPhone.request('POST', `/api/devices/migrations/${randomUUID()}/phone-ack`)).status, 404);
});

test('devices, tokens and watches survive a restart; devices.json keeps only token hashes, mode 0600', async () => {
  const dir = `${companion.dir}-restart`;
  const first = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v' } }, { dir });
  let phoneToken: string;
  let watchToken: string;
  try {
    const phone = await pairWithFake(first);
    phoneToken = phone.token!;
    watchToken = (await phone.request('POST', '/api/devices/watch-child', { body: { generation: 1 } })).json.token;
  } finally {
    await first.close();
  }
  const file = path.join(dir, 'devices.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const text = fs.readFileSync(file, 'utf8');
  assert.equal(text.includes(phoneToken) || text.includes(watchToken), false);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['devices.json', 'tls-cert.pem', 'tls-key.pem']);
  const second = await startTestCompanion({ kind: 'hosted', origin: upstream.origin, cookie: { name: 'c', value: 'v' } }, { dir });
  try {
    assert.equal((await second.device().request('GET', '/api/bots', { token: phoneToken })).status, 200);
    assert.equal((await second.device().request('GET', '/api/bots', { token: watchToken })).status, 200);
    assert.equal((await second.control.state()).devices.length, 2);
  } finally {
    await second.close();
  }
});

test('credential requests, staged migrations, sends and access changes are refused with the sentence of their first wrong part', async () => {
  const phone = await pairWithFake(companion);
  const BAD_GENERATION = 'This request names no valid generation.';
  const staging = { migrationId: randomUUID(), generation: 2, phoneToken: newDeviceToken(), watchExpected: false };
  const cases: [string, string, Record<string, unknown>, string][] = [
    ['no generation', '/api/devices/watch-child', {}, BAD_GENERATION],
    ['a generation as text', '/api/devices/watch-child', { generation: '3' }, BAD_GENERATION],
    ['a generation of 0', '/api/devices/watch-child', { generation: 0 }, BAD_GENERATION],
    ['a fractional generation', '/api/devices/watch-child', { generation: 1.5 }, BAD_GENERATION],
    ['a generation past the safe integers', '/api/devices/watch-child', { generation: 2 ** 53 }, BAD_GENERATION],
    ['a malformed watch token', '/api/devices/watch-child', { generation: 9, candidateToken: 'zuv_short' }, 'This watch credential is not valid.'],
    ['a watch token that is null', '/api/devices/watch-child', { generation: 9, candidateToken: null }, 'This watch credential is not valid.'],
    ['a migration id in capitals', '/api/devices/migrations', { ...staging, migrationId: staging.migrationId.toUpperCase() }, 'This migration has no valid id.'],
    // The first wrong part is the one refused.
    ['no id and no generation', '/api/devices/migrations', { ...staging, migrationId: undefined, generation: undefined }, 'This migration has no valid id.'],
    ['a migration without generation', '/api/devices/migrations', { ...staging, generation: -1 }, BAD_GENERATION],
    ['a malformed phone token', '/api/devices/migrations', { ...staging, phoneToken: 'zuv_' }, 'The new phone credential is not valid.'],
    ['no word on a watch', '/api/devices/migrations', { ...staging, watchExpected: 'yes' }, 'Say whether a watch takes part in this migration.'],
    ['a watch expected without its token', '/api/devices/migrations', { ...staging, watchExpected: true }, 'The new watch credential is not valid.'],
    ['a watch token though none is expected', '/api/devices/migrations', { ...staging, watchToken: newDeviceToken() }, 'The new watch credential is not valid.'],
  ];
  for (const [what, target, body, sentence] of cases) {
    const reply = await phone.request('POST', target, { body });
    assert.deepEqual([reply.status, reply.json], [400, { error: sentence }], what);
  }
  const staged = await phone.request('POST', '/api/devices/migrations', { body: staging });
  assert.deepEqual([staged.status, staged.json.watchExpected], [200, false], staged.text);

  // A send is refused before anything reaches the account server.
  for (const [body, sentence] of [
    [{}, 'Write a message first.'],
    [{ text: 7, expectedThreadId: 5 }, 'Write a message first.'],
    [{ text: 'hi', expectedThreadId: null }, 'This send names no conversation.'],
  ] as const) {
    const reply = await phone.request('POST', '/api/bots/b_1/messages', { body });
    assert.deepEqual([reply.status, reply.json], [400, { error: sentence }], JSON.stringify(body));
  }

  const id = (phone as any).id;
  for (const query of ['', '?access=', '?access=admin', '?access=FULL', '?other=full']) {
    const reply = await companion.control.request('PUT', `/devices/${id}/access${query}`);
    assert.deepEqual([reply.status, reply.json], [400, { error: 'Choose full access or chats and approvals.' }], query);
  }
  assert.equal((await companion.control.request('PUT', `/devices/${id}/access?access=approvals&access=admin`)).status, 200, 'the first value counts');
});

test('a phone that sends no name of its own pairs as “Phone”', async () => {
  assert.equal((await companion.control.request('POST', '/pairing', { access: 'full', challengeId: randomUUID(), hostProof: token43() })).status, 200);
  const { deviceName: _, ...nameless } = pairBody((await companion.control.state()).pairing, companion.running.fingerprint);
  const paired = await companion.device().request('POST', '/api/pair', { body: nameless });
  assert.deepEqual([paired.status, paired.json.device?.name], [200, 'Phone'], paired.text);
});
