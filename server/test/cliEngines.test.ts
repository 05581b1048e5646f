// Command-line engines on the local server: the five instances and their set-up facts, pointing one at its
// program (owner only, checked, kept 0600, probed again after a restart), and teammates answering through
// the program run as a child: its print mode, folder, environment and input, the streamed reply, a failure
// with what it said, and a stop that leaves no process of its group.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, send, shareWith } from './teammateHelpers.js';

const FAKE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'fakeCliEngine.cjs');

/** A folder holding the fake under the given program name; its "mode" file steers it. */
function fakeEngine(name: string): { folder: string; program: string; record: () => any; mode: (m: string) => void } {
  const folder = tempDir('fake-engine-');
  const program = path.join(folder, name);
  fs.copyFileSync(FAKE, program);
  fs.chmodSync(program, 0o755);
  return {
    folder,
    program,
    record: () => JSON.parse(fs.readFileSync(path.join(folder, 'record.json'), 'utf8')),
    mode: (m: string) => fs.writeFileSync(path.join(folder, 'mode'), m),
  };
}

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function until(condition: () => boolean, what: string, timeoutMs = 8000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

let server: InProcessServer;
let dataDir: string;
before(async () => {
  dataDir = path.join(tempDir(), 'data');
  // Secrets in this process's environment (the in-process server's own) must never reach an engine.
  process.env.OPENAI_API_KEY = 'sk-never-passed';
  process.env.COMPOSIO_API_KEY = 'composio-secret';
  process.env.PELLURY_PASSPHRASE = 'passphrase';
  server = await startInProcess({}, {}, dataDir);
});
after(async () => {
  await server?.server.close();
});

const PAIRS = [
  ['claude', 'claudeAgent', 'Claude Code', '@anthropic-ai/claude-code', 'claude'],
  ['codex', 'codex', 'Codex', '@openai/codex', 'codex'],
  ['gemini', 'geminiAgent', 'Gemini CLI', '@google/gemini-cli', 'gemini'],
  ['grok', 'grokAgent', 'Grok CLI', '@vibe-kit/grok-cli', 'grok'],
  ['opencodeGo', 'opencodeGo', 'OpenCode', 'opencode-ai', 'opencode'],
] as const;

/** The server's owner: its first account, made by the first test. */
let owner: Client;
let ownerAddress = '';
const ownerEmail = () => ownerAddress;

test('the five engines are listed, not set up, with how to install them; only the owner points one at a program', async () => {
  owner = new Client(server.base);
  ownerAddress = uniqueEmail('owner');
  assert.equal((await owner.signUp(ownerAddress)).status, 200);
  await shareWith(server.base, owner);
  const instances = (await owner.request('GET', '/api/instances')).json.instances;
  for (const [id, driver, name, npmPackage, binary] of PAIRS) {
    const instance = instances.find((i: any) => i.instanceId === id);
    assert.ok(instance, id);
    assert.deepEqual(instance, {
      instanceId: id,
      driverKind: driver,
      displayName: name,
      snapshot: { state: 'unavailable', reason: `${name} is not set up on this server. Install it, then choose “Use” under Found on this computer in Settings → Account.` },
      models: { default: 'default', options: [{ id: 'default', label: `${name} default` }] },
      install: { command: { darwin: `npm install -g ${npmPackage}`, linux: `npm install -g ${npmPackage}` }, needsNode: true, signInCommand: binary },
      hostPlatform: process.platform,
    });
  }
  // A new teammate still starts on a model provider.
  const bot = (await owner.request('POST', '/api/bots', { body: {} })).json.bot;
  assert.ok(!PAIRS.some(([id]) => id === bot.modelSelection.instanceId));

  const other = new Client(server.base);
  await other.signUp(uniqueEmail('other'));
  const fake = fakeEngine('claude');
  const notOwner = await other.request('PATCH', '/api/instances/claude', { body: { cli: fake.program } });
  assert.deepEqual([notOwner.status, notOwner.json], [403, { error: 'Only the owner of this server can change its engines.' }]);
  const provider = await owner.request('PATCH', `/api/instances/${instances[0].instanceId}`, { body: { cli: fake.program } });
  assert.equal(provider.status, 400);

  const notExecutable = path.join(fake.folder, 'mode');
  fs.writeFileSync(notExecutable, 'reply');
  for (const cli of ['claude', 'bin/claude', notExecutable, fake.folder, `${fake.program}\n`, 'x'.repeat(5000), 7]) {
    const refused = await owner.request('PATCH', '/api/instances/claude', { body: { cli } });
    assert.equal(refused.status, 400, String(cli).slice(0, 40));
    assert.equal(typeof refused.json.error, 'string');
  }
  assert.ok(!fs.existsSync(path.join(dataDir, 'engines.json')), 'nothing is stored for a refused path');

  const pointed = await owner.request('PATCH', '/api/instances/claude', { body: { cli: fake.program } });
  assert.equal(pointed.status, 200, pointed.text);
  const claude = (await owner.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === 'claude');
  assert.deepEqual(claude.snapshot, { state: 'available', authenticated: false, version: '9.9.9 (Fake Engine)' });
  assert.equal(claude.cli, fake.program);
  assert.equal(fs.statSync(path.join(dataDir, 'engines.json')).mode & 0o777, 0o600);

  // A program that does not answer its version check is kept but not available.
  const mute = path.join(fake.folder, 'mute');
  fs.writeFileSync(mute, '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  assert.equal((await owner.request('PATCH', '/api/instances/codex', { body: { cli: mute } })).status, 200);
  const codex = (await owner.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === 'codex');
  assert.deepEqual(codex.snapshot, { state: 'unavailable', reason: `Codex at ${mute} did not answer --version.` });
});

/** A teammate of a new account (with this computer's powers, granted by the owner) on Claude Code. */
async function claudeTeammate(label: string) {
  const { client, events } = await account(server.base, label);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const patched = await client.request('PATCH', `/api/bots/${bot.id}`, { body: { modelSelection: { instanceId: 'claude', model: 'default' } } });
  assert.equal(patched.status, 200, patched.text);
  return { client, events, bot };
}

async function pointClaudeAt(program: string): Promise<void> {
  const reply = await owner.request('PATCH', '/api/instances/claude', { body: { cli: program } });
  assert.equal(reply.status, 200, reply.text);
}

test('a teammate on Claude Code answers through the program, streamed, with a minimal environment and no permission flags', async () => {
  const fake = fakeEngine('claude');
  await pointClaudeAt(fake.program);
  const { client, events, bot } = await claudeTeammate('claude-user');
  const start = events.frames.length;
  assert.equal((await send(client, bot.id, 'What is two and two?')).status, 200);

  const done = await events.waitFor(
    (f) => (f.kind === 'message' || f.kind === 'message.patch') && f.threadId === bot.threadId && f.message.text === 'Héllo from the fake engine.',
    'the whole reply',
    10000,
    start,
  );
  // The texts the reply showed, in the order they arrived.
  const texts: string[] = [];
  for (const f of events.frames.slice(start)) {
    if ((f.kind === 'message' || f.kind === 'message.patch') && f.message.id === done.message.id && texts.at(-1) !== f.message.text) texts.push(f.message.text);
  }
  assert.ok(texts.length >= 3, `growing texts: ${JSON.stringify(texts)}`);
  for (let i = 1; i < texts.length; i++) assert.ok(texts[i].startsWith(texts[i - 1]), `each text grows the last: ${JSON.stringify(texts)}`);
  assert.ok(!texts.some((t) => t.includes('\uFFFD')), 'pieces cut inside a character are decoded whole');

  const record = fake.record();
  assert.deepEqual(record.args, ['-p']);
  const folder = path.join(dataDir, 'engine-work', bot.id);
  assert.equal(record.cwd, fs.realpathSync(folder));
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700);
  const allowed = new Set(['PATH', 'HOME', 'USER', 'LOGNAME', 'SHELL', 'LANG', 'TERM']);
  assert.deepEqual(Object.keys(record.env).filter((k) => !allowed.has(k)), []);
  assert.equal(record.env.TERM, 'dumb');
  for (const secret of ['OPENAI_API_KEY', 'COMPOSIO_API_KEY', 'PELLURY_PASSPHRASE']) assert.ok(!(secret in record.env), secret);
  assert.ok(!record.args.some((a: string) => /skip-permissions|dangerously|yolo|bypass|--full-auto/i.test(a)));
  assert.ok(record.stdin.startsWith('You are '), 'the teammate’s system text comes first');
  assert.ok(record.stdin.endsWith('User: What is two and two?'), record.stdin.slice(-80));
});

test('a program that fails gives its exit status and the last line it said; a stop ends its whole group', async () => {
  const fake = fakeEngine('claude');
  await pointClaudeAt(fake.program);
  const { client, events, bot } = await claudeTeammate('claude-fail');
  fake.mode('fail');
  let start = events.frames.length;
  await send(client, bot.id, 'Hello?');
  await events.waitFor(
    (f) => f.kind === 'message' && f.threadId === bot.threadId && f.message.text === 'Claude Code stopped with exit status 3. It said: The fake engine is not signed in.',
    'the failure sentence',
    10000,
    start,
  );

  fake.mode('slow');
  start = events.frames.length;
  await send(client, bot.id, 'Take your time.');
  await events.waitFor((f) => f.kind === 'message.patch' || (f.kind === 'message' && f.message.role === 'bot' && f.message.text === 'H'), 'the first piece', 10000, start);
  await until(() => fs.existsSync(path.join(fake.folder, 'record.json')) && fake.record().mode === 'slow', 'the slow run’s record');
  const { pid, childPid } = fake.record();
  assert.ok(alive(pid) && alive(childPid));
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/interrupt`, { body: {} })).status, 200);
  await until(() => !alive(pid) && !alive(childPid), 'the program and its child to end');
});

test('only accounts with this computer’s powers may pick an engine; the choice survives a restart', async () => {
  const fake = fakeEngine('claude');
  await pointClaudeAt(fake.program);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  const bot = (await stranger.request('POST', '/api/bots', { body: {} })).json.bot;
  const refused = await stranger.request('PATCH', `/api/bots/${bot.id}`, { body: { modelSelection: { instanceId: 'claude', model: 'default' } } });
  assert.equal(refused.status, 403);

  await server.server.close();
  server = await startInProcess({}, {}, dataDir);
  const again = new Client(server.base);
  assert.equal((await again.signIn(ownerEmail())).status, 200);
  let claude: any;
  const end = Date.now() + 8000;
  do {
    claude = (await again.request('GET', '/api/instances')).json.instances.find((i: any) => i.instanceId === 'claude');
    if (claude.snapshot.state === 'available') break;
    assert.ok(claude.snapshot.reason === 'Checking Claude Code…' || claude.snapshot.state === 'available', JSON.stringify(claude.snapshot));
    await new Promise((r) => setTimeout(r, 50));
  } while (Date.now() < end);
  assert.equal(claude.snapshot.state, 'available');
  assert.equal(claude.cli, fake.program);
});
