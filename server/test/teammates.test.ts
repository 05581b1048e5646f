// Teammate turns against a scripted model provider, followed on the event stream as the clients follow it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { EventReader } from './eventReader.js';
import { chatReply, FakeProvider, messagesReply } from './fakeProvider.js';
import { Client, runToExit, startServer, tempDir, uniqueEmail, type TestServer } from './helpers.js';
import { account as accountOn, finalText, send, teammate } from './teammateHelpers.js';

const OPENAI_KEY = 'sk-test-openai-8f3a1c';
const ANTHROPIC_KEY = 'sk-ant-test-77d2e9';

let fake: FakeProvider;
let server: TestServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startServer({
    OPENAI_API_KEY: OPENAI_KEY,
    OPENAI_BASE_URL: `${fake.base}/v1`,
    ANTHROPIC_API_KEY: ANTHROPIC_KEY,
    ANTHROPIC_BASE_URL: fake.base,
    ZUV_LOCAL_MODEL_URL: '',
  });
});
after(async () => {
  await server?.stop();
  await fake?.stop();
});

const account = (label: string) => accountOn(server.base, label);

function assertSeqRuns(events: EventReader): void {
  events.frames.forEach((frame, i) => assert.equal(frame.seq, events.hello.seq + i + 1, `frame ${i} (${frame.kind}) out of sequence`));
}

test('a full turn: the user message, a streamed reply, a command card, allow, the command output and the final reply', async () => {
  const { client, events } = await account('turn');
  const bot = await teammate(client, 'openai', 'gpt-test');
  const callsBefore = fake.calls.length;
  fake.push(
    chatReply(['Let me ', 'check.'], { id: 'call_1', name: 'run_command', input: { command: 'echo tarsel-ok', reason: 'To see the folder.' } }),
    chatReply(['All ', 'done.']),
  );

  const intentId = randomUUID();
  const sent = await send(client, bot.id, 'Check the folder', intentId);
  assert.equal(sent.status, 200, sent.text);
  assert.deepEqual(Object.keys(sent.json).sort(), ['intent', 'threadId']);
  assert.equal(sent.json.threadId, bot.threadId);
  assert.equal(sent.json.intent.intentId, intentId);
  assert.equal(sent.json.intent.threadId, bot.threadId);
  assert.equal(sent.json.intent.state, 'accepted');

  const user = await events.waitFor((f) => f.kind === 'message' && f.message.id === sent.json.intent.messageId, 'the user message');
  assert.equal(user.threadId, bot.threadId);
  assert.deepEqual([user.message.role, user.message.kind, user.message.text], ['user', 'text', 'Check the folder']);
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === true, 'busy teammate');

  const delta = await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'content.delta', 'a runtime delta');
  assert.deepEqual(delta.event, { type: 'content.delta', threadId: bot.threadId, delta: 'Let me ', streamKind: 'assistant_text' });
  const reply = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.kind === 'text' && f.message.parentId === user.message.id);
  await finalText(events, bot.threadId, reply.message.id, 'Let me check.');

  const card = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'options' && f.message.card?.requestId !== undefined, 'the approval card');
  assert.equal(card.threadId, bot.threadId);
  assert.equal(card.message.card.tool, 'run_command');
  assert.equal(card.message.card.subtitle, 'echo tarsel-ok');
  assert.deepEqual(card.message.card.options, ['Allow', 'Deny']);
  assert.equal(card.message.card.held, 'To see the folder.');
  assert.equal(card.message.card.answered, undefined);
  const notice = await events.waitFor((f) => f.kind === 'notify', 'the notification');
  assert.equal(notice.notification.kind, 'approval');
  assert.equal(notice.notification.botId, bot.id);
  assert.equal(notice.notification.threadId, bot.threadId);
  const versioned = await events.waitFor((f) => f.kind === 'card.v0', 'the versioned card');
  assert.equal(versioned.card.threadId, versioned.threadId);
  assert.equal(versioned.card.requestId, card.message.card.requestId);
  assert.match(versioned.card.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  const allowed = await client.request('POST', `/api/bots/${bot.id}/respond`, {
    body: { requestId: card.message.card.requestId, behavior: 'allow' },
  });
  assert.deepEqual(allowed.json, { ok: true, outcome: 'allowed-once' });
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === card.message.id && f.message.card.answered === 'Allow', 'the answered card');
  const activity = await events.waitFor((f) => f.kind === 'message' && f.message.kind === 'activity', 'the activity line');
  assert.deepEqual(activity.message.tool, { name: 'Ran echo tarsel-ok', ok: true, spoken: 'Ran a command' });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'turn end');
  const last = events.frames.filter((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.kind === 'text').at(-1);
  await finalText(events, bot.threadId, last.message.id, 'All done.');
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === false, 'idle teammate');

  // What the provider was asked: the key, the model, the tools, then the tool result after the allowed command.
  assert.equal(fake.calls.length, callsBefore + 2);
  const [first, second] = fake.calls.slice(callsBefore);
  assert.equal(first.path, '/v1/chat/completions');
  assert.equal(first.headers.authorization, `Bearer ${OPENAI_KEY}`);
  assert.equal(first.body.model, 'gpt-test');
  assert.equal(first.body.stream, true);
  assert.ok(first.body.tools.some((t: any) => t.function.name === 'run_command'));
  assert.deepEqual(first.body.messages.at(-1), { role: 'user', content: 'Check the folder' });
  const toolResult = second.body.messages.find((m: any) => m.role === 'tool');
  assert.equal(toolResult.tool_call_id, 'call_1');
  assert.match(toolResult.content, /tarsel-ok/);
  assert.equal(second.body.messages.find((m: any) => m.tool_calls)?.tool_calls[0].function.name, 'run_command');

  // A repeated send with the same intent id answers the same receipt and starts nothing.
  const again = await send(client, bot.id, 'Check the folder', intentId);
  assert.deepEqual(again.json, sent.json);
  assert.equal(fake.calls.length, callsBefore + 2);
  // The request was answered once; a second answer finds it closed.
  const late = await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'deny' } });
  assert.deepEqual(late.json, { ok: true, outcome: 'unavailable' });

  // The thread read gives the same transcript the stream built, as one linear branch.
  const thread = await client.request('GET', `/api/threads/${bot.threadId}/messages`);
  const ids = thread.json.messages.map((m: any) => m.id);
  assert.ok(ids.includes(activity.message.id) && ids.includes(last.message.id));
  thread.json.messages.slice(1).forEach((m: any, i: number) => assert.equal(m.parentId, ids[i]));

  assertSeqRuns(events);
  const everything = JSON.stringify(events.frames) + thread.text + (await client.request('GET', '/api/instances')).text;
  assert.ok(!everything.includes(OPENAI_KEY) && !everything.includes(ANTHROPIC_KEY));
  assert.ok(!server.program.output().includes(OPENAI_KEY));
  events.drop();
});

