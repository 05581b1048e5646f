// The task board, the "needs you" list and feedback, as the desktop's quick chat, Today page and settings
// read them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, teammate } from './teammateHelpers.js';

let fake: FakeProvider;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  const dataDir = path.join(tempDir(), 'data');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  fs.writeFileSync(path.join(dataDir, 'model-prices.json'), JSON.stringify({ models: { 'openai:priced': { inputPerMillion: 3, outputPerMillion: 15 } } }));
  server = await startInProcess({}, { OPENAI_API_KEY: 'sk-test-tasks', OPENAI_BASE_URL: `${fake.base}/v1` }, dataDir);
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

const BOARD_KEYS = ['artifacts', 'botId', 'createdAt', 'id', 'sendBacks', 'source', 'status', 'steps', 'title', 'updatedAt'];

test('a quick-chat task runs at once and waits for review when done; a companion task is only filed', async () => {
  const { client, events } = await account(server.base, 'board');
  const bot = await teammate(client, 'openai');
  fake.push(chatReply(['Draft attached.']));
  const quick = await client.request('POST', '/api/board-tasks', { body: { botId: bot.id, title: ' Draft the memo ', ask: 'Draft the memo about Q3.', run: true } });
  assert.equal(quick.status, 200, quick.text);
  assert.deepEqual(Object.keys(quick.json.task).sort(), BOARD_KEYS);
  assert.deepEqual([quick.json.task.title, quick.json.task.status, quick.json.task.source], ['Draft the memo', 'in_progress', 'quick-chat']);
  assert.match(quick.json.task.id, /^[A-Za-z0-9_-]{1,128}$/);
  const asked = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'user', 'the ask');
  assert.equal(asked.message.text, 'Draft the memo about Q3.');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the run');

  const calls = fake.calls.length;
  const filed = await client.request('POST', '/api/board-tasks', { body: { botId: bot.id, title: 'Call the bank', source: 'tarsel', run: false } });
  assert.deepEqual([filed.json.task.status, filed.json.task.source], ['queued', 'tarsel']);
  assert.equal(fake.calls.length, calls, 'a filed task does not run');

  const board = (await client.request('GET', '/api/board-tasks')).json.tasks;
  assert.deepEqual(board.map((t: any) => [t.title, t.status]), [['Call the bank', 'queued'], ['Draft the memo', 'needs_review']]);
  const needs = (await client.request('GET', '/api/needs-you')).json.items;
  assert.deepEqual(needs.map((i: any) => [i.kind, i.title, i.taskId]), [['review', 'Draft the memo', quick.json.task.id]]);

  // Two hundred emoji of several scalars each are two hundred characters, however many bytes they take.
  const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
  const wide = await client.request('POST', '/api/board-tasks', { body: { botId: bot.id, title: family.repeat(200), run: false } });
  assert.equal(wide.status, 200);
  assert.equal(wide.json.task.title, family.repeat(200));

  const refused: Record<string, unknown>[] = [
    { botId: bot.id, title: family.repeat(201), run: false },
    { botId: 'b_none', title: 'x', run: false },
    { botId: bot.id, title: '  ', run: false },
    { botId: bot.id, title: 'x'.repeat(201), run: false },
    { botId: bot.id, title: 'x', run: true },
    { botId: bot.id, title: 'x', run: 'yes' },
  ];
  for (const body of refused) assert.equal((await client.request('POST', '/api/board-tasks', { body })).status, 400, JSON.stringify(body));
  assert.equal((await client.request('POST', '/api/board-tasks', { body: refused[1], origin: 'http://evil.example' })).status, 403);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  assert.deepEqual((await stranger.request('GET', '/api/board-tasks')).json, { tasks: [] });
  events.drop();
});

