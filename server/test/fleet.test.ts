// The fleet and its records on a server with no model provider set up: creation and its welcome, settings,
// the message limit of the fleet read, memory, deletion, instances, and the setup sentence.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { EventReader } from './eventReader.js';
import { Client, startServer, uniqueEmail, type TestServer } from './helpers.js';
import { account, shareWith } from './teammateHelpers.js';

let server: TestServer;
before(async () => {
  server = await startServer({ OPENAI_API_KEY: '', ANTHROPIC_API_KEY: '', ZUV_LOCAL_MODEL_URL: '' });
  (await account(server.base, 'owner')).events.drop();
});
after(async () => {
  await server?.stop();
});

async function signedIn(label: string): Promise<Client> {
  const client = new Client(server.base);
  assert.equal((await client.signUp(uniqueEmail(label))).status, 200);
  return client;
}

const REQUIRED_BOT_KEYS: [string, string][] = [
  ['id', 'string'], ['threadId', 'string'], ['name', 'string'], ['title', 'string'], ['description', 'string'],
  ['notifications', 'boolean'], ['color', 'string'], ['unread', 'boolean'], ['modelSelection', 'object'], ['createdAt', 'number'],
];

test('a new teammate: its record, its greeting and welcome card, and the fleet read with and without messages', async () => {
  const client = await signedIn('create');
  const events = await EventReader.open(server.base, client.cookie!);
  const created = await client.request('POST', '/api/bots', { body: {} });
  assert.equal(created.status, 200);
  const bot = created.json.bot;
  for (const [key, type] of REQUIRED_BOT_KEYS) assert.equal(typeof bot[key], type, key);
  assert.match(bot.id, /^[A-Za-z0-9_-]{1,128}$/);
  assert.match(bot.threadId, /^[A-Za-z0-9_-]{1,128}$/);
  assert.deepEqual(Object.keys(bot.modelSelection).sort(), ['instanceId', 'model']);
  assert.ok(!JSON.stringify(bot).includes('null'));

  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id);
  const greeting = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'text');
  assert.equal(greeting.message.text, `Hey — I'm ${bot.name}. Nice to meet you.`);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'options');
  assert.equal(card.message.parentId, greeting.message.id);
  assert.deepEqual(card.message.card, {
    title: 'What do you mostly want help with?',
    subtitle: "Pick whatever's closest; we can always expand from there.",
    options: ['Work & projects', 'Writing & research', 'Life admin', 'A bit of everything'],
    purpose: 'onboarding-v1',
  });

  // The companion creates with no body at all.
  assert.equal((await client.request('POST', '/api/bots')).status, 200);

  const none = await client.request('GET', '/api/bots?messages=0');
  assert.equal(none.json.bots.length, 2);
  assert.ok(none.json.bots.every((b: any) => b.messages === undefined && b.hasMore === undefined));
  assert.deepEqual(none.json.groups, []);
  const absent = await client.request('GET', '/api/bots');
  assert.ok(absent.json.bots.every((b: any) => b.messages === undefined));
  const one = await client.request('GET', '/api/bots?messages=1');
  const mine = one.json.bots.find((b: any) => b.id === bot.id);
  assert.deepEqual(mine.messages.map((m: any) => m.id), [card.message.id]);
  assert.equal(mine.hasMore, true);
  assert.equal(mine.activeLeafId, card.message.id);
  const all = await client.request('GET', '/api/bots?messages=50');
  assert.deepEqual(all.json.bots.find((b: any) => b.id === bot.id).messages.map((m: any) => m.id), [greeting.message.id, card.message.id]);
  assert.equal((await client.request('GET', '/api/bots?messages=-1')).status, 400);

  // Another account sees none of it.
  const other = await signedIn('other');
  assert.deepEqual((await other.request('GET', '/api/bots')).json.bots, []);
  assert.equal((await other.request('PATCH', `/api/bots/${bot.id}`, { body: { name: 'Mine' } })).status, 404);
  assert.equal((await other.request('GET', `/api/threads/${bot.threadId}/messages`)).status, 404);
  events.drop();
});

