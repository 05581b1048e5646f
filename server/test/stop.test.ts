// Stopping a turn whose command does not end at once: the stop answers 503 with a receipt while the command's
// process group is still winding down, and the receipt confirms the cleanup once it has ended.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, send, teammate } from './teammateHelpers.js';

let fake: FakeProvider;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startInProcess({ engineTiming: { stopWaitMs: 300, killGraceMs: 1500 } }, { OPENAI_API_KEY: 'sk-test-stop', OPENAI_BASE_URL: `${fake.base}/v1` });
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

test('a command that ignores the polite stop leaves the cleanup pending until its group is killed; the receipt tracks it', async () => {
  const { client, events } = await account(server.base, 'stop');
  const bot = await teammate(client, 'openai');
  const other = await teammate(client, 'openai');
  // The shell and its sleep ignore SIGTERM, so only the later SIGKILL of the group ends them.
  fake.push(chatReply([], { id: 'c1', name: 'run_command', input: { command: "trap '' TERM; sleep 20; echo never" } }));
  await send(client, bot.id, 'Wait a while');
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the card');
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
  await new Promise((r) => setTimeout(r, 200));

  const stopped = await client.request('POST', `/api/bots/${bot.id}/interrupt`, { body: {} });
  assert.equal(stopped.status, 503, stopped.text);
  assert.equal(stopped.json.code, 'STOP_CLEANUP_PENDING');
  assert.match(stopped.json.cleanupReceipt, /^[a-f0-9]{64}$/);
  assert.equal(typeof stopped.json.error, 'string');
  const receipt = stopped.json.cleanupReceipt;
  const retry = (botId = bot.id, value: unknown = receipt) => client.request('POST', `/api/bots/${botId}/stop-cleanup`, { body: { receipt: value } });

  const pending = await retry();
  assert.deepEqual([pending.status, pending.json.code, pending.json.cleanupReceipt], [503, 'STOP_CLEANUP_PENDING', receipt]);
  assert.equal((await retry(other.id)).status, 404, 'a receipt belongs to its teammate');
  assert.equal((await retry(bot.id, 'ABC')).status, 400);

  await new Promise((r) => setTimeout(r, 1600));
  assert.deepEqual((await retry()).json, { ok: true });
  assert.equal((await retry()).status, 404, 'a confirmed cleanup is no longer current');
  await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.busy === false, 'the teammate idle again');
  const activity = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages.find((m: any) => m.kind === 'activity');
  assert.equal(activity, undefined, 'a stopped command reports no result');
  events.drop();
});
