// Deleting an account: confirmed by e-mail, only soon after a sign-in, everything of the account gone at once,
// its streams ended and its cookie refused; other accounts keep everything.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { EventReader } from './eventReader.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';

const clock = new ManualClock(Date.now());
let server: InProcessServer;
before(async () => {
  server = await startInProcess({ clock });
});
after(() => server?.server.close());

async function filledAccount(email: string): Promise<{ client: Client; botId: string }> {
  const client = new Client(server.base);
  assert.equal((await client.signUp(email)).status, 200);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  await client.request('PUT', `/api/bots/${bot.id}/memory`, { body: { text: 'Remember me.' } });
  await client.request('PUT', `/api/bots/${bot.id}/memory/topics/notes.md`, { body: { text: 'A note.' } });
  await client.request('POST', '/api/routines', {
    body: { name: 'R', prompt: 'P', botId: bot.id, runOn: 'agent', enabled: true, schedule: { type: 'daily', time: '08:00' } },
  });
  await client.request('POST', '/api/webhooks', { body: { name: 'W', prompt: 'P', botId: bot.id, runOn: 'agent', enabled: true, verificationPending: false } });
  await client.request('POST', '/api/feedback', { body: { kind: 'request', title: 'Please do', body: 'x', page: 'macos/settings' } });
  const image = await fetch(`${server.base}/api/attachments`, {
    method: 'POST',
    headers: { 'Content-Type': 'image/png', Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base },
    body: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  });
  assert.equal(image.status, 200);
  const envelope = { v: 2, keyEpoch: 1, accountScope: 'a', threadId: 'AAAAAAAAAAAAAAAAAAAAAA', eventId: 'AAAAAAAAAAAAAAAAAAAAAQ', nonce: 'n', ciphertext: 'c', tag: 't', ciphertextHash: 'h' };
  assert.equal((await client.request('POST', '/api/workspace/drive-visible/assistant-objects', { body: envelope })).status, 200);
  assert.equal((await client.request('GET', '/api/account/bot-files')).status, 200);
  return { client, botId: bot.id };
}

