// The account's Telegram channel: a bot the user connects with its token (kept sealed in the database, never
// sent back or logged), linked to the user's own chat by a code sent as "/start <code>" within 15 minutes.
// Messages of the linked chat go to a teammate as the user's messages; the teammate's replies go back.
import { randomInt } from 'node:crypto';
import type { Bot } from 'grammy';

// The Telegram library is loaded with the first channel: it was half a second of every server start, and
// most servers keep none.
type Grammy = typeof import('grammy');
let grammy: Promise<Grammy> | undefined;
function loadGrammy(): Promise<Grammy> {
  grammy ??= import('grammy');
  return grammy;
}
import type { Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { BotRecord } from '../conversations/records.js';
import type { Workspace } from '../conversations/workspace.js';
import type { Db } from '../database.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { anything, declare, fields, refusal, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { SecretBox } from '../webhooks/secretBox.js';
import { escapeAttachmentTags } from '../engine/attachments.js';

export const LINK_CODE_MS = 15 * 60_000;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const TOKEN_SHAPE = /^[0-9]{1,20}:[A-Za-z0-9_-]{20,200}$/;
const MAX_TELEGRAM_TEXT = 4096;

interface ChannelRow {
  user_id: string;
  token_sealed: string;
  bot_username: string;
  chat_id: string | null;
  bot_id: string | null;
}

interface Running {
  bot: Bot;
  username: string;
  linkCode?: { code: string; expiresAt: number };
}

/** A reply as Telegram takes it: at most 4096 characters a message. */
function pieces(text: string): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; at += MAX_TELEGRAM_TEXT) out.push(text.slice(at, at + MAX_TELEGRAM_TEXT));
  return out.length > 0 ? out : [''];
}

export class TelegramChannels {
  private readonly running = new Map<string, Running>();
  private readonly s;

  constructor(
    private readonly db: Db,
    private readonly box: SecretBox,
    private readonly store: ConversationStore,
    private readonly workspace: Workspace,
    private readonly engine: TeammateEngine,
    private readonly clock: Clock,
    private readonly apiRoot: string | undefined,
  ) {
    this.s = {
      row: db.prepare<[string], ChannelRow>('SELECT * FROM telegram_channels WHERE user_id = ?'),
      all: db.prepare<[], ChannelRow>('SELECT * FROM telegram_channels'),
      save: db.prepare(
        `INSERT INTO telegram_channels (user_id, token_sealed, bot_username, chat_id, bot_id) VALUES (?, ?, ?, NULL, NULL)
          ON CONFLICT (user_id) DO UPDATE SET token_sealed = excluded.token_sealed, bot_username = excluded.bot_username, chat_id = NULL, bot_id = NULL`,
      ),
      link: db.prepare('UPDATE telegram_channels SET chat_id = ? WHERE user_id = ?'),
      choose: db.prepare('UPDATE telegram_channels SET bot_id = ? WHERE user_id = ?'),
      remove: db.prepare('DELETE FROM telegram_channels WHERE user_id = ?'),
    };
  }

  private async newBot(token: string): Promise<Bot> {
    const { Bot } = await loadGrammy();
    return new Bot(token, this.apiRoot === undefined ? {} : { client: { apiRoot: this.apiRoot } });
  }

  status(userId: string) {
    const row = this.s.row.get(userId);
    if (row === undefined) return { connected: false };
    const link = this.running.get(userId)?.linkCode;
    const fresh = link !== undefined && this.clock.now() < link.expiresAt;
    return { connected: true, botUsername: row.bot_username, linked: row.chat_id !== null, ...(fresh && row.chat_id === null ? { linkCode: link.code } : {}) };
  }

  /** Checks the token with Telegram, keeps it sealed and starts listening; a refused token changes nothing. */
  async connect(userId: string, token: string): Promise<void> {
    const bot = await this.newBot(token);
    const { GrammyError } = await loadGrammy();
    try {
      await bot.init();
    } catch (error) {
      if (error instanceof GrammyError && (error.error_code === 401 || error.error_code === 404)) {
        throw ApiError.sentence(400, 'Telegram did not accept that bot token. Copy it again from BotFather.');
      }
      throw ApiError.sentence(502, 'Telegram could not be reached. Try again in a moment.');
    }
    // One bot answers one account: two accounts polling one bot would take each other's messages.
    if (this.s.all.all().some((row) => row.user_id !== userId && row.bot_username === bot.botInfo.username)) {
      throw ApiError.sentence(409, 'That bot is already connected to another account on this server.');
    }
    await this.stop(userId);
    this.s.save.run(userId, this.box.seal(token), bot.botInfo.username);
    this.listen(userId, bot);
  }

  async disconnect(userId: string): Promise<void> {
    await this.stop(userId);
    this.s.remove.run(userId);
  }

