// How a turn ends when its provider goes quiet or the user stops it: a provider silent for the bounded time
// ends the turn with the provider sentence (a partial reply marked as cut off), and a stop leaves its mark in
// the transcript.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { chatReply, FakeProvider, messagesReply } from './fakeProvider.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, providerEnv, send, teammate } from './teammateHelpers.js';
import { startServer, tempDir, type Client } from './helpers.js';

const SILENCE_MS = 400;
const SILENT = 'The model provider sent nothing for 1 second, so this server stopped waiting. Try again.';

let fake: FakeProvider;
/** Gives up on a provider after SILENCE_MS. */
let quick: InProcessServer;
/** Waits for a provider as long as a real server does. */
let patient: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  const env = { OPENAI_API_KEY: 'sk-test-silence', OPENAI_BASE_URL: `${fake.base}/v1`, ANTHROPIC_API_KEY: 'sk-ant-test-silence', ANTHROPIC_BASE_URL: fake.base };
  quick = await startInProcess({ engineTiming: { stopWaitMs: 2000, killGraceMs: 500, providerSilenceMs: SILENCE_MS } }, env);
  patient = await startInProcess({}, env);
});
after(async () => {
  await quick?.server.close();
  await patient?.server.close();
  await fake?.stop();
});

async function transcriptAfter(client: Client, threadId: string, messageId: string): Promise<string[]> {
  const messages = (await client.request('GET', `/api/threads/${threadId}/messages`)).json.messages;
  return messages.slice(messages.findIndex((m: any) => m.id === messageId) + 1).map((m: any) => m.text);
}

test('a provider that sends nothing, or stops sending, ends the turn with the provider sentence; a slow steady one finishes', async () => {
  const { client, events } = await account(quick.base, 'silence');
  const cases = [
    { label: 'no first byte', reply: { events: [], hold: true }, after: [SILENT], outcome: 'turn.failed' },
    { label: 'silent after a piece', reply: chatReply(['Half an '], undefined, { hold: true }), after: ['Half an \n\n[cut off]', SILENT], outcome: 'turn.failed' },
    { label: 'anthropic format, silent after a piece', reply: { ...messagesReply(['Partly']), events: messagesReply(['Partly']).events.slice(0, 3), hold: true }, after: ['Partly\n\n[cut off]', SILENT], outcome: 'turn.failed', instance: 'anthropic' },
    // Each piece comes well within the bound, though the whole answer takes longer than it.
    { label: 'slow but steady', reply: { ...chatReply(['One, ', 'two, ', 'three.']), gapMs: SILENCE_MS / 2 }, after: ['One, two, three.'], outcome: 'turn.completed' },
    // Lines ended by a lone CR: the answer's last event counts at once, though the provider keeps the stream open.
    { label: 'lone CR line ends', reply: { events: chatReply(['Over CR.']).events.map((e) => e.replaceAll('\n', '\r')), hold: true }, after: ['Over CR.'], outcome: 'turn.completed' },
  ];
  for (const { label, reply, after: expected, outcome, instance } of cases) {
    const bot = await teammate(client, instance ?? 'openai');
    const from = events.frames.length;
    fake.push(reply);
    const started = Date.now();
    const sent = await send(client, bot.id, 'Hello?');
    assert.equal(sent.status, 200, sent.text);
    const end = await events.waitFor((f) => f.kind === 'runtime' && f.event.threadId === bot.threadId && /^turn\.(failed|completed|aborted)$/.test(f.event.type), label, 10_000, from);
    assert.equal(end.event.type, outcome, label);
    if (outcome === 'turn.failed') assert.ok(Date.now() - started >= SILENCE_MS, `${label}: gave up after ${Date.now() - started} ms`);
    assert.deepEqual(await transcriptAfter(client, bot.threadId, sent.json.intent.messageId), expected, label);
    await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === false, `${label}: idle again`, 5000, from);
  }
  // Every connection to the provider was let go.
  for (let waited = 0; fake.heldOpen !== 0 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  assert.equal(fake.heldOpen, 0);
  events.drop();
});

