// MCP tool servers: set up by the owner with their variables kept back, tried out, and offered in a turn,
// where each tool call waits for the user's permission (or a standing rule) and its result reaches the model.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { EventReader } from './eventReader.js';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { ManualClock } from './manualClock.js';
import { log } from '../src/log.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { send, teammate } from './teammateHelpers.js';

const FIXTURE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'mcpServer.mjs');
const SECRET = 'greeting-value-7c1e';

let fake: FakeProvider;
let server: InProcessServer;
/** The server's first account, so its owner. */
let owner: Client;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startInProcess({}, { OPENAI_API_KEY: 'sk-test-mcp-41aa', OPENAI_BASE_URL: `${fake.base}/v1` });
  owner = new Client(server.base);
  await owner.signUp(uniqueEmail('mcp-owner'));
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

test('the owner sets up and tries a tool server; others may not; variable values never come back', async () => {
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('mcp-other'));

  const entry = { name: 'calc', command: process.execPath, args: [FIXTURE], env: { GREETING: SECRET }, enabled: true };
  assert.equal((await other.request('POST', '/api/mcp-servers', { body: entry })).status, 403);
  assert.equal((await other.request('POST', '/api/mcp-servers/test', { body: entry })).status, 403);
  for (const bad of [
    { ...entry, name: '-calc' },
    { ...entry, name: 'x'.repeat(65) },
    { ...entry, command: 'bin/node' },
    { ...entry, command: '' },
    { ...entry, args: 'x' },
    { ...entry, args: Array(65).fill('a') },
    { ...entry, env: { '1BAD': 'x' } },
    { ...entry, env: { GOOD: 5 } },
    { ...entry, bots: ['no spaces allowed'] },
  ]) {
    assert.equal((await owner.request('POST', '/api/mcp-servers', { body: bad })).status, 400, JSON.stringify(bad).slice(0, 80));
  }

  const saved = await owner.request('POST', '/api/mcp-servers', { body: entry });
  assert.equal(saved.status, 200, saved.text);
  const [listed] = saved.json.servers;
  assert.deepEqual({ ...listed, id: undefined }, { id: undefined, name: 'calc', command: process.execPath, args: [FIXTURE], env: { GREETING: true }, enabled: true });
  assert.ok(!saved.text.includes(SECRET));
  const hidden = await other.request('GET', '/api/mcp-servers');
  assert.deepEqual([hidden.status, hidden.json.error], [404, 'MCP servers are managed by whoever runs this Tarsel server.']);
  const file = path.join(server.dataDir, 'mcp-servers.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal((await owner.request('POST', '/api/mcp-servers', { body: { ...entry, enabled: false } })).status, 409, 'names are unique');

  const tried = await owner.request('POST', '/api/mcp-servers/test', { body: { command: process.execPath, args: [FIXTURE], env: {} } });
  assert.deepEqual(tried.json, {
    ok: true,
    tools: [
      { name: 'add', description: 'Adds two numbers.' },
      { name: 'environment', description: 'Names the variables this program was started with.' },
      { name: 'pid', description: 'Tells which process answers.' },
      { name: 'huge', description: 'Answers with 11 MiB of text.' },
    ],
  });
  const missing = await owner.request('POST', '/api/mcp-servers/test', { body: { command: '/nonexistent/tool-server', args: [], env: {} } });
  assert.deepEqual([missing.status, missing.json.ok, typeof missing.json.error], [200, false, 'string']);
  const notMcp = await owner.request('POST', '/api/mcp-servers/test', { body: { command: 'true', args: [], env: {} } });
  assert.deepEqual([notMcp.json.ok, notMcp.json.error], [false, 'The tool server stopped before it answered.']);
  // What a failed start wrote to its error output is shown (its last lines, without its own variables' values).
  const complaining = [
    "for (let i = 1; i <= 20; i++) console.error('starting, step ' + i);",
    "console.error('\u001b[31mError:\u001b[0m no key in TOOL_KEY=' + process.env.TOOL_KEY);",
    'process.exit(3);',
  ].join(' ');
  const failed = await owner.request('POST', '/api/mcp-servers/test', { body: { command: process.execPath, args: ['-e', complaining], env: { TOOL_KEY: 'tool-key-5b1d' } } });
  assert.deepEqual(failed.json, {
    ok: false,
    error: [
      'The tool server stopped before it answered. The last lines of its error output:',
      ...Array.from({ length: 11 }, (_, i) => `starting, step ${i + 10}`),
      'Error: no key in TOOL_KEY=[redacted]',
    ].join('\n'),
  });
  // A list of tools larger than a message may be is named as such, not as a server that stopped.
  const hugeList = await owner.request('POST', '/api/mcp-servers/test', { body: { command: process.execPath, args: [FIXTURE], env: { HUGE_LIST: '1' } } });
  assert.deepEqual(hugeList.json, { ok: false, error: 'The tool server’s list of tools is larger than 10 MB, so Tarsel did not read it.' });

  const renamed = await owner.request('POST', '/api/mcp-servers', { body: { ...entry, id: listed.id, name: 'calc2', env: {} } });
  assert.deepEqual(renamed.json.servers.map((s: any) => [s.id, s.name, s.env]), [[listed.id, 'calc2', undefined]]);
  assert.equal((await owner.request('DELETE', '/api/mcp-servers/nope')).status, 404);
  assert.deepEqual((await owner.request('DELETE', `/api/mcp-servers/${listed.id}`)).json, { servers: [] });
});

