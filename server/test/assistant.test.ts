// The assistant on this server: its encrypted objects kept in the data folder with their freshness rules, its
// answers through the engines, and the workspace status a server on the user's computer reports.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { AssistantObjects } from '../src/assistant/assistantObjects.js';
import Database from 'better-sqlite3';
import { DATABASE_FILE, migrate, openDatabase, SCHEMA_VERSION } from '../src/database.js';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, shareWith } from './teammateHelpers.js';

const BASE = '/api/workspace/drive-visible/assistant-objects';
let fake: FakeProvider;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startInProcess({}, { OPENAI_API_KEY: 'sk-test-assistant', OPENAI_BASE_URL: `${fake.base}/v1` });
  (await account(server.base, 'owner')).events.drop();
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

const objectId = () => randomBytes(16).toString('base64url');
const hex = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');
const blob = (mark: string, keyId: string, size: number) => Buffer.concat([Buffer.from(mark, 'latin1'), Buffer.from([1]), Buffer.from(keyId, 'base64url'), randomBytes(size - 21)]);

async function raw(client: Client, method: string, pathname: string, body?: Buffer, headers: Record<string, string> = {}) {
  const res = await fetch(server.base + pathname, {
    method,
    headers: { Origin: server.base, Cookie: `better-auth.session_token=${client.cookie}`, ...(body ? { 'Content-Type': 'application/octet-stream' } : {}), ...headers },
    body,
  });
  return { status: res.status, headers: res.headers, bytes: Buffer.from(await res.arrayBuffer()) };
}