test('a denial over the messages format: the command never runs and the teammate hears the request instead', async () => {
  const { client, events } = await account('deny');
  const bot = await teammate(client, 'anthropic', 'test-model');
  const marker = path.join(tempDir(), 'ran');
  const callsBefore = fake.calls.length;
  fake.push(messagesReply(['I will ', 'make a file.'], { id: 'toolu_1', name: 'run_command', input: { command: `touch ${marker}` } }), messagesReply(['Understood.']));

  assert.equal((await send(client, bot.id, 'Make a marker file')).status, 200);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the approval card');
  const denied = await client.request('POST', `/api/bots/${bot.id}/respond`, {
    body: { requestId: card.message.card.requestId, behavior: 'deny', message: 'List the folder instead.' },
  });
  assert.deepEqual(denied.json, { ok: true, outcome: 'rejected' });
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === card.message.id && f.message.card.answered === 'List the folder instead.');
  const versioned = await events.waitFor((f) => f.kind === 'card.v0' && f.card.answered !== undefined, 'the answered versioned card');
  assert.equal(versioned.card.answered.decision, 'deny');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'turn end');
  assert.equal(fs.existsSync(marker), false);

  const [first, second] = fake.calls.slice(callsBefore);
  assert.equal(first.path, '/v1/messages');
  assert.equal(first.headers['x-api-key'], ANTHROPIC_KEY);
  assert.equal(first.headers['anthropic-version'], '2023-06-01');
  assert.ok(first.body.tools.some((t: any) => t.name === 'run_command' && t.input_schema.type === 'object'));
  const assistant = second.body.messages.at(-2);
  assert.equal(assistant.role, 'assistant');
  assert.deepEqual(assistant.content.at(-1), { type: 'tool_use', id: 'toolu_1', name: 'run_command', input: { command: `touch ${marker}` } });
  const result = second.body.messages.at(-1).content[0];
  assert.equal(result.type, 'tool_result');
  assert.equal(result.tool_use_id, 'toolu_1');
  assert.match(result.content, /denied.*List the folder instead\./);
  assert.equal(events.frames.some((f) => f.kind === 'message' && f.message.kind === 'activity'), false);
  events.drop();
});

