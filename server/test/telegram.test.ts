// The Telegram channel against a fake Bot API: the token checked and never shown, the chat linked by a code
// within 15 minutes, and the linked chat's messages answered by a teammate through Telegram.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';
import { teammate } from './teammateHelpers.js';

const TOKEN = '123456789:AAHfakeTokenForTheTestsOnly_abcdefgh';

/** The Bot API methods the channel uses, with updates the test queues and the messages the bot sends. */
class FakeTelegram {
  readonly sent: { chat_id: number; text: string }[] = [];
  private updates: unknown[] = [];
  private nextId = 1;
  private waiting: (() => void)[] = [];
  private server = http.createServer((req, res) => {
    let text = '';
    req.on('data', (c) => (text += c));
    req.on('end', () => void this.answer(req.url ?? '', text ? JSON.parse(text) : {}, res));
  });
  base = '';

  async start(): Promise<void> {
    await new Promise<void>((r) => this.server.listen(0, '127.0.0.1', r));
    this.base = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((r) => this.server.close(() => r()));
  }

  say(chatId: number, text: string): void {
    this.updates.push({
      update_id: this.nextId++,
      message: { message_id: this.nextId, date: 1, chat: { id: chatId, type: 'private' }, from: { id: chatId, is_bot: false, first_name: 'U' }, text },
    });
    for (const wake of this.waiting.splice(0)) wake();
  }

  async waitForSent(match: (m: { chat_id: number; text: string }) => boolean, what: string): Promise<{ chat_id: number; text: string }> {
    for (let i = 0; i < 200; i++) {
      const found = this.sent.find(match);
      if (found) return found;
      await new Promise((r) => setTimeout(r, 25));
    }
    throw new Error(`Telegram never got ${what}; sent ${JSON.stringify(this.sent)}`);
  }

  private async answer(url: string, body: any, res: http.ServerResponse): Promise<void> {
    const match = /^\/bot([^/]+)\/(\w+)$/.exec(url);
    const reply = (status: number, value: unknown) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (match === null || match[1] !== TOKEN) return reply(401, { ok: false, error_code: 401, description: 'Unauthorized' });
    switch (match[2]) {
      case 'getMe':
        return reply(200, { ok: true, result: { id: 42, is_bot: true, first_name: 'Test', username: 'tarsel_test_bot' } });
      case 'deleteWebhook':
        return reply(200, { ok: true, result: true });
      case 'getUpdates': {
        const offset = body.offset ?? 0;
        this.updates = this.updates.filter((u: any) => u.update_id >= offset);
        if (this.updates.length === 0 && (body.timeout ?? 0) > 0) {
          await new Promise<void>((r) => {
            this.waiting.push(r);
            setTimeout(r, 500);
          });
        }
        return reply(200, { ok: true, result: this.updates.filter((u: any) => u.update_id >= offset) });
      }
      case 'sendMessage':
        this.sent.push({ chat_id: body.chat_id, text: body.text });
        return reply(200, { ok: true, result: { message_id: 1, date: 1, chat: { id: body.chat_id, type: 'private' }, text: body.text } });
      default:
        return reply(404, { ok: false, error_code: 404, description: 'Not Found' });
    }
  }
}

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
