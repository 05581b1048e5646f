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
after(() => server.server.close());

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
    body: new Uint8Array([0x89, 0x50, 0x4e, 0x47]),
  });
  assert.equal(image.status, 200);
  return { client, botId: bot.id };
}

test('an account is deleted only with its own address and a recent sign-in; then nothing of it remains', async () => {
  const email = uniqueEmail('Leaving');
  const { client } = await filledAccount(email);
  const other = await filledAccount(uniqueEmail('staying'));
  const me = (await client.request('GET', '/api/auth/get-session')).json.user.id;
  const attachments = path.join(server.dataDir, 'attachments', me);
  assert.ok(fs.existsSync(attachments));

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
  assert.equal(fs.existsSync(attachments), false);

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