test('key wraps and segments: upload, listing, download and replacement, each answer as of the revision the client saw', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('assistant'));
  const status = await client.request('GET', '/api/workspace/drive-visible/status');
  assert.deepEqual(status.json, { available: false, connected: true, scope: 'local' });
  const consent = await client.request('POST', '/api/workspace/drive-visible/consent/native', { body: {} });
  assert.equal(consent.status, 409);
  assert.match(consent.json.error, /cannot connect Google Drive/);

  const empty = await client.request('GET', `${BASE}/key-wraps`);
  assert.deepEqual([empty.json.status, empty.json.keyWraps], ['ready', []]);
  assert.match(empty.json.viewRevision, /^[A-Za-z0-9_-]{43}$/);
  assert.match(empty.json.grantRevision, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(empty.headers.get('cache-control'), 'no-store');

  const keyId = objectId();
  const wrap = blob('TTRK', keyId, 81);
  const stored = JSON.parse((await raw(client, 'POST', `${BASE}/key-wraps`, wrap)).bytes.toString());
  assert.deepEqual([stored.status, stored.sha256, stored.duplicate], ['stored', hex(wrap), false]);
  assert.notEqual(stored.viewRevision, empty.viewRevision, 'a change moves the revision');
  const again = JSON.parse((await raw(client, 'POST', `${BASE}/key-wraps`, wrap)).bytes.toString());
  assert.deepEqual([again.duplicate, again.fileId, again.viewRevision], [true, stored.fileId, stored.viewRevision]);
  for (const bad of [wrap.subarray(0, 80), Buffer.concat([Buffer.from('XXXX'), wrap.subarray(4)])]) {
    assert.equal((await raw(client, 'POST', `${BASE}/key-wraps`, bad)).status, 400);
  }

  const seen = { 'X-Tarsel-Visible-View': stored.viewRevision, 'X-Tarsel-Visible-Grant': stored.grantRevision };
  const down = await raw(client, 'GET', `${BASE}/key-wraps/${keyId}/${hex(wrap)}`, undefined, seen);
  assert.equal(down.status, 200);
  assert.deepEqual(down.bytes, wrap);
  assert.equal(down.headers.get('content-type'), 'application/octet-stream');
  assert.equal(down.headers.get('x-tarsel-visible-view-revision'), stored.viewRevision);
  assert.equal(down.headers.get('x-tarsel-visible-grant-revision'), stored.grantRevision);

  // A second wrap of the same key replaces the first, which may go only once the replacement is stored.
  const replacement = blob('TTRK', keyId, 81);
  const del = (digest: string, replacementSha256: string, headers: Record<string, string> = {}) =>
    client.request('DELETE', `${BASE}/key-wraps/${keyId}/${digest}`, { body: { replacementSha256 }, headers });
  assert.equal((await del(hex(wrap), hex(replacement))).status, 409, 'the replacement is not there yet');
  assert.equal((await del(hex(wrap), hex(wrap))).status, 400);
  const second = JSON.parse((await raw(client, 'POST', `${BASE}/key-wraps`, replacement, seen)).bytes.toString());
  const listed = (await client.request('GET', `${BASE}/key-wraps`)).json;
  assert.deepEqual(listed.keyWraps.map((w: any) => [w.keyId, w.sha256]).sort(), [[keyId, hex(wrap)], [keyId, hex(replacement)]].sort());
  const deleted = await del(hex(wrap), hex(replacement), { 'X-Tarsel-Visible-View': second.viewRevision, 'X-Tarsel-Visible-Grant': second.grantRevision });
  assert.equal(deleted.status, 200, deleted.text);
  assert.equal(deleted.json.deleted, true);
  assert.deepEqual((await client.request('GET', `${BASE}/key-wraps`)).json.keyWraps.map((w: any) => w.sha256), [hex(replacement)]);
  // The deleted wrap as of a view that still had it can no longer be given: the client must list again.
  assert.equal((await raw(client, 'GET', `${BASE}/key-wraps/${keyId}/${hex(wrap)}`, undefined, seen)).status, 409);
  assert.equal((await raw(client, 'GET', `${BASE}/key-wraps/${keyId}/${hex(wrap)}`)).status, 404);
  const forged = { 'X-Tarsel-Visible-View': 'A'.repeat(43), 'X-Tarsel-Visible-Grant': stored.grantRevision };
  assert.equal((await raw(client, 'GET', `${BASE}/key-wraps/${keyId}/${hex(replacement)}`, undefined, forged)).status, 409);

  // Segments: each upload its own file; the same bytes again are a duplicate; a download follows the view.
  const [threadId, segmentId] = [objectId(), objectId()];
  const first = blob('TTRS', keyId, 200);
  const put = (bytes: Buffer, previous: string, headers: Record<string, string> = {}) =>
    raw(client, 'POST', `${BASE}/segments/${threadId}/${segmentId}/1`, bytes, { 'X-Tarsel-Assistant-Previous-Hash': previous, ...headers });
  const s1 = JSON.parse((await put(first, 'genesis')).bytes.toString());
  assert.equal(s1.sha256, hex(first));
  assert.equal(JSON.parse((await put(first, 'genesis')).bytes.toString()).duplicate, true);
  assert.equal((await put(first, 'nope')).status, 400);
  assert.equal((await put(blob('TTRS', keyId, 40), 'genesis')).status, 400);
  assert.equal((await raw(client, 'POST', `${BASE}/segments/${threadId}/${segmentId}/01`, first, { 'X-Tarsel-Assistant-Previous-Hash': 'genesis' })).status, 404);
  const fork = blob('TTRS', keyId, 300);
  const s2 = JSON.parse((await put(fork, hex(first))).bytes.toString());
  const segments = (await client.request('GET', `${BASE}/segments`)).json;
  assert.deepEqual(
    segments.segments.map((s: any) => [s.threadId, s.segmentId, s.revision, s.keyId, s.previousHash, s.sha256]),
    [
      [threadId, segmentId, '1', keyId, undefined, hex(first)],
      [threadId, segmentId, '1', keyId, hex(first), hex(fork)],
    ],
  );
  const asOf = (view: any) => ({ 'X-Tarsel-Visible-View': view.viewRevision, 'X-Tarsel-Visible-Grant': view.grantRevision });
  assert.deepEqual((await raw(client, 'GET', `${BASE}/segments/${threadId}/${segmentId}/1`, undefined, asOf(s1))).bytes, first);
  assert.deepEqual((await raw(client, 'GET', `${BASE}/segments/${threadId}/${segmentId}/1`, undefined, asOf(s2))).bytes, fork);
  assert.equal((await raw(client, 'GET', `${BASE}/segments/${threadId}/${objectId()}/1`)).status, 404);

  // Another account sees none of it.
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('assistant-other'));
  assert.deepEqual((await other.request('GET', `${BASE}/segments`)).json.segments, []);
  assert.equal((await raw(other, 'GET', `${BASE}/key-wraps/${keyId}/${hex(replacement)}`)).status, 404);
});

