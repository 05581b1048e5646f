// A teammate's memory and activity: history with the origin of every change, rollback, topic notes, refused
// secrets, standing "always allow" rules, the audit of permission answers and the explanations of runs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, startServer, uniqueEmail, type TestServer } from './helpers.js';
import { account, providerEnv, send, teammate } from './teammateHelpers.js';

let fake: FakeProvider;
let server: TestServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startServer(providerEnv(fake.base));
});
after(async () => {
  await server?.stop();
  await fake?.stop();
});

const VERSION_ID = /^[0-9]{8}T[0-9]{9}-(user-edit|agent|rollback)-[0-9a-f]{4}\.md$/;

test('memory history: a user edit, the teammate’s own update and a rollback, each kept with its origin', async () => {
  const { client, events } = await account(server.base, 'history');
  const bot = await teammate(client, 'openai');
  const memory = `/api/bots/${bot.id}/memory`;

  assert.equal((await client.request('PUT', memory, { body: { text: 'Likes tea.' } })).status, 200);
  fake.push(chatReply([], { id: 'call_m', name: 'update_memory', input: { text: 'Likes tea.\nWorks late.' } }), chatReply(['Noted.']));
  assert.equal((await send(client, bot.id, 'Remember that I work late')).status, 200);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn');
  assert.equal((await client.request('GET', memory)).json.text, 'Likes tea.\nWorks late.');

  let history = (await client.request('GET', `${memory}/history`)).json.versions;
  assert.deepEqual(history.map((v: any) => v.origin), ['agent', 'user-edit']);
  for (const v of history) {
    assert.match(v.id, VERSION_ID);
    assert.equal(new Date(v.at).toISOString(), v.at);
  }
  const texts = await Promise.all(history.map(async (v: any) => (await client.request('GET', `${memory}/history/${v.id}`)).json.text));
  assert.deepEqual(texts, ['Likes tea.', '']);

  const rolled = await client.request('POST', `${memory}/rollback`, { body: { id: history[0].id } });
  assert.deepEqual(rolled.json, { text: 'Likes tea.' });
  history = (await client.request('GET', `${memory}/history`)).json.versions;
  assert.deepEqual(history.map((v: any) => v.origin), ['rollback', 'agent', 'user-edit']);
  assert.equal((await client.request('GET', `${memory}/history/${history[0].id}`)).json.text, 'Likes tea.\nWorks late.');
  assert.equal((await client.request('GET', memory)).json.text, 'Likes tea.');

  for (const id of ['20250304T210712345-user-edit-0f3a.md', '..%2Fsecret', 'nope']) {
    assert.equal((await client.request('GET', `${memory}/history/${id}`)).status, 404, id);
    assert.equal((await client.request('POST', `${memory}/rollback`, { body: { id } })).status, 404, id);
  }
  for (const body of [{}, { id: null }, { id: 7 }]) {
    const reply = await client.request('POST', `${memory}/rollback`, { body });
    assert.deepEqual([reply.status, reply.json], [404, { error: 'That memory version is no longer kept.' }], JSON.stringify(body));
  }
  events.drop();
});

test('topic notes: written, listed with their sizes, read back; bad names and missing notes are not found', async () => {
  const { client, events } = await account(server.base, 'topics');
  const bot = await teammate(client, 'openai');
  const topics = `/api/bots/${bot.id}/memory/topics`;
  assert.deepEqual((await client.request('PUT', `${topics}/forgotten.md`, { body: { text: '- old fact' } })).json, { ok: true });
  assert.equal((await client.request('PUT', `${topics}/Project%20notes.md`, { body: { text: 'é' } })).status, 200);
  assert.deepEqual((await client.request('GET', `/api/bots/${bot.id}/memory`)).json.topics, [
    { name: 'Project notes.md', bytes: 2 },
    { name: 'forgotten.md', bytes: 10 },
  ]);
  assert.deepEqual((await client.request('GET', `${topics}/Project%20notes.md`)).json, { text: 'é' });
  assert.equal((await client.request('GET', `${topics}/missing.md`)).status, 404);
  for (const name of ['notes.txt', '.hidden.md', '..%2Fx.md', `${'a'.repeat(201)}.md`]) {
    assert.equal((await client.request('PUT', `${topics}/${name}`, { body: { text: 'x' } })).status, 404, name);
  }
  assert.deepEqual((await client.request('GET', `/api/bots/${bot.id}/memory`)).json.topics.length, 2);
  events.drop();
});

test('memory that looks like a secret, or is too large, is refused with 422 and changes nothing', async () => {
  const { client, events } = await account(server.base, 'secrets');
  const bot = await teammate(client, 'openai');
  const memory = `/api/bots/${bot.id}/memory`;
  assert.equal((await client.request('PUT', memory, { body: { text: 'Kept.' } })).status, 200);
  const refused = [
    'My key is sk-proj-abcdefghijklmnopqrstuvwxyz012345',
    '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n-----END OPENSSH PRIVATE KEY-----',
    'token ghp_abcdefghijklmnopqrstuvwxyz0123456789AB',
    'x'.repeat(262_145),
  ];
  for (const text of refused) {
    for (const path of [memory, `${memory}/topics/notes.md`]) {
      const reply = await client.request('PUT', path, { body: { text } });
      assert.equal(reply.status, 422, `${path}: ${text.slice(0, 20)}`);
      assert.equal(typeof reply.json.error, 'string');
      assert.ok(!reply.text.includes('abcdefghijklmnop'), 'the refusal repeats no part of the secret');
    }
  }
  assert.equal((await client.request('GET', memory)).json.text, 'Kept.');
  assert.equal((await client.request('GET', `${memory}/history`)).json.versions.length, 1);
  assert.equal((await client.request('GET', `${memory}/topics/notes.md`)).status, 404);
  events.drop();
});