test('needs you: an open approval and a question, linked to the task they hold up, gone once answered', async () => {
  const { client, events } = await account(server.base, 'needs');
  const bot = await teammate(client, 'openai');
  fake.push(chatReply([], { id: 'c1', name: 'run_command', input: { command: 'ls ~/Reports' } }), chatReply(['Listed.']));
  const task = (await client.request('POST', '/api/board-tasks', { body: { botId: bot.id, title: 'List reports', ask: 'List my reports.', run: true } })).json.task;
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the approval card');

  let items = (await client.request('GET', '/api/needs-you')).json.items;
  assert.deepEqual(items, [
    { id: card.message.card.requestId, kind: 'approval', title: `${bot.name} wants to run a command: ls ~/Reports`, taskId: task.id, at: card.message.at },
  ]);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'deny' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn');
  items = (await client.request('GET', '/api/needs-you')).json.items;
  assert.deepEqual(items.map((i: any) => i.kind), ['review']);

  const mark = events.frames.length;
  fake.push(chatReply([], { id: 'q1', name: 'ask_user', input: { question: 'Which year?', options: ['2025', '2026'] } }), chatReply(['OK.']));
  await client.request('POST', '/api/board-tasks', { body: { botId: bot.id, title: 'Pick a year', ask: 'Pick one.', run: true } });
  const question = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the question', 5000, mark);
  items = (await client.request('GET', '/api/needs-you')).json.items;
  assert.deepEqual(items.map((i: any) => [i.kind, i.title]), [['question', 'Which year?'], ['review', 'List reports']]);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: question.message.card.requestId, behavior: 'answer', message: '2026' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the second turn', 5000, mark);
  const live = await events.waitFor((f) => f.kind === 'card.v0' && f.card.kind === 'question' && f.card.answered !== undefined, 'the answered question card');

  // The versioned card list holds both cards with their answers, exactly as the live frames had them.
  const listed = (await client.request('GET', `/api/v0/threads/${bot.threadId}/cards`)).json;
  assert.deepEqual([listed.schemaVersion, listed.threadId], ['0.1', bot.threadId]);
  const [approval, asked] = listed.cards;
  assert.deepEqual(Object.keys(approval).sort(), ['answered', 'botId', 'cardId', 'choices', 'createdAt', 'kind', 'purpose', 'requestId', 'schemaVersion', 'subtitle', 'threadId', 'title', 'tool', 'updatedAt']);
  assert.deepEqual([approval.kind, approval.cardId, approval.answered.decision, approval.answered.choiceId], ['approval-request', card.message.id, 'deny', 'deny']);
  assert.deepEqual(asked, live.card);
  assert.deepEqual([asked.prompt, asked.options, asked.answered.optionId], ['Which year?', [{ id: 'option-1', label: '2025' }, { id: 'option-2', label: '2026' }], 'option-2']);
  for (const c of listed.cards) assert.match(c.updatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('cards-stranger'));
  assert.equal((await stranger.request('GET', `/api/v0/threads/${bot.threadId}/cards`)).status, 404);
  events.drop();
});

test('feedback: submissions with their limits, the server’s request list with one vote per account, and each account’s own list', async () => {
  const alice = new Client(server.base);
  await alice.signUp(uniqueEmail('alice'));
  const bob = new Client(server.base);
  await bob.signUp(uniqueEmail('bob'));
  const submit = (client: Client, body: Record<string, unknown>) =>
    client.request('POST', '/api/feedback', { body: { page: 'macos/settings', appVersion: '1.0 (7)', ...body } });

  const dark = await submit(alice, { kind: 'request', title: 'Dark mode', body: 'Please.' });
  assert.equal(dark.status, 200, dark.text);
  assert.match(dark.json.id, /^[A-Za-z0-9_-]{1,100}$/);
  const bug = await submit(alice, { kind: 'bug', title: 'Crash on open', body: 'It crashed.' });
  const sync = await submit(bob, { kind: 'request', title: 'Calendar sync', body: 'Sync it.' });

  for (const body of [
    { kind: 'idea', title: 'abc', body: 'x' },
    { kind: 'bug', title: 'ab', body: 'x' },
    { kind: 'bug', title: 'x'.repeat(121), body: 'x' },
    { kind: 'bug', title: 'abc', body: ' ' },
    { kind: 'bug', title: 'abc', body: 'x'.repeat(4001) },
    { kind: 'bug', title: 'abc', body: 'x', appVersion: 'v'.repeat(101) },
  ]) {
    assert.equal((await submit(alice, body)).status, 400, JSON.stringify(body).slice(0, 60));
  }

  assert.deepEqual((await bob.request('POST', `/api/feedback/${dark.json.id}/vote`)).json, { votes: 1, votedByMe: true });
  const top = (await alice.request('GET', '/api/feedback/requests?sort=top')).json.requests;
  assert.deepEqual(top.map((r: any) => [r.title, r.votes, r.votedByMe, r.status]), [['Dark mode', 1, false, 'open'], ['Calendar sync', 0, false, 'open']]);
  const newest = (await alice.request('GET', '/api/feedback/requests?sort=new')).json.requests;
  assert.deepEqual(newest.map((r: any) => r.id), [sync.json.id, dark.json.id]);
  assert.deepEqual((await bob.request('POST', `/api/feedback/${dark.json.id}/vote`)).json, { votes: 0, votedByMe: false });
  assert.equal((await bob.request('POST', `/api/feedback/${bug.json.id}/vote`)).status, 404, 'bugs are not voted on');
  assert.equal((await bob.request('POST', '/api/feedback/no_such/vote')).status, 404);

  const mine = (await alice.request('GET', '/api/feedback/mine')).json.items;
  assert.deepEqual(mine.map((i: any) => [i.kind, i.title, i.status]), [['bug', 'Crash on open'], ['request', 'Dark mode']].map(([k, t]) => [k, t, 'open']));

  for (let i = 0; i < 7; i++) assert.equal((await submit(bob, { kind: 'bug', title: `Bug ${i}`, body: 'x' })).status, 200);
  assert.equal((await submit(bob, { kind: 'bug', title: 'Bug 8', body: 'x' })).status, 200);
  assert.equal((await submit(bob, { kind: 'bug', title: 'Bug 9', body: 'x' })).status, 200);
  const limited = await submit(bob, { kind: 'bug', title: 'Bug 10', body: 'x' });
  assert.equal(limited.status, 429);
  assert.equal(limited.json.error, 'Too many submissions — try again in a little while.');
  assert.equal((await alice.request('GET', '/api/feedback/mine', { cookie: null })).status, 401);
});