  newLinkCode(userId: string): void {
    const running = this.running.get(userId);
    if (running === undefined) throw ApiError.sentence(409, 'Connect a Telegram bot first.');
    let code = '';
    for (let i = 0; i < 8; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
    running.linkCode = { code, expiresAt: this.clock.now() + LINK_CODE_MS };
  }

  /** Starts every stored channel (the server just started). */
  startAll(): void {
    for (const row of this.s.all.all()) {
      void Promise.resolve()
        .then(() => this.newBot(this.box.open(row.token_sealed)))
        .then((bot) => {
          bot.botInfo = { id: 0, is_bot: true, first_name: row.bot_username, username: row.bot_username } as Bot['botInfo'];
          this.listen(row.user_id, bot);
        })
        .catch(() => console.error('[server] a Telegram channel could not be started'));
    }
  }

  async stopAll(): Promise<void> {
    await Promise.all([...this.running.keys()].map((userId) => this.stop(userId)));
  }

  /** Stops the account's channel (the account is being deleted; its row goes with it). */
  forget(userId: string): void {
    void this.stop(userId);
  }

  private async stop(userId: string): Promise<void> {
    const running = this.running.get(userId);
    if (running === undefined) return;
    this.running.delete(userId);
    await running.bot.stop().catch(() => undefined);
  }

  /** The teammate the chat talks to: the one chosen with /use, else the account's first. */
  private teammate(userId: string): BotRecord | undefined {
    const row = this.s.row.get(userId);
    const bots = this.store.bots(userId);
    return bots.find((b) => b.id === row?.bot_id) ?? bots.find((b) => b.hidden !== true) ?? bots[0];
  }

  private listen(userId: string, bot: Bot): void {
    const running: Running = { bot, username: bot.botInfo.username };
    this.running.set(userId, running);
    bot.on('message:text', async (ctx) => {
      const row = this.s.row.get(userId);
      if (row === undefined) return;
      const chatId = String(ctx.chat.id);
      const text = ctx.message.text;
      const start = /^\/start(?:@\S+)?\s+(\S+)\s*$/.exec(text);
      if (row.chat_id === null) {
        const link = running.linkCode;
        if (start !== null && link !== undefined && this.clock.now() < link.expiresAt && start[1].toUpperCase() === link.code) {
          this.s.link.run(chatId, userId);
          running.linkCode = undefined;
          const mate = this.teammate(userId);
          await ctx.reply(`Linked to Tarsel.${mate ? ` Messages here go to ${mate.name}.` : ''}`);
        } else {
          await ctx.reply('This bot is not linked yet. Get a link code in Tarsel’s settings and send /start followed by it.');
        }
        return;
      }
      // Only the linked chat reaches the account; others learn nothing about it.
      if (chatId !== row.chat_id) return;
      if (start !== null || text.trim() === '/start') {
        await ctx.reply('This chat is already linked to Tarsel.');
        return;
      }
      const use = /^\/use\s+(.+)$/.exec(text.trim());
      if (use !== null) {
        const wanted = use[1].trim().toLowerCase();
        const chosen = this.store.bots(userId).find((b) => b.name.toLowerCase() === wanted);
        if (chosen === undefined) await ctx.reply(`No teammate is called ${use[1].trim()}.`);
        else {
          this.s.choose.run(chosen.id, userId);
          await ctx.reply(`Messages here now go to ${chosen.name}.`);
        }
        return;
      }
      const mate = this.teammate(userId);
      if (mate === undefined) {
        await ctx.reply('You have no teammates yet. Add one in Tarsel first.');
        return;
      }
      this.workspace.post(userId, mate.threadId, { role: 'user', kind: 'text', text: escapeAttachmentTags(text) });
      const send = (reply: string) => {
        void (async () => {
          for (const piece of pieces(reply)) await bot.api.sendMessage(Number(chatId), piece);
        })().catch(() => console.error('[server] a reply could not be sent to Telegram'));
      };
      this.engine.start(userId, mate, mate.threadId, undefined, {
        intent: text,
        ended: (outcome, detail) => {
          if (outcome === 'completed' && detail.text) send(detail.text);
          else if (outcome === 'failed') send(detail.error ?? `${mate.name} could not answer.`);
          else if (outcome === 'dropped') send(`${mate.name} could not take this message.`);
        },
      });
    });
    bot.catch(() => console.error('[server] a Telegram message could not be handled'));
    bot.start({ drop_pending_updates: false }).catch(async (error: unknown) => {
      const { GrammyError } = await loadGrammy();
      const code = error instanceof GrammyError ? ` (${error.error_code})` : '';
      console.error(`[server] a Telegram channel stopped listening${code}`);
      if (this.running.get(userId) === running) this.running.delete(userId);
    });
  }
}

const NOT_A_TOKEN = 'That does not look like a bot token from BotFather.';
const Connection = declare('telegramChannel.Connection', z.object({
  token: anything()
    .transform((token) => (typeof token === 'string' ? token.trim() : ''))
    .refine((token) => TOKEN_SHAPE.test(token), refusal(NOT_A_TOKEN)),
}));

export function registerTelegramRoutes(router: Router<Session>, channels: TelegramChannels): void {
  router.authed('GET', '/api/channels/telegram', (ctx) => ({ body: channels.status(ctx.session.userId) }));

  router.authed('POST', '/api/channels/telegram', async (ctx) => {
    const body = await ctx.body();
    const { token } = fields(Connection, body);
    await channels.connect(ctx.session.userId, token);
    return { body: channels.status(ctx.session.userId) };
  });

  router.authed('POST', '/api/channels/telegram/link-code', async (ctx) => {
    await ctx.body();
    channels.newLinkCode(ctx.session.userId);
    return { body: channels.status(ctx.session.userId) };
  });

  router.authed('DELETE', '/api/channels/telegram', async (ctx) => {
    await channels.disconnect(ctx.session.userId);
    return { body: channels.status(ctx.session.userId) };
  });
}