test('a teammate calls a tool after the user allows it; a standing rule lets the next call through; results reach the model', async () => {
  const bot = await teammate(owner, 'openai');
  const events = await EventReader.open(server.base, owner.cookie!);
  const saved = await owner.request('POST', '/api/mcp-servers', {
    body: { name: 'calc', command: process.execPath, args: [FIXTURE], env: { GREETING: SECRET }, enabled: true, bots: [bot.id] },
  });
  assert.equal(saved.status, 200, saved.text);

  fake.push(chatReply([], { id: 'call_1', name: 'mcp__calc__add', input: { a: 2, b: 3 } }), chatReply(['The sum is 5.']));
  const calls = fake.calls.length;
  await send(owner, bot.id, 'Add 2 and 3 with your tool.');
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.tool === 'mcp__calc__add', 'the approval card', 20_000);
  assert.equal(card.message.card.allowKey, 'mcp:calc:add');
  assert.equal(card.message.card.subtitle, '{"a":2,"b":3}');
  // The transcript's line for the card names the tool and its server.
  assert.equal(card.message.text, `${bot.name} needs your permission to use add from the tool server calc.`);
  const offered = fake.calls[calls].body.tools.map((t: any) => t.function.name);
  assert.ok(offered.includes('mcp__calc__add') && offered.includes('mcp__calc__environment'), offered.join());
  await owner.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 20_000);
  const followUp = fake.calls[calls + 1].body;
  assert.equal(followUp.messages.at(-1).role, 'tool');
  assert.equal(followUp.messages.at(-1).content, 'sum=5');

  // "Always allow" for the environment tool: the call runs without a card and the audit says why.
  await owner.request('POST', `/api/bots/${bot.id}/always-allow`, { body: { allowKey: 'mcp:calc:environment' } });
  fake.push(chatReply([], { id: 'call_2', name: 'mcp__calc__environment', input: {} }), chatReply(['Done.']));
  const before = fake.calls.length;
  await send(owner, bot.id, 'Which variables do you see?');
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the second turn', 20_000, events.frames.length);
  const seen = fake.calls[before + 1].body.messages.at(-1).content as string;
  assert.match(seen, new RegExp(`greeting=${SECRET}`));
  assert.doesNotMatch(seen, /OPENAI_API_KEY|ANTHROPIC|ZUV_/);
  const audit = (await owner.request('GET', `/api/bots/${bot.id}/audit`)).json.entries;
  assert.deepEqual(
    audit.slice(0, 2).map((e: any) => [e.action, e.decision, e.rule]),
    [
      ['mcp__calc__environment', 'auto', 'mcp:calc:environment'],
      ['mcp__calc__add', 'approved', undefined],
    ],
  );
  events.drop();
});