test('a key wrap made from an older listing is refused; segments from an older view are still taken', async () => {
  const email = uniqueEmail('assistant-race');
  const first = new Client(server.base);
  await first.signUp(email);
  const second = new Client(server.base);
  assert.equal((await second.signIn(email)).status, 200);
  const asOf = (view: any) => ({ 'X-Tarsel-Visible-View': view.viewRevision, 'X-Tarsel-Visible-Grant': view.grantRevision });

  // Both computers list no wrap, then both make one under keys of their own.
  const listedByFirst = (await first.request('GET', `${BASE}/key-wraps`)).json;
  const listedBySecond = (await second.request('GET', `${BASE}/key-wraps`)).json;
  const firstWrap = blob('TTRK', objectId(), 81);
  const stored = await raw(first, 'POST', `${BASE}/key-wraps`, firstWrap, asOf(listedByFirst));
  assert.equal(stored.status, 200);
  const late = await raw(second, 'POST', `${BASE}/key-wraps`, blob('TTRK', objectId(), 81), asOf(listedBySecond));
  assert.equal(late.status, 409);
  assert.match(JSON.parse(late.bytes.toString()).error, /changed since it was last read/);
  // Read again, the second computer sees the first one's wrap and no second wrap was stored.
  const relisted = (await second.request('GET', `${BASE}/key-wraps`)).json;
  assert.deepEqual(relisted.keyWraps.map((w: any) => w.sha256), [hex(firstWrap)]);

  // Segments keep accepting an older view: each names its own path.
  const keyId = objectId();
  const segmentsSeen = (await second.request('GET', `${BASE}/segments`)).json;
  const segment = (bytes: Buffer, client: Client) =>
    raw(client, 'POST', `${BASE}/segments/${objectId()}/${objectId()}/1`, bytes, { 'X-Tarsel-Assistant-Previous-Hash': 'genesis', ...asOf(segmentsSeen) });
  assert.equal((await segment(blob('TTRS', keyId, 100), first)).status, 200);
  assert.equal((await segment(blob('TTRS', keyId, 100), second)).status, 200);
});