test('task threads: a new task becomes the teammate’s conversation, counts what its turns used, is renamed, left and deleted', async () => {
  const { client, events } = await account(server.base, 'task-threads');
  const bot = await teammate(client, 'openai', 'priced');
  const main = bot.threadId;
  const created = await client.request('POST', `/api/bots/${bot.id}/tasks`, { body: { title: ' Plan the trip ' } });
  assert.equal(created.status, 200, created.text);
  const task = created.json.bot.tasks[0];
  assert.deepEqual([created.json.bot.threadId, task.title, typeof task.createdAt, task.usage], [task.threadId, 'Plan the trip', 'number', undefined]);
  assert.notEqual(task.threadId, main);
  await events.waitFor((f) => f.kind === 'thread' && f.threadId === task.threadId, 'the thread frame');

  const fromHere = events.frames.length;
  fake.push(chatReply(['Booked.'], undefined, { usage: { prompt_tokens: 1200, completion_tokens: 300 } }));
  const sent = await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Book it', clientIntentId: randomUUID() } });
  assert.equal(sent.json.threadId, task.threadId);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, fromHere);
  const fleet = async () => (await client.request('GET', '/api/bots?messages=0')).json.bots.find((b: any) => b.id === bot.id);
  assert.deepEqual((await fleet()).tasks[0].usage, { input: 1200, output: 300, turns: 1, costUsd: (1200 * 3 + 300 * 15) / 1e6 });
  assert.deepEqual((await client.request('GET', `/api/threads/${task.threadId}/messages`)).json.messages.map((m: any) => m.text), ['Book it', 'Booked.']);

  // A model without a price counts tokens and turns, never a cost.
  const unpriced = await teammate(client, 'openai', 'unpriced');
  await client.request('POST', `/api/bots/${unpriced.id}/tasks`, { body: {} });
  const mark = events.frames.length;
  fake.push(chatReply(['Sure.'], undefined, { usage: { prompt_tokens: 10, completion_tokens: 2 } }));
  await client.request('POST', `/api/bots/${unpriced.id}/messages`, { body: { text: 'Hi', clientIntentId: randomUUID() } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the unpriced turn', 5000, mark);
  const other = (await client.request('GET', '/api/bots?messages=0')).json.bots.find((b: any) => b.id === unpriced.id);
  assert.deepEqual([other.tasks[0].title, other.tasks[0].usage], ['New task', { input: 10, output: 2, turns: 1 }]);

  assert.deepEqual((await client.request('PATCH', `/api/bots/${bot.id}/tasks/${task.threadId}`, { body: { title: 'Trip' } })).json, { ok: true });
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}/tasks/${task.threadId}`, { body: { title: 'x'.repeat(201) } })).status, 400);
  const back = await client.request('POST', `/api/bots/${bot.id}/tasks/${main}`);
  assert.deepEqual([back.json.bot.threadId, back.json.bot.tasks[0].title], [main, 'Trip']);
  assert.equal((await client.request('DELETE', `/api/bots/${bot.id}/tasks/${main}`)).status, 404, 'the teammate’s own conversation is not a task');
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  assert.equal((await stranger.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}`)).status, 404);
  assert.equal((await client.request('DELETE', `/api/bots/${bot.id}/tasks/${task.threadId}`, { origin: 'http://evil.example' })).status, 403);

  const deleted = await client.request('DELETE', `/api/bots/${bot.id}/tasks/${task.threadId}`);
  assert.deepEqual([deleted.json.bot.threadId, deleted.json.bot.tasks], [main, undefined]);
  assert.equal((await client.request('GET', `/api/threads/${task.threadId}/messages`)).status, 404);
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}`)).status, 404);
  events.drop();
});

test('turns in a teammate’s own conversation are counted on the teammate, apart from its tasks’', async () => {
  const { client, events } = await account(server.base, 'own-usage');
  const bot = await teammate(client, 'openai', 'priced');
  const fleet = async () => (await client.request('GET', '/api/bots?messages=0')).json.bots.find((b: any) => b.id === bot.id);
  assert.equal((await fleet()).usage, undefined, 'nothing used before the first turn');
  for (const [input, output] of [[1000, 200], [500, 100]]) {
    const from = events.frames.length;
    fake.push(chatReply(['Done.'], undefined, { usage: { prompt_tokens: input, completion_tokens: output } }));
    await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Go on', clientIntentId: randomUUID() } });
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);
  }
  const read = await fleet();
  assert.deepEqual(read.usage, { input: 1500, output: 300, turns: 2, costUsd: (1000 * 3 + 200 * 15) / 1e6 + (500 * 3 + 100 * 15) / 1e6 });
  assert.equal(read.tasks, undefined, 'the teammate’s own conversation is not listed as a task');
  events.drop();
});