test('an interrupt ends a streaming turn at once, keeps the partial reply and withdraws nothing else', async () => {
  const { client, events } = await account('stop');
  const bot = await teammate(client, 'openai');
  fake.push(chatReply(['Working on it'], undefined, { hold: true }));
  assert.equal((await send(client, bot.id, 'Take your time')).status, 200);
  const reply = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.text === 'Working on it', 'the partial reply');

  // A second message while the turn runs is refused with a sentence.
  const busy = await send(client, bot.id, 'Are you there?');
  assert.equal(busy.status, 409);
  assert.match(busy.json.error, /still working/);

  const started = Date.now();
  const stopped = await client.request('POST', `/api/bots/${bot.id}/interrupt`, { body: {} });
  assert.deepEqual(stopped.json, { ok: true });
  assert.ok(Date.now() - started < 3000);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.aborted', 'the aborted turn');
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === false, 'idle teammate');
  const fleet = await client.request('GET', '/api/bots?messages=50');
  const listed = fleet.json.bots.find((b: any) => b.id === bot.id);
  assert.equal(listed.busy, false);
  assert.equal(listed.messages.find((m: any) => m.id === reply.message.id).text, 'Working on it\n\n[stopped]');
  // The provider's side of the connection closes a moment after the turn ends: wait for it, up to 5 s.
  for (let waited = 0; fake.heldOpen !== 0 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  assert.equal(fake.heldOpen, 0, 'the provider stream was not closed');

  // Stopping an idle teammate is a confirmed stop too; the companion sends no body at all.
  const idle = await client.request('POST', `/api/bots/${bot.id}/interrupt`);
  assert.deepEqual(idle.json, { ok: true });
  const stale = await client.request('POST', `/api/bots/${bot.id}/stop-cleanup`, { body: { receipt: 'a'.repeat(64) } });
  assert.equal(stale.status, 404);
  events.drop();
});

test('turns one after another share one provider connection; an answer whose stream stays open after its end still completes', async () => {
  const { client, events } = await account('keepalive');
  const bot = await teammate(client, 'openai');
  const turn = async (reply: ReturnType<typeof chatReply>) => {
    const from = events.frames.length;
    fake.push(reply);
    assert.equal((await send(client, bot.id, 'Once more?')).status, 200);
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);
  };
  const opened = fake.connections;
  for (const text of ['One.', 'Two.', 'Three.']) await turn(chatReply([text]));
  assert.ok(fake.connections - opened <= 1, `${fake.connections - opened} connections for three turns`);

  // The answer is whole at its last event; a provider that then keeps the stream open is cut off shortly.
  await turn({ ...chatReply(['Early end.']), hold: true });
  for (let waited = 0; fake.heldOpen !== 0 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  assert.equal(fake.heldOpen, 0, 'the provider stream was not closed');
  events.drop();
});

test('an interrupt while a command waits for approval dismisses the card', async () => {
  const { client, events } = await account('stopcard');
  const bot = await teammate(client, 'openai');
  fake.push(chatReply([], { id: 'call_9', name: 'run_command', input: { command: 'echo never' } }));
  assert.equal((await send(client, bot.id, 'Run something')).status, 200);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the approval card');
  assert.deepEqual((await client.request('POST', `/api/bots/${bot.id}/interrupt`, { body: {} })).json, { ok: true });
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === card.message.id && f.message.card.dismissed === true, 'the dismissed card');
  const late = await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
  assert.deepEqual(late.json, { ok: true, outcome: 'unavailable' });
  events.drop();
});