test('the segment listing since a revision answers what another computer stored after it; any token not this account\'s gets the whole listing', async () => {
  const email = uniqueEmail('assistant-since');
  const first = new Client(server.base);
  await first.signUp(email);
  const second = new Client(server.base);
  assert.equal((await second.signIn(email)).status, 200);
  const keyId = objectId();
  const upload = async (client: Client) => {
    const [threadId, segmentId] = [objectId(), objectId()];
    const bytes = blob('TTRS', keyId, 120);
    const put = await raw(client, 'POST', `${BASE}/segments/${threadId}/${segmentId}/1`, bytes, { 'X-Tarsel-Assistant-Previous-Hash': 'genesis' });
    assert.equal(put.status, 200);
    return { threadId, segmentId, sha256: hex(bytes), fileId: JSON.parse(put.bytes.toString()).fileId as string };
  };
  const since = (client: Client, token: string) => client.request('GET', `${BASE}/segments?changesSince=${encodeURIComponent(token)}`);
  const older = await upload(first);
  const seen = (await first.request('GET', `${BASE}/segments`)).json;
  assert.deepEqual(Object.keys(seen).sort(), ['grantRevision', 'segments', 'status', 'viewRevision'], 'a whole listing keeps its fields');

  // Nothing changed: an empty answer that names the token it answers.
  const quiet = await since(first, seen.viewRevision);
  assert.equal(quiet.headers.get('cache-control'), 'no-store');
  assert.deepEqual(quiet.json, { status: 'ready', segments: [], removedSegments: [], viewRevision: seen.viewRevision, grantRevision: seen.grantRevision, changesSince: seen.viewRevision });

  // The other computer's uploads after it, and only those, in the order they came.
  const newer = [await upload(second), await upload(second)];
  const changes = (await since(first, seen.viewRevision)).json;
  assert.deepEqual(
    changes.segments.map((s: any) => [s.threadId, s.segmentId, s.revision, s.keyId, s.sha256, s.fileId]),
    newer.map((n) => [n.threadId, n.segmentId, '1', keyId, n.sha256, n.fileId]),
  );
  assert.deepEqual([changes.removedSegments, changes.changesSince], [[], seen.viewRevision]);
  const whole = (await first.request('GET', `${BASE}/segments`)).json;
  assert.equal(changes.viewRevision, whole.viewRevision, 'the answer carries the revision a whole listing would');
  assert.deepEqual(
    whole.segments.map((s: any) => s.fileId),
    [older, ...newer].map((n) => n.fileId),
  );

  // A token this server did not give this account for its segments is answered whole, without changesSince.
  const keyWraps = (await first.request('GET', `${BASE}/key-wraps`)).json;
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('assistant-since-other'));
  const othersOwn = await upload(other);
  for (const [client, token, expected] of [
    [first, 'A'.repeat(43), whole.segments],
    [first, 'not a token', whole.segments],
    [first, '', whole.segments],
    [first, keyWraps.viewRevision, whole.segments],
    [other, seen.viewRevision, [othersOwn]],
  ] as [Client, string, any[]][]) {
    const answer = (await since(client, token)).json;
    assert.equal(answer.changesSince, undefined, token);
    assert.equal(answer.removedSegments, undefined, token);
    assert.deepEqual(answer.segments.map((s: any) => s.fileId), expected.map((e: any) => e.fileId), token);
  }
});

test('changes since a revision name deletions of what the client could have listed, also after the same object is stored again', async () => {
  const dataDir = tempDir();
  const db = await openDatabase(dataDir);
  try {
    const userId = 'user-changes';
    db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, 'changes@example.test', 'C', 0, 0)").run(userId);
    const objects = new AssistantObjects(db, dataDir, () => 1_000);
    const keyId = objectId();
    const store = (key: string, bytes = blob('TTRS', keyId, 100)) =>
      objects.store(userId, 'segment', key, bytes, { keyId, threadId: objectId(), segmentId: objectId(), revision: '1' }, 10).row;
    const token = () => objects.pair(userId, 'segment').viewRevision;
    const a = store('a');
    const b = store('b');
    const atTwo = token();
    const c = store('c');
    objects.remove(userId, 'segment', a);
    objects.remove(userId, 'segment', c);
    const atFive = token();
    const changes = objects.changesSince(userId, 'segment', atTwo)!;
    // c came and went after the token: not made for the client, yet named as gone, since the client may know it
    // from the receipt of its own upload.
    assert.deepEqual([changes.created.map((r) => r.file_id), changes.deleted.map((r) => r.file_id)], [[], [a.file_id, c.file_id]]);
    const again = store('a', objects.read(userId, b) ?? blob('TTRS', keyId, 100));
    const later = objects.changesSince(userId, 'segment', atTwo)!;
    assert.deepEqual([later.created.map((r) => r.file_id), later.deleted.map((r) => r.file_id)], [[again.file_id], [a.file_id, c.file_id]]);
    assert.deepEqual(objects.changesSince(userId, 'segment', atFive)!.deleted, []);
    assert.equal(objects.live(userId, 'segment').length, 2);
    // A revision this server has not reached yet is no basis for changes.
    assert.equal(objects.changesSince(userId, 'segment', objects.pair(userId, 'segment', objects.revision(userId, 'segment') + 1).viewRevision), undefined);
    assert.ok(objects.changesSince(userId, 'segment', token()) !== undefined);

    // The limit counts the live objects only: the removed ones make room, and what was stored again counts once.
    for (let i = 0; i < 8; i++) store(`fill${i}`);
    assert.throws(() => store('over'), /backup on this computer is full/);
    objects.remove(userId, 'segment', objects.find(userId, 'segment', 'fill0')!);
    store('over');
    assert.throws(() => store('again'), /backup on this computer is full/);
    assert.equal(objects.live(userId, 'segment').length, 10);
  } finally {
    db.close();
  }
});