test('another account’s teammate, a foreign origin and a missing session are refused on every memory route', async () => {
  const { client, events } = await account(server.base, 'owner');
  const bot = await teammate(client, 'openai');
  const stranger = new Client(server.base);
  assert.equal((await stranger.signUp(uniqueEmail('stranger'))).status, 200);
  const base = `/api/bots/${bot.id}`;
  const routes: [string, string, unknown?][] = [
    ['GET', `${base}/memory`],
    ['PUT', `${base}/memory`, { text: 'x' }],
    ['GET', `${base}/memory/history`],
    ['POST', `${base}/memory/rollback`, { id: 'x' }],
    ['PUT', `${base}/memory/topics/a.md`, { text: 'x' }],
    ['GET', `${base}/why`],
    ['GET', `${base}/audit`],
  ];
  for (const [method, path, body] of routes) {
    assert.equal((await stranger.request(method, path, { body })).status, 404, `${method} ${path} as a stranger`);
    assert.equal((await client.request(method, path, { body, cookie: null })).status, 401, `${method} ${path} signed out`);
    if (method !== 'GET') assert.equal((await client.request(method, path, { body, origin: 'https://evil.example' })).status, 403);
  }
  events.drop();
});

test('always allow: the rule is granted with its echo, the next such command runs unasked, and the audit shows every answer', async () => {
  const { client, events } = await account(server.base, 'allow');
  const bot = await teammate(client, 'openai');
  const command = 'echo tarsel-audit';
  const runCall = (id: string) => chatReply([], { id, name: 'run_command', input: { command } });

  // First the user denies once, then allows once.
  fake.push(runCall('c1'), chatReply(['Fine.']));
  await send(client, bot.id, 'Run it');
  const first = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the first card');
  assert.equal(first.message.card.allowKey, `run_command:${command}`);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: first.message.card.requestId, behavior: 'deny' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');
  let mark = events.frames.length;
  fake.push(runCall('c2'), chatReply(['Done.']));
  await send(client, bot.id, 'Run it now');
  const second = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the second card', 5000, mark);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: second.message.card.requestId, behavior: 'allow' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the second turn', 5000, mark);

  const wrongThread = await client.request('POST', `/api/bots/${bot.id}/always-allow`, {
    body: { allowKey: second.message.card.allowKey, expectedThreadId: 't_other', requestId: 'r', cardId: 'c' },
  });
  assert.equal(wrongThread.status, 409);
  const grant = { allowKey: second.message.card.allowKey, expectedThreadId: bot.threadId, requestId: second.message.card.requestId, cardId: second.message.id };
  const granted = await client.request('POST', `/api/bots/${bot.id}/always-allow`, { body: grant });
  assert.equal(granted.status, 200, granted.text);
  assert.deepEqual(granted.json, {
    bot: { id: bot.id, threadId: bot.threadId, alwaysAllow: [grant.allowKey] },
    grant: { threadId: bot.threadId, requestId: grant.requestId, cardId: grant.cardId, allowKey: grant.allowKey },
  });
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.alwaysAllow?.[0] === grant.allowKey, 'the bot frame');

  mark = events.frames.length;
  fake.push(runCall('c3'), chatReply(['Ran it myself.']));
  await send(client, bot.id, 'Once more');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the third turn', 5000, mark);
  assert.ok(!events.frames.slice(mark).some((f) => f.kind === 'message' && f.message.card !== undefined), 'no card was asked');
  assert.ok(events.frames.slice(mark).some((f) => f.kind === 'message' && f.message.tool?.name === `Ran ${command}`));

  // The audit, newest first, one entry per page to follow the cursor to its end.
  const pages: any[] = [];
  let before: string | undefined;
  do {
    const page = await client.request('GET', `/api/bots/${bot.id}/audit?limit=1${before ? `&before=${encodeURIComponent(before)}` : ''}`);
    assert.equal(page.status, 200);
    pages.push(...page.json.entries);
    before = page.json.nextBefore;
  } while (before !== undefined);
  assert.deepEqual(
    pages.map((e) => [e.decision, e.rule, e.summary, e.action]),
    [
      ['auto', grant.allowKey, command, 'run_command'],
      ['approved', undefined, command, 'run_command'],
      ['denied', undefined, command, 'run_command'],
    ],
  );
  assert.equal(new Set(pages.map((e) => e.id)).size, 3);
  assert.equal((await client.request('GET', `/api/bots/${bot.id}/audit?before=garbage`)).status, 400);
  assert.equal((await client.request('GET', `/api/bots/${bot.id}/audit?limit=201`)).status, 400);

  // Each finished run left its explanation.
  const why = (await client.request('GET', `/api/bots/${bot.id}/why?limit=2`)).json.entries;
  assert.equal(why.length, 2);
  assert.deepEqual([why[0].intent, why[0].outcome, why[0].decisions, why[0].findings], ['Once more', 'done', [`Ran ${command}`], 'Ran it myself.']);
  assert.deepEqual([why[1].intent, why[1].decisions], ['Run it now', [`Ran ${command}`]]);
  assert.equal(why[0].threadId, bot.threadId);
  events.drop();
});
