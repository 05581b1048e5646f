// A fake Telegram Bot API on loopback: the methods the channel uses, updates the test queues and the
// messages the bot sends.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export const TOKEN = '123456789:AAHfakeTokenForTheTestsOnly_abcdefgh';

/** The Bot API methods the channel uses, with updates the test queues and the messages the bot sends. */
export class FakeTelegram {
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