test('a database from before the count of live objects is brought up with each family counted', async () => {
  const dataDir = tempDir();
  const db = new Database(path.join(dataDir, DATABASE_FILE));
  try {
    await migrate(db, { to: SCHEMA_VERSION - 1 });
    db.prepare("INSERT INTO users (id, email, name, created_at, updated_at) VALUES ('u-old', 'old@example.test', 'O', 0, 0)").run();
    const row = db.prepare(
      "INSERT INTO assistant_objects (user_id, family, object_key, file_id, sha256, md5, created_at, created_rev, deleted_rev) VALUES ('u-old', ?, ?, ?, '', '', 0, 1, ?)",
    );
    for (const [family, key, deleted] of [['segment', 'a', null], ['segment', 'b', null], ['segment', 'c', 3], ['key-wrap', 'w', null]] as const) row.run(family, key, `file-${family}-${key}`, deleted);
    db.prepare("INSERT INTO assistant_revisions (user_id, family, rev) VALUES ('u-old', 'segment', 3), ('u-old', 'key-wrap', 1)").run();
    await migrate(db);
    const objects = new AssistantObjects(db, dataDir, () => 0);
    const keyId = objectId();
    const store = (key: string, limit: number) =>
      objects.store('u-old', 'segment', key, blob('TTRS', keyId, 100), { keyId, threadId: objectId(), segmentId: objectId(), revision: '1' }, limit);
    assert.throws(() => store('d', 2), /full/, 'the two live segments counted');
    store('d', 3);
  } finally {
    db.close();
  }
});

test('envelopes are stored unchanged under their event id; a repeat is a duplicate; a missing one is JSON 404', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('envelopes'));
  const eventId = objectId();
  const envelope = { v: 2, keyEpoch: 1, accountScope: 'a', threadId: objectId(), eventId, nonce: 'n', ciphertext: 'c', tag: 't', ciphertextHash: 'h1' };
  const text = JSON.stringify(envelope);
  const stored = await client.request('POST', BASE, { body: text });
  assert.deepEqual([stored.json.status, stored.json.eventId, stored.json.ciphertextHash, stored.json.duplicate], ['stored', eventId, 'h1', false]);
  assert.equal((await client.request('POST', BASE, { body: text })).json.duplicate, true);
  assert.equal((await client.request('POST', BASE, { body: { ...envelope, ciphertext: 'other' } })).status, 409);
  assert.equal((await client.request('POST', BASE, { body: { ...envelope, v: 1, eventId: objectId() } })).status, 400);
  const listing = (await client.request('GET', BASE)).json;
  assert.deepEqual(listing.objects.map((o: any) => [o.eventId, o.md5Checksum]), [[eventId, createHash('md5').update(text).digest('hex')]]);
  const back = await client.request('GET', `${BASE}/${eventId}`);
  assert.deepEqual([back.status, back.text, back.headers.get('content-type')], [200, text, 'application/json']);
  const missing = await client.request('GET', `${BASE}/${objectId()}`);
  assert.deepEqual([missing.status, missing.headers.get('content-type')?.split(';')[0]], [404, 'application/json']);
  const file = path.join(server.dataDir, 'assistant');
  assert.ok(fs.readdirSync(file).length >= 1);
});