test('a room send: checked thread, trimmed echo, 202 acknowledgment, and the named member answers in the room', async () => {
  const { client, events } = await account('room');
  const ada = await teammate(client, 'openai');
  const milo = await teammate(client, 'openai');
  const created = await client.request('POST', '/api/groups', { body: { name: '  Launch  ', memberIds: [ada.id, milo.id] } });
  assert.equal(created.status, 200, created.text);
  const room = created.json.group;
  assert.equal(room.name, 'Launch');
  assert.deepEqual(room.defaultResponder, { kind: 'bot', botId: ada.id });
  await events.waitFor((f) => f.kind === 'group' && f.group.id === room.id, 'the room frame');
  assert.equal((await client.request('PATCH', `/api/groups/${room.id}`, { body: { bulletin: 'Ship on Friday' } })).json.group.bulletin, 'Ship on Friday');

  const wrong = await client.request('POST', `/api/groups/${room.id}/messages`, { body: { text: 'hi', expectedThreadId: 't_elsewhere' } });
  assert.equal(wrong.status, 409);
  assert.ok(Object.values(wrong.json).every((v) => typeof v === 'string') && typeof wrong.json.error === 'string');
  const unnamed = await client.request('POST', `/api/groups/${room.id}/messages`, { body: { text: 'hi' } });
  assert.deepEqual([unnamed.status, unnamed.json], [409, { error: 'This room changed since you opened it. Refresh the room and send again.' }], 'a send that names no thread');

  const callsBefore = fake.calls.length;
  fake.push(chatReply(['On it.']));
  const raw = `\u00a0 @${milo.name} can you draft the notes?\n\u3000`;
  const sent = await client.request('POST', `/api/groups/${room.id}/messages`, { body: { text: raw, expectedThreadId: room.threadId } });
  assert.equal(sent.status, 202, sent.text);
  const text = `@${milo.name} can you draft the notes?`;
  assert.deepEqual(sent.json, { ok: true, threadId: room.threadId, messageId: sent.json.messageId, message: { id: sent.json.messageId, role: 'user', kind: 'text', text } });
  assert.match(sent.json.messageId, /^[A-Za-z0-9_-]{1,128}$/);
  const echoed = await events.waitFor((f) => f.kind === 'message' && f.message.id === sent.json.messageId, 'the room message');
  assert.equal(echoed.threadId, room.threadId);

  await events.waitFor((f) => f.kind === 'group' && f.group.id === room.id && f.group.busyBotId === milo.id, 'the busy room');
  const answer = await events.waitFor((f) => f.kind === 'message' && f.threadId === room.threadId && f.message.role === 'bot', 'the room reply');
  assert.deepEqual(answer.message.from, { botId: milo.id, name: milo.name, color: milo.color });
  await finalText(events, room.threadId, answer.message.id, 'On it.');
  await fake.waitForCalls(callsBefore + 1);
  assert.match(fake.calls[callsBefore].body.messages[0].content, /Ship on Friday/);

  const fleet = await client.request('GET', '/api/bots?messages=50');
  const listed = fleet.json.groups.find((g: any) => g.id === room.id);
  assert.deepEqual(listed.messages.map((m: any) => m.id).slice(0, 2), [sent.json.messageId, answer.message.id]);
  assert.equal(listed.hasMore, false);

  assert.deepEqual((await client.request('DELETE', `/api/groups/${room.id}`)).json, { ok: true });
  await events.waitFor((f) => f.kind === 'group.deleted' && f.groupId === room.id);
  events.drop();
});

test('a stream resumed after a dropped connection misses no frame and repeats none', async () => {
  const client = new Client(server.base);
  assert.equal((await client.signUp(uniqueEmail('resume'))).status, 200);
  const first = await EventReader.open(server.base, client.cookie!);
  assert.equal(first.status, 200);
  assert.equal(first.contentType, 'text/event-stream');
  assert.equal(first.hello.resumed, undefined);
  const [streamId, startText] = first.hello.cursor.split(':');
  assert.match(streamId, /^[A-Za-z0-9_-]{1,64}$/);
  assert.match(startText, /^[0-9]{1,18}$/);

  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  await first.waitFor((f) => f.kind === 'message' && f.message.kind === 'options', 'the welcome card');
  first.drop();
  const seen = first.frames.slice();
  const lastSeq = seen.at(-1).seq;

  // Changes while nobody listens.
  for (const name of ['One', 'Two', 'Three']) {
    assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name } })).status, 200);
  }
  const cursor = `${streamId}:${lastSeq}`;
  const second = await EventReader.open(server.base, client.cookie!, cursor);
  assert.equal(second.hello.resumed, true);
  assert.equal(second.hello.cursor, cursor);
  await second.waitFor((f) => f.kind === 'bot' && f.bot.name === 'Three', 'the last rename');
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name: 'Four' } })).status, 200);
  await second.waitFor((f) => f.kind === 'bot' && f.bot.name === 'Four', 'a live frame');

  const all = [...seen, ...second.frames];
  all.forEach((frame, i) => assert.equal(frame.seq, seen[0].seq + i, `frame ${i} lost or repeated`));
  // Each rename is a teammate frame (before anyone writes, the greeting's rewrite follows it as a message patch).
  assert.deepEqual(
    second.frames.filter((f) => f.kind === 'bot').map((f) => f.bot.name),
    ['One', 'Two', 'Three', 'Four'],
  );
  second.drop();

  // A cursor of another run, or one ahead of the stream, starts afresh (the client then reloads) at the
  // stream's head: past the four renames and the greeting's rewrites that followed them.
  const heads = new Set<string>();
  for (const other of ['otherRun:3', `${streamId}:999999`, 'garbage']) {
    const fresh = await EventReader.open(server.base, client.cookie!, other);
    assert.equal(fresh.hello.resumed, undefined, other);
    const [freshStream, freshSeq] = fresh.hello.cursor.split(':');
    assert.equal(freshStream, streamId, other);
    assert.ok(Number(freshSeq) >= lastSeq + 4, `${other}: ${fresh.hello.cursor}`);
    heads.add(fresh.hello.cursor);
    fresh.drop();
  }
  assert.equal(heads.size, 1, [...heads].join(' '));

  // Another account's stream carries none of these frames.
  const stranger = new Client(server.base);
  assert.equal((await stranger.signUp(uniqueEmail('stranger'))).status, 200);
  const theirs = await EventReader.open(server.base, stranger.cookie!, cursor);
  assert.equal(theirs.hello.resumed, undefined);
  assert.equal(theirs.frames.length, 0);
  theirs.drop();

  const anonymous = await EventReader.open(server.base, 'not-a-session');
  assert.equal(anonymous.status, 401);
});

