// The Telegram channel against a fake Bot API: the token checked and never shown, the chat linked by a code
// within 15 minutes, and the linked chat's messages answered by a teammate through Telegram.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';
import { teammate } from './teammateHelpers.js';
import { FakeTelegram, TOKEN } from './fakeTelegram.js';

const clock = new ManualClock(Date.now());
let fake: FakeProvider;
let telegram: FakeTelegram;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  telegram = new FakeTelegram();
  await telegram.start();
  server = await startInProcess({ clock }, { OPENAI_API_KEY: 'sk-test-telegram', OPENAI_BASE_URL: `${fake.base}/v1` }, undefined, { telegramApiUrl: telegram.base });
});
after(async () => {
  await server?.server.close();
  await telegram?.stop();
  await fake?.stop();
});

test('connect with a checked token, link the chat with a fresh code, and talk to a teammate through Telegram', async () => {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('telegram'));
  const bot = await teammate(client, 'openai');
  assert.deepEqual((await client.request('GET', '/api/channels/telegram')).json, { connected: false });
  assert.equal((await client.request('POST', '/api/channels/telegram/link-code', { body: {} })).status, 409);

  const shapeless = await client.request('POST', '/api/channels/telegram', { body: { token: 'not a token' } });
  assert.equal(shapeless.status, 400);
  const wrong = await client.request('POST', '/api/channels/telegram', { body: { token: '987654321:AAHsomeOtherTokenThatTelegramRefuses' } });
  assert.equal(wrong.status, 400);
  assert.ok(!wrong.text.includes('AAHsomeOther'), 'the token is never repeated');

  const connected = await client.request('POST', '/api/channels/telegram', { body: { token: `  ${TOKEN}\n` } });
  assert.deepEqual(connected.json, { connected: true, botUsername: 'tarsel_test_bot', linked: false });
  assert.ok(!(await client.request('GET', '/api/channels/telegram')).text.includes(TOKEN));

  // A code runs out after 15 minutes.
  const stale = (await client.request('POST', '/api/channels/telegram/link-code', { body: {} })).json.linkCode;
  clock.advance(15 * 60_000 + 1);
  assert.equal((await client.request('GET', '/api/channels/telegram')).json.linkCode, undefined);
  telegram.say(500, `/start ${stale}`);
  await telegram.waitForSent((m) => m.chat_id === 500 && /not linked yet/.test(m.text), 'the refusal of a stale code');

  const code = (await client.request('POST', '/api/channels/telegram/link-code', { body: {} })).json.linkCode;
  assert.match(code, /^[A-Z2-9]{8}$/);
  telegram.say(600, '/start WRONGCODE');
  await telegram.waitForSent((m) => m.chat_id === 600, 'the refusal of a wrong code');
  telegram.say(700, `/start ${code}`);
  await telegram.waitForSent((m) => m.chat_id === 700 && m.text === `Linked to Tarsel. Messages here go to ${bot.name}.`, 'the link confirmation');
  assert.deepEqual((await client.request('GET', '/api/channels/telegram')).json, { connected: true, botUsername: 'tarsel_test_bot', linked: true });

  fake.push(chatReply(['Hello ', 'from Tarsel.']));
  telegram.say(700, 'Hi there');
  const answer = await telegram.waitForSent((m) => m.chat_id === 700 && m.text === 'Hello from Tarsel.', 'the teammate’s reply');
  assert.ok(answer);
  const thread = (await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages;
  assert.deepEqual(thread.slice(-2).map((m: any) => [m.role, m.text]), [['user', 'Hi there'], ['bot', 'Hello from Tarsel.']]);

  // Another chat is not the account's: nothing reaches the teammate.
  const before = thread.length;
  telegram.say(800, 'let me in');
  telegram.say(700, '/start again');
  await telegram.waitForSent((m) => m.chat_id === 700 && /already linked/.test(m.text), 'the already-linked answer');
  assert.equal((await client.request('GET', `/api/threads/${bot.threadId}/messages`)).json.messages.length, before);
  assert.equal(telegram.sent.filter((m) => m.chat_id === 800).length, 0);

  const second = new Client(server.base);
  await second.signUp(uniqueEmail('telegram-second'));
  assert.equal((await second.request('POST', '/api/channels/telegram', { body: { token: TOKEN } })).status, 409, 'one bot, one account');

  assert.deepEqual((await client.request('DELETE', '/api/channels/telegram')).json, { connected: false });
});
