// Routes the companion forwards for a conversation: the transcript export and reactions.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account } from './teammateHelpers.js';

let server: InProcessServer;
before(async () => {
  server = await startInProcess({});
});
after(() => server?.server.close());

test('a transcript exports as Markdown or JSON, as an attachment named after the conversation', async () => {
  const { client, events } = await account(server.base, 'export');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const markdown = await fetch(`${server.base}/api/threads/${bot.threadId}/export?format=md`, { headers: { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base } });
  assert.equal(markdown.status, 200);
  assert.equal(markdown.headers.get('content-type'), 'text/markdown; charset=utf-8');
  assert.equal(markdown.headers.get('content-disposition'), `attachment; filename="${bot.name}.md"`);
  const text = await markdown.text();
  assert.match(text, new RegExp(`^# ${bot.name}\\n\\n## ${bot.name} · \\d{4}-\\d\\d-\\d\\dT[^\\n]+\\n\\nHey — I'm ${bot.name}\\. Nice to meet you\\.\\n`));
  assert.ok(text.includes('What do you mostly want help with?'));

  const json = await client.request('GET', `/api/threads/${bot.threadId}/export?format=json`);
  assert.equal(json.headers.get('content-disposition'), `attachment; filename="${bot.name}.json"`);
  assert.deepEqual(json.json.messages, (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages);

  assert.equal((await client.request('GET', `/api/threads/${bot.threadId}/export?format=pdf`)).status, 400);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  assert.equal((await stranger.request('GET', `/api/threads/${bot.threadId}/export?format=md`)).status, 404);
  events.drop();
});

test('a reaction toggles on the message and goes out as a patch; bad emoji, foreign threads and origins are refused', async () => {
  const { client, events } = await account(server.base, 'react');
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot;
  const [greeting] = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  const path = `/api/threads/${bot.threadId}/messages/${greeting.id}/reactions`;

  const added = await client.request('POST', path, { body: { emoji: '👍' } });
  assert.equal(added.status, 200, added.text);
  assert.deepEqual(added.json.message.reactions, [{ emoji: '👍', by: 'user' }]);
  await events.waitFor((f) => f.kind === 'message.patch' && f.message.id === greeting.id && f.message.reactions?.length === 1, 'the patch');
  await client.request('POST', path, { body: { emoji: '🎉' } });
  const removed = await client.request('POST', path, { body: { emoji: '👍' } });
  assert.deepEqual(removed.json.message.reactions, [{ emoji: '🎉', by: 'user' }]);
  assert.deepEqual((await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages[0].reactions, [{ emoji: '🎉', by: 'user' }]);

  for (const emoji of ['', 'a b', 'x'.repeat(65), 42]) assert.equal((await client.request('POST', path, { body: { emoji } })).status, 400, String(emoji));
  assert.equal((await client.request('POST', `/api/threads/${bot.threadId}/messages/m_none/reactions`, { body: { emoji: '👍' } })).status, 404);
  assert.equal((await client.request('POST', path, { body: { emoji: '👍' }, origin: 'http://evil.example' })).status, 403);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  assert.equal((await stranger.request('POST', path, { body: { emoji: '👍' } })).status, 404);
  events.drop();
});