test('an uploaded image reaches the model as an image part, and uploads are checked', async () => {
  const { client, events } = await account('image');
  const bot = await teammate(client, 'openai');
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4, 5]);
  const upload = (type: string, body: Buffer) =>
    fetch(`${server.base}/api/attachments`, {
      method: 'POST',
      headers: { 'Content-Type': type, Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base },
      body,
    });
  const stored = await upload('image/png', bytes);
  assert.equal(stored.status, 200);
  const file = (await stored.json()) as any;
  assert.equal(file.size, bytes.length);
  assert.match(file.path, /^attachments\/[A-Za-z0-9_-]+\.png$/);
  const refused = await upload('text/plain', Buffer.from('hello'));
  assert.equal(refused.status, 415);
  assert.equal(typeof ((await refused.json()) as any).error, 'string');

  const callsBefore = fake.calls.length;
  fake.push(chatReply(['A tiny image.']));
  assert.equal((await send(client, bot.id, `What is this?\n\n<attached-image path="${file.path}"/>`)).status, 200);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'turn end');
  const content = fake.calls[callsBefore].body.messages.at(-1).content;
  assert.equal(content[0].type, 'text');
  assert.ok(!content[0].text.includes('<attached-image'));
  assert.deepEqual(content[1], { type: 'image_url', image_url: { url: `data:image/png;base64,${bytes.toString('base64')}` } });
  events.drop();
});

test('a card left open by a server that died is dismissed at the next start', async () => {
  const dataDir = path.join(tempDir(), 'data');
  const env = { OPENAI_API_KEY: OPENAI_KEY, OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_API_KEY: '', ZUV_LOCAL_MODEL_URL: '' };
  const first = await startServer(env, dataDir);
  const client = new Client(first.base);
  const email = uniqueEmail('crash');
  assert.equal((await client.signUp(email)).status, 200);
  const events = await EventReader.open(first.base, client.cookie!);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  fake.push(chatReply([], { id: 'call_c', name: 'run_command', input: { command: 'echo later' } }));
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Go', clientIntentId: randomUUID() } })).status, 200);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the approval card');
  first.program.child.kill('SIGKILL');
  await new Promise((resolve) => first.program.child.once('exit', resolve));

  const second = await startServer(env, dataDir);
  try {
    const again = new Client(second.base);
    assert.equal((await again.signIn(email)).status, 200);
    const thread = await again.request('GET', `/api/threads/${bot.threadId}/messages`);
    const reread = thread.json.messages.find((m: any) => m.id === card.message.id);
    assert.equal(reread.card.dismissed, true);
    const answer = await again.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
    assert.deepEqual(answer.json, { ok: true, outcome: 'unavailable' });
    assert.equal((await again.request('GET', '/api/bots')).json.bots[0].busy, false);
  } finally {
    await second.stop();
  }
});

test('providers set up in the data folder’s settings file answer too; a broken file stops the start with one log line', async () => {
  const dataDir = path.join(tempDir(), 'data');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  const fileKey = 'sk-file-key-5521';
  fs.writeFileSync(
    path.join(dataDir, 'providers.json'),
    JSON.stringify({ local: { baseUrl: `${fake.base}/v1`, apiKey: fileKey, models: ['small', 'large'] } }),
    { mode: 0o600 },
  );
  const local = await startServer({ OPENAI_API_KEY: '', ANTHROPIC_API_KEY: '', ZUV_LOCAL_MODEL_URL: '' }, dataDir);
  try {
    const client = new Client(local.base);
    assert.equal((await client.signUp(uniqueEmail('file'))).status, 200);
    const instances = (await client.request('GET', '/api/instances')).json.instances;
    const entry = instances.find((i: any) => i.instanceId === 'local');
    assert.equal(entry.snapshot.state, 'available');
    assert.deepEqual(entry.models, { default: 'small', options: [{ id: 'small', label: 'small' }, { id: 'large', label: 'large' }] });
    // The only provider that is ready becomes a new teammate's engine.
    const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
    assert.deepEqual(bot.modelSelection, { instanceId: 'local', model: 'small' });
    const events = await EventReader.open(local.base, client.cookie!);
    const callsBefore = fake.calls.length;
    fake.push(chatReply(['Hi from the local model.']));
    assert.equal((await send(client, bot.id, 'Hello')).status, 200);
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');
    assert.equal(fake.calls[callsBefore].headers.authorization, `Bearer ${fileKey}`);
    assert.equal(fake.calls[callsBefore].body.model, 'small');
    assert.ok(!JSON.stringify(instances).includes(fileKey));
    events.drop();
  } finally {
    await local.stop();
  }

  fs.writeFileSync(path.join(dataDir, 'providers.json'), '{"openai": {"apiKey": 42}}');
  const { code, output } = await runToExit({ ZUV_DATA_DIR: dataDir, ZUV_PORT: '0', OPENAI_API_KEY: '' });
  assert.notEqual(code, 0);
  const failures = output.trim().split('\n').filter((line) => line.includes('could not start'));
  assert.deepEqual(failures, ['[server] could not start: providers.json: "openai.apiKey" must be text'], output);
});