/** A tool server that starts and then never answers (it notes its start like the fixture does). */
const SILENT = "require('node:fs').appendFileSync(process.env.START_LOG, 'start ' + process.pid + '\\n'); process.stdin.resume();";

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function until(condition: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 2000 && !condition(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(condition(), what);
}

test('a teammate’s tool servers run from turn to turn: a silent one holds no turn, a crashed one starts again, changed settings or idling stop them, and a too-large answer costs only that call', { timeout: 180_000 }, async (t) => {
  const warnings = t.mock.method(log, 'warn');
  const clock = new ManualClock(Date.now());
  // The silent server's start is given up only long after the test ends (the server's stop ends it first).
  const timing = { idleMs: 60_000, firstStartWaitMs: 5000, startTimeoutMs: 600_000, retryAfterMs: 60_000 };
  const local = await startInProcess({ clock, toolServerTiming: timing }, { OPENAI_API_KEY: 'sk-test-mcp-pool-9c2d', OPENAI_BASE_URL: `${fake.base}/v1` });
  let silentPid = 0;
  try {
    const me = new Client(local.base);
    await me.signUp(uniqueEmail('mcp-pool'));
    const bot = await teammate(me, 'openai');
    const events = await EventReader.open(local.base, me.cookie!);
    for (const tool of ['pid', 'huge']) await me.request('POST', `/api/bots/${bot.id}/always-allow`, { body: { allowKey: `mcp:calc:${tool}` } });
    const folder = tempDir('tarsel-mcp-pool-');
    const calcLog = path.join(folder, 'calc.log');
    const silentLog = path.join(folder, 'silent.log');
    const noted = (file: string, what = 'start') =>
      (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '').split('\n').filter((l) => l.startsWith(`${what} `)).map((l) => Number(l.split(' ')[1]));
    const calc = { name: 'calc', command: process.execPath, args: [FIXTURE], env: { START_LOG: calcLog }, enabled: true, bots: [bot.id] };
    // A trial start tells the server the calc tools, so a turn does not wait for calc to know them.
    assert.equal((await me.request('POST', '/api/mcp-servers/test', { body: calc })).json.ok, true);
    const calcId = (await me.request('POST', '/api/mcp-servers', { body: calc })).json.servers[0].id;
    await me.request('POST', '/api/mcp-servers', { body: { name: 'silent', command: process.execPath, args: ['-e', SILENT], env: { START_LOG: silentLog }, enabled: true, bots: [bot.id] } });
    const trialStarts = noted(calcLog).length;

    let callCount = 0;
    const turn = async (tools: string[], meanwhile?: () => Promise<void>) => {
      for (const tool of tools) fake.push(chatReply([], { id: `pool_${callCount++}`, name: `mcp__calc__${tool}`, input: {} }));
      fake.push(chatReply(['Done.']));
      const first = fake.calls.length;
      const from = events.frames.length;
      await send(me, bot.id, 'Use your tools.');
      await meanwhile?.();
      await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 20_000, from);
      return {
        offered: (fake.calls[first].body.tools ?? []).map((tool: any) => tool.function.name as string),
        results: fake.calls.slice(first + 1).map((call) => call.body.messages.at(-1).content as string),
      };
    };

    // The first turn waits for the server it has never seen answer, once and only until its short wait ends.
    const first = await turn(['pid'], async () => {
      await until(() => noted(silentLog).length === 1, 'the silent server was started');
      clock.advance(timing.firstStartWaitMs);
    });
    assert.ok(first.offered.includes('mcp__calc__pid') && !first.offered.some((name: string) => name.startsWith('mcp__silent__')), first.offered.join());
    const pid = Number(/^pid=(\d+)$/.exec(first.results[0])?.[1]);
    assert.ok(pid > 0, first.results[0]);
    silentPid = noted(silentLog)[0];

    // Later turns wait for nothing; the too-large answer is named, and the same process answers after it.
    const second = await turn(['huge', 'pid']);
    assert.deepEqual(second.results, ['The tool’s answer is larger than 10 MB, so Tarsel did not read it.', `pid=${pid}`]);
    assert.deepEqual([noted(calcLog).length - trialStarts, noted(silentLog).length], [1, 1], 'each server was started once for both turns');
    assert.ok(!warnings.mock.calls.some((c) => String(c.arguments[0]).includes('silent did not start')), 'the turns did not wait for the silent start to end');

    // A crashed server is started again by the next call of its tools.
    process.kill(pid, 'SIGKILL');
    await until(() => warnings.mock.calls.some((c) => String(c.arguments[0]).startsWith('[server] tool server calc stopped')), 'the crash was noticed');
    const third = await turn(['pid']);
    const restarted = Number(/^pid=(\d+)$/.exec(third.results[0])?.[1]);
    assert.ok(restarted > 0 && restarted !== pid, third.results[0]);

    // Changed settings stop the running process; the next turn starts the new one.
    await me.request('POST', '/api/mcp-servers', { body: { ...calc, id: calcId, env: { START_LOG: calcLog, EXTRA: 'changed' } } });
    await until(() => !alive(restarted), 'the process of the old settings stopped');
    const fourth = await turn(['pid']);
    const changed = Number(/^pid=(\d+)$/.exec(fourth.results[0])?.[1]);
    assert.ok(changed > 0 && changed !== restarted, fourth.results[0]);
    assert.equal(noted(calcLog).length - trialStarts, 3);

    // Idle long enough, it stops.
    clock.advance(timing.idleMs - 1);
    assert.ok(alive(changed), 'still running just before the idle time ends');
    clock.advance(1);
    await until(() => !alive(changed), 'the idle process stopped');
    events.drop();
  } finally {
    await local.server.close();
  }
  // Stopping the server stops the silent one too, though it never finished starting.
  await until(() => silentPid > 0 && !alive(silentPid), 'the silent server stopped with the server');
});