test('settings: changed keys apply and go out as a bot frame; bad values are refused with a sentence', async () => {
  const client = await signedIn('settings');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const changed = await client.request('PATCH', `/api/bots/${bot.id}`, {
    body: { name: '  Scout  ', title: 'Researcher', pinned: true, hidden: false, modelSelection: { instanceId: 'anthropic', model: 'm1' } },
  });
  assert.equal(changed.status, 200, changed.text);
  assert.equal(changed.json.bot.name, 'Scout');
  assert.equal(changed.json.bot.title, 'Researcher');
  assert.equal(changed.json.bot.pinned, true);
  assert.deepEqual(changed.json.bot.modelSelection, { instanceId: 'anthropic', model: 'm1' });
  assert.equal(changed.json.bot.description, bot.description);

  const cases: [string, unknown][] = [
    ['blank name', { name: '   ' }],
    ['long name', { name: 'x'.repeat(101) }],
    ['flag as text', { pinned: 'yes' }],
    ['unknown engine', { modelSelection: { instanceId: 'nowhere', model: '' } }],
    ['fallback equal to main', { modelFallbacks: [{ instanceId: 'anthropic', model: 'm1' }] }],
    ['four fallbacks', { modelFallbacks: ['a', 'b', 'c', 'd'].map((model) => ({ instanceId: 'openai', model })) }],
  ];
  for (const [label, body] of cases) {
    const refused = await client.request('PATCH', `/api/bots/${bot.id}`, { body });
    assert.equal(refused.status, 400, label);
    assert.equal(typeof refused.json.error, 'string', label);
  }
  const fallbacks = await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelFallbacks: [{ instanceId: 'openai', model: 'x' }] } });
  assert.deepEqual(fallbacks.json.bot.modelFallbacks, [{ instanceId: 'openai', model: 'x' }]);
  const cleared = await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelFallbacks: [] } });
  assert.equal(cleared.json.bot.modelFallbacks, undefined);
  // The refused changes left the record as it was.
  assert.equal(cleared.json.bot.name, 'Scout');
});

test('a teammate renamed before the person has written greets by its new name; once they have, the greeting stays', async () => {
  const client = await signedIn('rename');
  const events = await EventReader.open(server.base, client.cookie!);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const greeting = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'text', 'the greeting');
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'options', 'the welcome card');
  assert.equal(greeting.message.text, `Hey — I'm ${bot.name}. Nice to meet you.`);
  const texts = async () => (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages.map((m: any) => m.text ?? m.kind);

  // Other settings leave the greeting alone.
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { title: 'Researcher' } })).status, 200);
  const from = events.frames.length;
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name: ' Scout ' } })).status, 200);
  const patched = await events.waitFor((f) => f.kind === 'message.patch', 'the rewritten greeting', 5000, from);
  assert.equal(patched.threadId, bot.threadId);
  assert.deepEqual({ ...patched.message, text: undefined }, { ...greeting.message, text: undefined });
  assert.equal(patched.message.text, "Hey — I'm Scout. Nice to meet you.");
  assert.deepEqual(await texts(), ["Hey — I'm Scout. Nice to meet you.", 'options']);
  assert.equal(events.frames.slice(0, from).filter((f) => f.kind === 'message.patch').length, 0, 'a title change rewrote the greeting');

  // The person answers the welcome question: the conversation has begun and its first line is kept as said.
  const answered = await client.request('POST', `/api/bots/${bot.id}/cards/${card.message.id}/answer`, {
    body: { threadId: bot.threadId, answer: 'Life admin' },
  });
  assert.equal(answered.status, 200, answered.text);
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name: 'Pilot' } })).json.bot.name, 'Pilot');
  assert.deepEqual(await texts(), ["Hey — I'm Scout. Nice to meet you.", 'options', 'Life admin']);
  events.drop();
});

test('with no provider set up, the teammate answers with one sentence saying how to set one up', async () => {
  const client = await signedIn('noprovider');
  await shareWith(server.base, client);
  const events = await EventReader.open(server.base, client.cookie!);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const sent = await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Hello?', clientIntentId: randomUUID() } });
  assert.equal(sent.status, 200);
  const answer = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.parentId === sent.json.intent.messageId);
  assert.equal(answer.message.text, 'No model provider is set up on this server yet: add one in Settings → Account → Model providers.');
  assert.equal(answer.message.text.split('. ').length, 1);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.unread === true);

  const instances = await client.request('GET', '/api/instances');
  assert.deepEqual(instances.json.instances.map((i: any) => [i.instanceId, i.snapshot.state]), [
    ['openai', 'unavailable'],
    ['anthropic', 'unavailable'],
    ['local', 'unavailable'],
    ['claude', 'unavailable'],
    ['codex', 'unavailable'],
    ['gemini', 'unavailable'],
    ['grok', 'unavailable'],
    ['opencodeGo', 'unavailable'],
  ]);
  for (const instance of instances.json.instances) {
    assert.equal(typeof instance.driverKind, 'string');
    assert.equal(typeof instance.models.default, 'string');
    assert.ok(Array.isArray(instance.models.options));
    assert.equal(typeof instance.snapshot.reason, 'string');
  }
  events.drop();
});