test('a provider failure hands the turn to the first fallback model; without one the teammate says what failed', async () => {
  const { client, events } = await account('fallback');
  const bot = await teammate(client, 'openai', 'flaky');
  const set = await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelFallbacks: [{ instanceId: 'anthropic', model: 'steady' }] } });
  assert.equal(set.status, 200, set.text);
  const callsBefore = fake.calls.length;
  fake.push({ status: 503, events: [] }, messagesReply(['Answered by the fallback.']));
  assert.equal((await send(client, bot.id, 'Hello')).status, 200);
  const reply = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.kind === 'text' && f.message.parentId !== undefined && f.message.text !== '', 'the reply');
  await finalText(events, bot.threadId, reply.message.id, 'Answered by the fallback.');
  assert.deepEqual(fake.calls.slice(callsBefore).map((c) => [c.path, c.body.model]), [['/v1/chat/completions', 'flaky'], ['/v1/messages', 'steady']]);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');

  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelFallbacks: [] } })).status, 200);
  fake.push({ status: 401, events: [] });
  const from = events.frames.length;
  const sent = await send(client, bot.id, 'Again');
  const failure = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.parentId === sent.json.intent.messageId, 'the failure sentence', 5000, from);
  assert.equal(failure.message.text, 'The model provider refused this server’s key (401). Check the key in the server’s settings.');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.failed', 'the failed turn', 5000, from);
  events.drop();
});

test('a reply that breaks off or cannot be read fails the turn: the partial text stays, marked as cut off, with the reason', async () => {
  const cases = [
    { reply: chatReply(['Half of ', 'the answer'], undefined, { breakOff: true }), partial: 'Half of the answer\n\n[cut off]', sentence: 'The model provider’s answer broke off before it was complete. Try again.' },
    { reply: { events: ['data: {"choices":[{"delta":{"content":"Hel"}}]}\n\n', 'data: {not json\n\n'] }, partial: 'Hel\n\n[cut off]', sentence: 'The model provider sent an answer this server could not read.' },
    { reply: { events: ['data: {oops\n\n', 'data: [DONE]\n\n'] }, partial: undefined, sentence: 'The model provider sent an answer this server could not read.' },
  ];
  const { client, events } = await account('broken');
  const bot = await teammate(client, 'openai');
  for (const { reply, partial, sentence } of cases) {
    const from = events.frames.length;
    fake.push(reply);
    const sent = await send(client, bot.id, 'Tell me');
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.failed', 'the failed turn', 5000, from);
    const texts = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
    const after = texts.slice(texts.findIndex((m: any) => m.id === sent.json.intent.messageId) + 1).map((m: any) => m.text);
    assert.deepEqual(after, partial === undefined ? [sentence] : [partial, sentence]);
    assert.ok(!events.frames.slice(from).some((f) => f.kind === 'runtime' && f.event.type === 'turn.completed'));
  }
  events.drop();
});

test('a fallback answers only before anything was done, and says which model answered', async () => {
  const { client, events } = await account('fallback-after-tool');
  const bot = await teammate(client, 'openai', 'flaky');
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelFallbacks: [{ instanceId: 'anthropic', model: 'steady' }] } })).status, 200);

  // The main model fails at once: the fallback answers and the chat says so.
  let from = events.frames.length;
  fake.push({ status: 503, events: [] }, messagesReply(['From the fallback.']));
  await send(client, bot.id, 'Hello');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);
  const thread = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  const [reply, line] = thread.slice(-2);
  assert.deepEqual([line.kind, line.tool.name], ['activity', 'Answered with steady · Anthropic-format API: the main model failed']);
  assert.deepEqual([reply.text, reply.model], ['From the fallback.', 'steady · Anthropic-format API']);

  // The main model runs a command, then fails: no fallback repeats the work; the turn ends with the error.
  from = events.frames.length;
  const callsBefore = fake.calls.length;
  fake.push(chatReply([], { id: 'c1', name: 'run_command', input: { command: 'echo once' } }), { status: 500, events: [] });
  await send(client, bot.id, 'Run it');
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the card', 5000, from);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.failed', 'the failed turn', 5000, from);
  assert.deepEqual(fake.calls.slice(callsBefore).map((c) => c.path), ['/v1/chat/completions', '/v1/chat/completions']);
  const last = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages.at(-1);
  assert.equal(last.text, 'The model provider answered with an error (500).');
  events.drop();
});