test('an account is deleted only with its own address and a recent sign-in; then nothing of it remains', async () => {
  const email = uniqueEmail('Leaving');
  const { client } = await filledAccount(email);
  const other = await filledAccount(uniqueEmail('staying'));
  const me = (await client.request('GET', '/api/auth/get-session')).json.user.id;
  const folders = ['attachments', 'assistant', 'bot-files'].map((name) => path.join(server.dataDir, name, me));
  for (const folder of folders) assert.ok(fs.existsSync(folder), folder);

  const wrong = await client.request('POST', '/api/me/delete-account', { body: { confirmEmail: 'someone@else.test' } });
  assert.equal(wrong.status, 400);
  assert.equal(typeof wrong.json.error, 'string');
  assert.equal((await client.request('POST', '/api/me/delete-account', { body: { confirmEmail: email }, origin: 'http://evil.example' })).status, 403);

  clock.advance(10 * 60 * 1000 + 1);
  const stale = await client.request('POST', '/api/me/delete-account', { body: { confirmEmail: email } });
  assert.equal(stale.status, 403);
  assert.equal(stale.json.code, 'SESSION_NOT_FRESH');
  assert.equal(typeof stale.json.error, 'string');
  assert.equal((await client.request('GET', '/api/bots')).json.bots.length, 1, 'nothing was changed');

  assert.equal((await client.signIn(email)).status, 200);
  const second = new Client(server.base);
  await second.signIn(email);
  const stream = await EventReader.open(server.base, second.cookie!);
  const deleted = await client.request('POST', '/api/me/delete-account', { body: { confirmEmail: `  ${email.toUpperCase()} ` } });
  assert.equal(deleted.status, 200, deleted.text);
  assert.deepEqual(deleted.json, { ok: true });

  const deadline = Date.now() + 2000;
  while (!stream.isEnded && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
  assert.equal(stream.isEnded, true, 'the account’s open streams end');
  for (const c of [client, second]) assert.equal((await c.request('GET', '/api/bots')).status, 401);
  for (const folder of folders) assert.equal(fs.existsSync(folder), false, folder);

  // The address is free again and a new account under it starts empty.
  const again = new Client(server.base);
  assert.equal((await again.signUp(email)).status, 200);
  assert.deepEqual((await again.request('GET', '/api/bots')).json, { bots: [], groups: [] });
  assert.deepEqual((await again.request('GET', '/api/routines')).json, { routines: [], runs: [] });
  assert.deepEqual((await again.request('GET', '/api/webhooks')).json.webhooks, []);
  assert.deepEqual((await again.request('GET', '/api/feedback/mine')).json.items, []);
  const requests = (await again.request('GET', '/api/feedback/requests?sort=new')).json.requests;
  assert.equal(requests.length, 1, 'only the other account’s request is left');

  // The other account keeps everything.
  assert.equal((await other.client.request('GET', '/api/bots')).json.bots.length, 1);
  assert.equal((await other.client.request('GET', `/api/bots/${other.botId}/memory`)).json.text, 'Remember me.');
  assert.equal((await other.client.request('GET', '/api/routines')).json.routines.length, 1);
  stream.drop();
});

test('the bot index: records written as the devices write them, a deleted mark instead of forgetting, a ping per change', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('index'));
  const installId = '3f2b8c1e-1111-4a2b-9c3d-0123456789ab';
  assert.equal((await client.request('POST', '/api/devices/register', { body: {}, headers: { 'X-Tarsel-Install-Id': installId } })).status, 200);
  const events = await EventReader.open(server.base, client.cookie!);
  const record = {
    schemaVersion: '0.1',
    type: 'bot-index-record',
    botId: 'b_ada.v1:x',
    name: 'Ada',
    model: { provider: 'openai', id: 'default' },
    needsComputer: false,
    updatedAt: '2026-03-04T10:00:00.000Z',
    deleted: false,
  };
  const put = (body: unknown, id = record.botId) => client.request('PUT', `/api/account/bots/${encodeURIComponent(id)}`, { body });
  assert.equal((await put({ ...record, extra: 'dropped' })).status, 200);
  const ping = await events.waitFor((f) => f.kind === 'account.change', 'the ping');
  assert.deepEqual({ ...ping.ping, at: undefined }, { schemaVersion: '0.1', type: 'change-ping', scope: 'bot-index', fromDeviceId: installId, at: undefined });
  assert.deepEqual((await client.request('GET', '/api/account/bots')).json, { bots: [record] });

  const refused: [unknown, string?][] = [
    [{ ...record, type: 'other' }],
    [{ ...record, name: '' }],
    [{ ...record, model: { provider: 'openai' } }],
    [{ ...record, avatar: '' }],
    [{ ...record, deleted: 'no' }],
    [{ ...record, needsComputer: 1 }],
    [record, 'b_other'],
  ];
  for (const [body, id] of refused) assert.equal((await put(body, id)).status, 400, JSON.stringify(body).slice(0, 80));
  assert.equal((await put(record, 'bad id')).status, 404, 'ids outside the index form are refused before anything is read');

  const from = events.frames.length;
  assert.equal((await client.request('DELETE', `/api/account/bots/${encodeURIComponent(record.botId)}?updatedAt=2026-03-05T09%3A00%3A00.000Z`)).status, 200);
  await events.waitFor((f) => f.kind === 'account.change', 'the deletion ping', 5000, from);
  assert.deepEqual((await client.request('GET', '/api/account/bots')).json.bots, [{ ...record, deleted: true, updatedAt: '2026-03-05T09:00:00.000Z' }]);
  assert.equal((await client.request('DELETE', '/api/account/bots/b_never')).status, 404);

  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('index-stranger'));
  assert.deepEqual((await stranger.request('GET', '/api/account/bots')).json, { bots: [] });
  assert.equal((await stranger.request('DELETE', `/api/account/bots/${encodeURIComponent(record.botId)}`)).status, 404);
  assert.equal((await client.request('PUT', `/api/account/bots/${encodeURIComponent(record.botId)}`, { body: record, origin: 'http://evil.example' })).status, 403);
  events.drop();
});