test('sends: a blank text or a missing intent id is refused; an intent id reused for another text conflicts', async () => {
  const client = await signedIn('sends');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: '  ', clientIntentId: randomUUID() } })).status, 400);
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'hi' } })).status, 400);
  const intent = randomUUID();
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'first', clientIntentId: intent } })).status, 200);
  const reused = await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'second', clientIntentId: intent } });
  assert.equal(reused.status, 409);
  assert.equal(typeof reused.json.error, 'string');
  assert.equal((await client.request('POST', '/api/bots/b_missing/messages', { body: { text: 'x', clientIntentId: randomUUID() } })).status, 404);
});

test('memory text: read, replace, the size limit, and the per-turn budget flag', async () => {
  const client = await signedIn('memory');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const empty = await client.request('GET', `/api/bots/${bot.id}/memory`);
  assert.deepEqual([empty.json.text, empty.json.truncated, empty.json.topics], ['', false, []]);
  assert.deepEqual((await client.request('PUT', `/api/bots/${bot.id}/memory`, { body: { text: '# Notes\n- likes tea' } })).json, { truncated: false });
  const read = await client.request('GET', `/api/bots/${bot.id}/memory`);
  assert.equal(read.json.text, '# Notes\n- likes tea');
  assert.deepEqual(read.json.usage, { lines: 2, bytes: 19 });
  assert.deepEqual((await client.request('PUT', `/api/bots/${bot.id}/memory`, { body: { text: 'x'.repeat(20000) } })).json, { truncated: true });
  const tooBig = await client.request('PUT', `/api/bots/${bot.id}/memory`, { body: { text: 'x'.repeat(262_145) } });
  assert.equal(tooBig.status, 422);
  assert.equal((await client.request('GET', `/api/bots/${bot.id}/memory`)).json.text.length, 20000);
});

test('deleting a teammate removes it, its thread and its room seats, with the frames for each', async () => {
  const client = await signedIn('delete');
  const events = await EventReader.open(server.base, client.cookie!);
  const ids: string[] = [];
  for (let i = 0; i < 3; i++) ids.push((await client.request('POST', '/api/bots', { body: {} })).json.bot.id);
  const room = (await client.request('POST', '/api/groups', { body: { name: 'Trio', memberIds: ids } })).json.group;
  const threadId = (await client.request('GET', '/api/bots')).json.bots[0].threadId;

  assert.deepEqual((await client.request('DELETE', `/api/bots/${ids[0]}`)).json, { ok: true });
  await events.waitFor((f) => f.kind === 'bot.deleted' && f.botId === ids[0]);
  const changed = await events.waitFor((f) => f.kind === 'group' && f.group.id === room.id && f.group.memberIds.length === 2);
  assert.deepEqual(changed.group.defaultResponder, { kind: 'bot', botId: ids[1] });
  assert.equal((await client.request('GET', `/api/threads/${threadId}/messages`)).status, 404);
  assert.equal((await client.request('DELETE', `/api/bots/${ids[0]}`)).status, 404);

  const rooms: [string, unknown][] = [
    ['one member', { name: 'Solo', memberIds: [ids[1]] }],
    ['repeated member', { name: 'Twice', memberIds: [ids[1], ids[1]] }],
    ['no name', { name: ' ', memberIds: [ids[1], ids[2]] }],
    ['stranger', { name: 'X', memberIds: [ids[1], 'b_nobody'] }],
  ];
  for (const [label, body] of rooms) assert.equal((await client.request('POST', '/api/groups', { body })).status, 400, label);
  events.drop();
});