test('an edit answers on a branch of its own; choosing the old branch puts its messages back in the conversation', async () => {
  const { client, events } = await account('branches');
  const bot = await teammate(client, 'openai');
  const turnEnds = async (from: number) => events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);

  let from = events.frames.length;
  fake.push(chatReply(['Paris.']));
  const first = await send(client, bot.id, 'Capital of France?');
  await turnEnds(from);
  const original = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages.find((m: any) => m.id === first.json.intent.messageId);

  from = events.frames.length;
  const callsBefore = fake.calls.length;
  fake.push(chatReply(['Rome.']));
  const edit = await client.request('POST', `/api/bots/${bot.id}/messages/${original.id}/edit`, { body: { text: 'Capital of Italy?' } });
  assert.equal(edit.status, 200, edit.text);
  const edited = await events.waitFor((f) => f.kind === 'message' && f.message.text === 'Capital of Italy?', 'the edited message', 5000, from);
  assert.equal(edited.message.parentId, original.parentId, 'the edit sits beside the message it replaces');
  assert.equal((await events.waitFor((f) => f.kind === 'thread', 'the thread frame', 5000, from)).activeLeafId, edited.message.id);
  await turnEnds(from);
  const asked = fake.calls[callsBefore].body.messages.map((m: any) => m.content);
  assert.ok(asked.includes('Capital of Italy?') && !asked.includes('Capital of France?') && !asked.includes('Paris.'), JSON.stringify(asked));
  const thread = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  const rome = thread.find((m: any) => m.text === 'Rome.');
  assert.equal(rome.parentId, edited.message.id);
  const fleet = async () => (await client.request('GET', '/api/bots?messages=0')).json.bots.find((b: any) => b.id === bot.id);
  assert.equal((await fleet()).activeLeafId, rome.id);

  // Back to the first branch: its newest message becomes the tip, and the next turn continues from there.
  const chosen = await client.request('POST', `/api/bots/${bot.id}/active-branch`, { body: { messageId: original.id } });
  const paris = thread.find((m: any) => m.text === 'Paris.');
  assert.deepEqual(chosen.json, { activeLeafId: paris.id });
  assert.equal((await fleet()).activeLeafId, paris.id);
  const hits = (await client.request('GET', '/api/search?q=Capital')).json.hits;
  assert.deepEqual(hits.map((h: any) => [h.snippet, h.onActivePath]).sort(), [['Capital of France?', true], ['Capital of Italy?', false]]);

  from = events.frames.length;
  const before = fake.calls.length;
  fake.push(chatReply(['About 2 million.']));
  await send(client, bot.id, 'And its population?');
  await turnEnds(from);
  const history = fake.calls[before].body.messages.map((m: any) => m.content);
  assert.deepEqual(history.slice(1), ['Capital of France?', 'Paris.', 'And its population?']);

  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages/${paris.id}/edit`, { body: { text: 'x' } })).status, 404, 'only the user’s own messages are edited');
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/messages/${original.id}/edit`, { body: { text: ' ' } })).status, 400);
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/active-branch`, { body: { messageId: 'm_none' } })).status, 404);
  events.drop();
});

test('a question card takes a written answer, and the teammate goes on with it', async () => {
  const { client, events } = await account('question');
  const bot = await teammate(client, 'openai');
  const callsBefore = fake.calls.length;
  fake.push(chatReply([], { id: 'call_q', name: 'ask_user', input: { question: 'Which format?', options: ['PDF', 'Slides'] } }), chatReply(['Slides it is.']));
  assert.equal((await send(client, bot.id, 'Make the report')).status, 200);
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the question card');
  assert.deepEqual([card.message.card.title, card.message.card.options, card.message.card.tool], ['Which format?', ['PDF', 'Slides'], undefined]);
  assert.equal((await events.waitFor((f) => f.kind === 'notify')).notification.kind, 'question');

  const refused = await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'answer' } });
  assert.equal(refused.status, 400);
  const answered = await client.request('POST', `/api/bots/${bot.id}/respond`, {
    body: { requestId: card.message.card.requestId, behavior: 'answer', message: 'Slides' },
  });
  assert.deepEqual(answered.json, { ok: true, outcome: 'answered' });
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === card.message.id && f.message.card.answered === 'Slides');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');
  const result = fake.calls[callsBefore + 1].body.messages.find((m: any) => m.role === 'tool');
  assert.equal(result.content, 'The user answered: Slides');
  events.drop();
});

test('search hits carry a room reply’s sender as its name and a task thread’s title', async () => {
  const { client, events } = await account('search-sources');
  const ada = await teammate(client, 'openai');
  const milo = await teammate(client, 'openai');
  const room = (await client.request('POST', '/api/groups', { body: { name: 'Launch', memberIds: [ada.id, milo.id] } })).json.group;
  fake.push(chatReply(['The zeppelin plan is ready.']));
  const sent = await client.request('POST', `/api/groups/${room.id}/messages`, { body: { text: `@${milo.name} plan it`, expectedThreadId: room.threadId } });
  assert.equal(sent.status, 202, sent.text);
  const answer = await events.waitFor((f) => f.kind === 'message' && f.threadId === room.threadId && f.message.role === 'bot', 'the room reply');
  await finalText(events, room.threadId, answer.message.id, 'The zeppelin plan is ready.');
  const [roomHit] = (await client.request('GET', '/api/search?q=zeppelin')).json.hits;
  assert.deepEqual([roomHit.from, roomHit.name, roomHit.groupId, roomHit.task], [milo.name, 'Launch', room.id, undefined]);

  const tasked = await client.request('POST', `/api/bots/${ada.id}/tasks`, { body: { title: 'Q3 memo' } });
  assert.equal(tasked.status, 200, tasked.text);
  const from = events.frames.length;
  fake.push(chatReply(['Noted.']));
  assert.equal((await send(client, ada.id, 'Gather the walrus numbers')).status, 200);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);
  const [taskHit] = (await client.request('GET', '/api/search?q=walrus')).json.hits;
  assert.deepEqual([taskHit.name, taskHit.botId, taskHit.task, taskHit.from], [ada.name, ada.id, 'Q3 memo', undefined]);
  const [mainHit] = (await client.request('GET', '/api/search?q=zeppelin')).json.hits;
  assert.equal(mainHit.task, undefined);
  events.drop();
});

test('a room message to a busy member waits for it (queued), and deleting the room stops its answer', async () => {
  const { client, events } = await account('queue');
  const ada = await teammate(client, 'openai');
  const milo = await teammate(client, 'openai');
  const room = (await client.request('POST', '/api/groups', { body: { name: 'Busy', memberIds: [ada.id, milo.id] } })).json.group;
  const callsBefore = fake.calls.length;
  fake.push(chatReply(['Thinking'], undefined, { hold: true }), chatReply(['Later'], undefined, { hold: true }));
  assert.equal((await send(client, ada.id, 'Long job')).status, 200);
  await events.waitFor((f) => f.kind === 'message' && f.message.text === 'Thinking', 'the first reply');

  const sent = await client.request('POST', `/api/groups/${room.id}/messages`, { body: { text: 'And this?', expectedThreadId: room.threadId } });
  assert.equal(sent.status, 202);
  assert.equal(sent.json.queued, true);
  assert.equal(sent.json.messageId, sent.json.message.id);

  // Ada takes up the room message once her own turn is stopped.
  assert.deepEqual((await client.request('POST', `/api/bots/${ada.id}/interrupt`, { body: {} })).json, { ok: true });
  await events.waitFor((f) => f.kind === 'message' && f.threadId === room.threadId && f.message.text === 'Later', 'the queued answer');
  assert.equal(fake.calls.length, callsBefore + 2);
  const from = events.frames.length;
  assert.deepEqual((await client.request('DELETE', `/api/groups/${room.id}`)).json, { ok: true });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.aborted' && f.event.threadId === room.threadId, 'the stopped room turn', 5000, from);
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === ada.id && f.bot.busy === false, 'idle Ada', 5000, from);
  for (let waited = 0; fake.heldOpen !== 0 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  assert.equal(fake.heldOpen, 0);
  assert.equal((await client.request('GET', '/api/bots')).json.bots.find((b: any) => b.id === ada.id).busy, false);
  events.drop();
});

test('a teammate on a command-line engine that is not set up says where to set it up or what else to choose, and calls no provider', async () => {
  const { client, events } = await account('cli-missing');
  const bot = await teammate(client, 'codex', '');
  const calls = fake.calls.length;
  const sent = await send(client, bot.id, 'Hello?');
  assert.equal(sent.status, 200);
  const answer = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'bot' && f.message.parentId === sent.json.intent.messageId, 'the sentence');
  assert.equal(
    answer.message.text,
    'This teammate’s engine is not set up yet. Codex is not set up on this server. Install it, then choose “Use” under Found on this computer in Settings → Account. Or choose another engine in this teammate’s settings, under Engine.',
  );
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed');
  assert.equal(fake.calls.length, calls);
  events.drop();
});
