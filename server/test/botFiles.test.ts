// Teammates' files in the data folder kept in step with the server: a change on either side is carried across
// with a change ping, a change on both sides is a conflict until the user picks one, and the choice holds.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { EventReader } from './eventReader.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';

const clock = new ManualClock(Date.UTC(2026, 0, 5, 9));
let server: InProcessServer;
before(async () => {
  server = await startInProcess({ clock }, { OPENAI_API_KEY: 'sk-test-files', OPENAI_BASE_URL: 'http://127.0.0.1:9/v1' });
});
after(async () => {
  await server?.server.close();
});

test('changes cross between the server and the files; a change on both sides waits for the user’s choice', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('files'));
  const session = (await client.request('GET', '/api/auth/get-session')).json;
  const events = await EventReader.open(server.base, client.cookie!);
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;

  assert.deepEqual((await client.request('GET', '/api/account/bot-files')).json, { active: true, conflicts: [] });
  const file = path.join(server.dataDir, 'bot-files', session.user.id, `${bot.id}.json`);
  const onDisk = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(onDisk().name, bot.name);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  // Changed in the app: the file follows at the next comparison, and the devices are told.
  await client.request('PATCH', `/api/bots/${bot.id}`, { body: { title: 'Researcher' } });
  clock.advance(30_000);
  assert.equal(onDisk().title, 'Researcher');
  await events.waitFor((f) => f.kind === 'account.change' && f.ping.scope === 'bot' && f.ping.id === bot.id, 'the change ping');

  // Changed in the file: the server takes it and sends the teammate out.
  fs.writeFileSync(file, JSON.stringify({ ...onDisk(), description: 'Reads papers.', threadId: 'ignored' }));
  clock.advance(30_000);
  const updated = await events.waitFor((f) => f.kind === 'bot' && f.bot.id === bot.id && f.bot.description === 'Reads papers.', 'the adopted change');
  assert.equal(updated.bot.threadId, bot.threadId, 'the conversation is not the file’s to change');

  // Changed on both sides: a conflict, each version readable, until the user keeps one. The devices are told
  // once, when the comparison first finds it, and not again while it stays.
  fs.writeFileSync(file, JSON.stringify({ ...onDisk(), name: 'Drive name' }));
  await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name: 'Here name' } });
  const beforeConflict = events.frames.length;
  const isPing = (f: any) => f.kind === 'account.change' && f.ping.scope === 'bot' && f.ping.id === bot.id;
  assert.deepEqual((await client.request('GET', '/api/account/bot-files')).json.conflicts, [bot.id]);
  await events.waitFor(isPing, 'the conflict’s change ping', 5000, beforeConflict);
  assert.deepEqual((await client.request('GET', '/api/account/bot-files')).json.conflicts, [bot.id]);
  clock.advance(30_000);
  await client.request('PATCH', `/api/bots/${bot.id}`, { body: { title: 'Marker' } });
  await events.waitFor((f) => f.kind === 'bot' && f.bot.title === 'Marker', 'the marker', 5000, beforeConflict);
  assert.equal(events.frames.slice(beforeConflict).filter(isPing).length, 1, 'a standing conflict is announced once');
  const driveVersion = (await client.request('GET', `/api/account/bot-files/bots/${bot.id}`)).json.bot;
  assert.deepEqual([driveVersion.id, driveVersion.name], [bot.id, 'Drive name']);
  clock.advance(30_000);
  assert.equal(onDisk().name, 'Drive name', 'a conflict is not overwritten by itself');

  assert.equal((await client.request('POST', `/api/account/bot-files/drive/${bot.id}/resolve`, { body: { keep: 'there' } })).status, 400);
  const resolved = await client.request('POST', `/api/account/bot-files/drive/${bot.id}/resolve`, { body: { keep: 'drive' } });
  assert.deepEqual(resolved.json, { status: { active: true, conflicts: [] } });
  const fleet = (await client.request('GET', '/api/bots')).json.bots;
  assert.equal(fleet.find((b: any) => b.id === bot.id).name, 'Drive name');

  fs.writeFileSync(file, JSON.stringify({ ...onDisk(), name: 'Drive again' }));
  await client.request('PATCH', `/api/bots/${bot.id}`, { body: { name: 'Here again' } });
  await client.request('POST', `/api/account/bot-files/drive/${bot.id}/resolve`, { body: { keep: 'here' } });
  assert.equal(onDisk().name, 'Here again');
  assert.deepEqual((await client.request('GET', '/api/account/bot-files')).json.conflicts, []);

  assert.equal((await client.request('GET', '/api/account/bot-files/bots/b_unknown')).status, 404);
  await client.request('DELETE', `/api/bots/${bot.id}`);
  clock.advance(30_000);
  assert.equal(fs.existsSync(file), false, 'a deleted teammate’s file goes too');
  events.drop();
});