test('inference answers from exactly the given messages with the reply headers; refusals carry them too', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('infer'));
  await shareWith(server.base, client);
  const listed = (await client.request('GET', '/api/native-assistant/providers')).json.instances;
  const openai = listed.find((i: any) => i.instanceId === 'openai');
  assert.deepEqual([openai.nativeAssistantAvailable, openai.snapshot.state, openai.models.options.some((o: any) => o.id === openai.models.default)], [true, 'available', true]);

  fake.push(chatReply(['Paris', '.']));
  const messages = [
    { role: 'user', content: 'Capital of France?' },
    { role: 'assistant', content: 'Which France?' },
    { role: 'user', content: 'The country.' },
  ];
  const calls = fake.calls.length;
  const reply = await client.request('POST', '/api/native-assistant/infer', {
    body: { instanceId: 'openai', model: openai.models.default, messages },
    headers: { Accept: 'application/json', 'Accept-Encoding': 'identity', 'Cache-Control': 'no-store' },
  });
  assert.deepEqual([reply.status, reply.json], [200, { text: 'Paris.' }]);
  assert.equal(reply.headers.get('cache-control'), 'no-store');
  assert.equal(reply.headers.get('content-encoding'), null);
  assert.deepEqual(
    fake.calls[calls].body.messages.map((m: any) => [m.role, m.content]),
    messages.map((m) => [m.role, m.content]),
    'no system prompt, no stored history',
  );

  const refusals: unknown[] = [
    { instanceId: 'openai', model: openai.models.default, messages: [] },
    { instanceId: 'openai', model: openai.models.default, messages: Array(17).fill({ role: 'user', content: 'x' }) },
    { instanceId: 'openai', model: openai.models.default, messages: [{ role: 'system', content: 'x' }] },
    { instanceId: 'openai', model: 'not-offered', messages: [{ role: 'user', content: 'x' }] },
    { instanceId: 'openai', model: openai.models.default, messages: [{ role: 'user', content: 'x'.repeat(33_000) }] },
  ];
  for (const body of refusals) {
    const refused = await client.request('POST', '/api/native-assistant/infer', { body });
    assert.ok(refused.status >= 400 && refused.status < 500, `${refused.status} ${JSON.stringify(body).slice(0, 60)}`);
    assert.equal(refused.headers.get('content-type'), 'application/json; charset=utf-8');
    assert.equal(refused.headers.get('cache-control'), 'no-store');
  }
});

test('workspace status and configuration of a server on the user’s computer', async () => {
  const client = new Client(server.base);
  const email = uniqueEmail('workspace');
  await client.signUp(email);
  const google = (await client.request('GET', '/api/workspace/google/status')).json;
  assert.deepEqual(Object.keys(google).sort(), ['accountDrive', 'capabilityVersion', 'drive', 'installationDrive', 'unavailableReason', 'workspaceBackupAvailable']);
  assert.equal(google.workspaceBackupAvailable, false);
  const policy = (await client.request('GET', '/api/workspace/snapshots/policy')).json;
  assert.equal(typeof policy.nextNightlyAt, 'number');
  assert.deepEqual([policy.store.status, policy.runs.consecutiveFailures], ['unavailable', 0]);
  const config = (await client.request('GET', '/api/config')).json;
  assert.deepEqual(config, { profile: { name: email, email } });
  assert.equal((await client.request('GET', '/api/config', { cookie: null })).status, 401);
});