test('thread pages and search: before and around a message, hasMore, and hits with their match inside the snippet', async () => {
  const client = await signedIn('pages');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const events = await EventReader.open(server.base, client.cookie!);
  for (const word of ['alpha', 'bravo', 'charlie']) {
    const from = events.frames.length;
    const sent = await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: `Say ${word}`, clientIntentId: randomUUID() } });
    await events.waitFor((f) => f.kind === 'message' && f.message.parentId === sent.json.intent.messageId, 'the answer', 5000, from);
    await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === false, 'idle teammate', 5000, from);
  }
  events.drop();
  // greeting, card, then three pairs of question and answer: eight messages.
  const whole = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  assert.equal(whole.length, 8);
  const ids = whole.map((m: any) => m.id);

  const newest = await client.request('GET', `/api/threads/${bot.threadId}/messages?limit=3`);
  assert.deepEqual(newest.json.messages.map((m: any) => m.id), ids.slice(5));
  assert.equal(newest.json.hasMore, true);
  const older = await client.request('GET', `/api/threads/${bot.threadId}/messages?limit=3&before=${ids[5]}`);
  assert.deepEqual(older.json.messages.map((m: any) => m.id), ids.slice(2, 5));
  assert.equal(older.json.hasMore, true);
  const oldest = await client.request('GET', `/api/threads/${bot.threadId}/messages?limit=3&before=${ids[2]}`);
  assert.deepEqual(oldest.json.messages.map((m: any) => m.id), ids.slice(0, 2));
  assert.equal(oldest.json.hasMore, false);
  const around = await client.request('GET', `/api/threads/${bot.threadId}/messages?limit=3&around=${ids[4]}`);
  assert.deepEqual(around.json.messages.map((m: any) => m.id), ids.slice(3, 6));
  assert.equal(around.json.hasMore, true);
  assert.equal((await client.request('GET', `/api/threads/${bot.threadId}/messages?limit=3&before=m_nowhere`)).status, 404);

  const found = await client.request('GET', `/api/search?q=${encodeURIComponent('  BRAVO ')}&limit=30`);
  assert.equal(found.json.hits.length, 1);
  const [hit] = found.json.hits;
  assert.equal(hit.messageId, ids[4]);
  assert.equal(hit.snippet.slice(hit.matchStart, hit.matchStart + hit.matchLength), 'bravo');
  assert.deepEqual([hit.threadId, hit.botId, hit.name, hit.role, hit.kind, hit.onActivePath], [bot.threadId, bot.id, bot.name, 'user', 'text', true]);
  assert.deepEqual((await client.request('GET', '/api/search?q=a')).json.hits, []);
  const stranger = await signedIn('pages-stranger');
  assert.deepEqual((await stranger.request('GET', '/api/search?q=bravo')).json.hits, []);
});

test('a revoked session’s open stream ends at the revocation, with no frame to carry it', async () => {
  const revocations: [string, (other: Client, targetId: string) => Promise<number>][] = [
    ['one session', async (other, id) => (await other.request('POST', '/api/auth/revoke-session', { body: { sessionId: id } })).status],
    ['all other sessions', async (other) => (await other.request('POST', '/api/auth/revoke-other-sessions', { body: {} })).status],
  ];
  for (const [what, revoke] of revocations) {
    const email = uniqueEmail('revoke');
    const first = new Client(server.base);
    assert.equal((await first.signUp(email)).status, 200);
    const second = new Client(server.base);
    assert.equal((await second.signIn(email)).status, 200);
    const events = await EventReader.open(server.base, first.cookie!);
    const target = (await second.request('GET', '/api/auth/list-sessions')).json.find((s: any) => !s.current);
    assert.equal(await revoke(second, target.id), 200, what);
    const deadline = Date.now() + 2000;
    while (!events.isEnded && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
    assert.equal(events.isEnded, true, what);
    assert.deepEqual(events.frames, []);
    assert.equal((await EventReader.open(server.base, first.cookie!)).status, 401);
  }
});

test('SIGTERM ends open event streams cleanly and the server exits at once', async () => {
  const own = await startServer({ OPENAI_API_KEY: '', ANTHROPIC_API_KEY: '', ZUV_LOCAL_MODEL_URL: '' });
  const client = new Client(own.base);
  assert.equal((await client.signUp(uniqueEmail('sigterm'))).status, 200);
  const streams = [await EventReader.open(own.base, client.cookie!), await EventReader.open(own.base, client.cookie!)];
  const took = await own.stop();
  assert.equal(own.program.child.exitCode, 0);
  assert.ok(took < 2500, `took ${took} ms`);
  assert.ok(streams.every((s) => s.isEnded));
});