test('a stopped turn leaves its mark: on the reply so far, or on its own when nothing was answered yet', async () => {
  const { client, events } = await account(patient.base, 'stopmark');
  const stop = async (botId: string) => assert.deepEqual((await client.request('POST', `/api/bots/${botId}/interrupt`, { body: {} })).json, { ok: true });

  // Stopped while the reply streams.
  const streaming = await teammate(client, 'openai');
  fake.push(chatReply(['Working on it'], undefined, { hold: true }));
  const first = await send(client, streaming.id, 'Take your time');
  await events.waitFor((f) => f.kind === 'message' && f.message.text === 'Working on it', 'the partial reply');
  await stop(streaming.id);
  const marked = await events.waitFor((f) => f.kind === 'message.patch' && f.message.text === 'Working on it\n\n[stopped]', 'the marked reply');
  assert.equal(marked.threadId, streaming.threadId);
  assert.deepEqual(await transcriptAfter(client, streaming.threadId, first.json.intent.messageId), ['Working on it\n\n[stopped]']);

  // Stopped before the provider said anything.
  const waiting = await teammate(client, 'openai');
  let from = events.frames.length;
  fake.push({ events: [], hold: true });
  const callsBefore = fake.calls.length;
  const second = await send(client, waiting.id, 'Anyone?');
  await fake.waitForCalls(callsBefore + 1);
  await stop(waiting.id);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.aborted' && f.event.threadId === waiting.threadId, 'the stopped turn', 5000, from);
  assert.deepEqual(await transcriptAfter(client, waiting.threadId, second.json.intent.messageId), ['[stopped]']);

  // Stopped while a command waits for approval: the card goes, the mark stays.
  const asking = await teammate(client, 'openai');
  from = events.frames.length;
  fake.push(chatReply([], { id: 'c1', name: 'run_command', input: { command: 'echo never' } }));
  const third = await send(client, asking.id, 'Run it');
  await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the card', 5000, from);
  await stop(asking.id);
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.aborted' && f.event.threadId === asking.threadId, 'the stopped turn', 5000, from);
  const texts = await transcriptAfter(client, asking.threadId, third.json.intent.messageId);
  assert.equal(texts.at(-1), '[stopped]');
  events.drop();
});

/**
 * A small disk of its own at `folder` (a file system of `size`, in a mount namespace that a holder process keeps
 * while the test runs); programs run on it through `launcher`, and the test reaches it through `outside()`.
 */
async function smallDisk(folder: string, size: string) {
  fs.mkdirSync(folder, { mode: 0o700 });
  const holder = spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs -o "size=$1,mode=0700" tmpfs "$2" && echo ready && exec sleep 600', 'sh', size, folder], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [ready] = await once(holder.stdout!, 'data');
  assert.equal(String(ready).trim(), 'ready');
  return {
    launcher: ['nsenter', `--target=${holder.pid}`, '--mount'],
    outside: (name: string) => `/proc/${holder.pid}/root${path.join(folder, name)}`,
    stop: () => holder.kill('SIGKILL'),
  };
}

/** Fills what is left of the disk that holds `file`. */
function fill(file: string): void {
  const fd = fs.openSync(file, 'w');
  const block = Buffer.alloc(64 * 1024);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (error) {
    assert.equal((error as NodeJS.ErrnoException).code, 'ENOSPC');
  } finally {
    fs.closeSync(fd);
  }
}

test('a reply still being written when a full disk stops the server is marked as cut off once it starts again', { skip: process.getuid?.() !== 0 && process.env.CI !== 'true' ? 'needs root to mount a small disk' : false }, async () => {
  const dataDir = path.join(tempDir(), 'data');
  const disk = await smallDisk(dataDir, '24m');
  let running = await startServer(providerEnv(fake.base), dataDir, disk.launcher);
  try {
    const { client, events } = await account(running.base, 'fulldisk');
    // A reply that ended before the disk filled keeps its text as it is.
    const finished = await teammate(client, 'openai');
    fake.push(chatReply(['All done.']));
    const done = await send(client, finished.id, 'Quick one');
    assert.equal(done.status, 200, done.text);
    await events.waitFor((f) => (f.kind === 'message' || f.kind === 'message.patch') && f.threadId === finished.threadId && f.message.text === 'All done.', 'the finished reply');
    await events.waitFor((f) => f.kind === 'bot' && f.bot.id === finished.id && f.bot.busy === false, 'idle again');

    // The next one is still streaming when the disk fills up: a later change cannot be kept, and the server stops.
    const streaming = await teammate(client, 'openai');
    fake.push(chatReply(['Working on it'], undefined, { hold: true }));
    const asked = await send(client, streaming.id, 'Take your time');
    assert.equal(asked.status, 200, asked.text);
    await events.waitFor((f) => f.kind === 'message' && f.message.text === 'Working on it', 'the partial reply');
    const exited = new Promise<number | null>((resolve) => running.program.child.once('exit', (code) => resolve(code)));
    fill(disk.outside('filler'));
    // The rest of the answer comes, and the reply that grew cannot be written.
    fake.release(chatReply([' and here is the rest.']).events);
    assert.equal(await exited, 70, running.program.output());
    events.drop();

    // Room on the disk again.
    fs.rmSync(disk.outside('filler'));
    running = await startServer(providerEnv(fake.base), dataDir, disk.launcher);
    client.base = running.base;
    assert.deepEqual(await transcriptAfter(client, streaming.threadId, asked.json.intent.messageId), ['Working on it\n\n[cut off]']);
    assert.deepEqual(await transcriptAfter(client, finished.threadId, done.json.intent.messageId), ['All done.']);
    // Marked once: a later start leaves it as it is.
    await running.stop();
    running = await startServer(providerEnv(fake.base), dataDir, disk.launcher);
    client.base = running.base;
    assert.deepEqual(await transcriptAfter(client, streaming.threadId, asked.json.intent.messageId), ['Working on it\n\n[cut off]']);
  } finally {
    await running.stop();
    disk.stop();
  }
});
