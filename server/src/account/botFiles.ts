// Each teammate's settings as a file in the data folder ("bot-files/<account>/<teammate>.json"), the copy that
// other installs sharing the folder (or the user, by hand) may change. The server keeps its database and the
// files in step: a change on one side is carried to the other, and a teammate changed on both sides since
// they last agreed is a conflict until the user picks the side to keep.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Clock, Timer } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { BotRecord } from '../conversations/records.js';
import { readBot, StoredRecordError } from '../conversations/storedRecords.js';
import type { Workspace } from '../conversations/workspace.js';
import type { Db } from '../database.js';
import { declare, fields, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { TEAMMATE_GONE } from '../teammates/botRoutes.js';
import { writeFileAtomically } from '../settingsFile.js';

/** How often the files are compared with the database. */
export const SYNC_INTERVAL_MS = 30_000;

/** The keys a teammate's file holds: its settings, not its place in the conversation or its read mark. */
const FILE_KEYS = [
  'id', 'name', 'title', 'description', 'notifications', 'color', 'modelSelection', 'modelFallbacks',
  'pinned', 'hidden', 'speakReplies', 'taskWorktrees', 'alwaysAllow', 'cwd',
] as const;

function fileForm(bot: BotRecord): Record<string, unknown> {
  const form: Record<string, unknown> = {};
  for (const key of FILE_KEYS) if (bot[key] !== undefined) form[key] = bot[key];
  return form;
}

const hashOf = (form: Record<string, unknown>) => createHash('sha256').update(JSON.stringify(form)).digest('hex');

export class BotFiles {
  private readonly s;
  private timer?: Timer;
  /** Per account, the teammates found changed on both sides at the last comparison. */
  private readonly conflicted = new Map<string, Set<string>>();

  constructor(
    private readonly db: Db,
    private readonly dataDir: string,
    private readonly store: ConversationStore,
    private readonly workspace: Workspace,
    private readonly clock: Clock,
  ) {
    this.s = {
      synced: db.prepare<[string, string], { synced_hash: string }>('SELECT synced_hash FROM bot_file_sync WHERE user_id = ? AND bot_id = ?'),
      setSynced: db.prepare(
        'INSERT INTO bot_file_sync (user_id, bot_id, synced_hash) VALUES (?, ?, ?) ON CONFLICT (user_id, bot_id) DO UPDATE SET synced_hash = excluded.synced_hash',
      ),
      forgetGone: db.prepare('DELETE FROM bot_file_sync WHERE user_id = ? AND bot_id = ?'),
      accounts: db.prepare<[], { id: string }>('SELECT id FROM users'),
      syncedOfUser: db.prepare<[string], { bot_id: string }>('SELECT bot_id FROM bot_file_sync WHERE user_id = ?'),
    };
  }

  private folder(userId: string): string {
    return path.join(this.dataDir, 'bot-files', userId);
  }

  private file(userId: string, botId: string): string {
    return path.join(this.folder(userId), `${botId}.json`);
  }

  private write(userId: string, bot: BotRecord): string {
    const form = fileForm(bot);
    fs.mkdirSync(this.folder(userId), { recursive: true, mode: 0o700 });
    const file = this.file(userId, bot.id);
    writeFileAtomically(file, `${JSON.stringify(form, null, 2)}\n`);
    return hashOf(form);
  }

  /** The teammate as its file has it (the database keeps what the file does not hold); undefined without a readable file. */
  fileVersion(userId: string, bot: BotRecord): BotRecord | undefined {
    let text: string;
    try {
      text = fs.readFileSync(this.file(userId, bot.id), 'utf8');
    } catch {
      return undefined;
    }
    try {
      const form = JSON.parse(text) as Record<string, unknown>;
      if (form === null || typeof form !== 'object') return undefined;
      const merged = { ...bot } as Record<string, unknown>;
      for (const key of FILE_KEYS) {
        delete merged[key];
        if (form[key] !== undefined) merged[key] = form[key];
      }
      return readBot(JSON.stringify({ ...merged, id: bot.id }));
    } catch (error) {
      if (error instanceof SyntaxError || error instanceof StoredRecordError) return undefined;
      throw error;
    }
  }

  private ping(userId: string, botId: string): void {
    this.workspace.announceAccountChange(userId, { schemaVersion: '0.1', type: 'change-ping', scope: 'bot', id: botId, fromDeviceId: 'server', at: new Date(this.clock.now()).toISOString() });
  }

  private adopt(userId: string, version: BotRecord): string {
    this.store.saveBot(userId, version);
    this.workspace.emitBot(userId, version);
    return hashOf(fileForm(version));
  }

  /** Carries each one-sided change across; gives the ids changed on both sides. */
  sync(userId: string): string[] {
    const conflicts: string[] = [];
    const bots = this.store.bots(userId);
    for (const bot of bots) {
      const here = hashOf(fileForm(bot));
      const synced = this.s.synced.get(userId, bot.id)?.synced_hash;
      const version = this.fileVersion(userId, bot);
      const there = version === undefined ? undefined : hashOf(fileForm(version));
      if (there === undefined) {
        // No readable file (new teammate, or a damaged file): the database's version is written.
        this.s.setSynced.run(userId, bot.id, this.write(userId, bot));
      } else if (here === there) {
        if (synced !== here) this.s.setSynced.run(userId, bot.id, here);
      } else if (there === synced) {
        this.s.setSynced.run(userId, bot.id, this.write(userId, bot));
        this.ping(userId, bot.id);
      } else if (here === synced) {
        this.s.setSynced.run(userId, bot.id, this.adopt(userId, version!));
        this.ping(userId, bot.id);
      } else {
        conflicts.push(bot.id);
      }
    }
    // A teammate that has just become a conflict is announced once, so the devices show the choice without
    // waiting for their next comparison; one that stays a conflict is not announced again.
    const known = this.conflicted.get(userId);
    for (const id of conflicts) if (!known?.has(id)) this.ping(userId, id);
    if (conflicts.length > 0) this.conflicted.set(userId, new Set(conflicts));
    else this.conflicted.delete(userId);
    // Files of teammates that were deleted go with them.
    const ids = new Set(bots.map((b) => b.id));
    for (const { bot_id } of this.s.syncedOfUser.all(userId)) {
      if (ids.has(bot_id)) continue;
      fs.rmSync(this.file(userId, bot_id), { force: true });
      this.s.forgetGone.run(userId, bot_id);
    }
    return conflicts;
  }

  /** Settles a conflict: the file's version ("drive") or the database's ("here") wins on both sides. */
  resolve(userId: string, bot: BotRecord, keep: 'drive' | 'here'): void {
    const version = keep === 'drive' ? this.fileVersion(userId, bot) : undefined;
    const hash = version !== undefined ? this.adopt(userId, version) : this.write(userId, bot);
    if (version === undefined && keep === 'drive') this.workspace.emitBot(userId, bot);
    this.s.setSynced.run(userId, bot.id, hash);
    this.ping(userId, bot.id);
  }

  start(): void {
    const tick = () => {
      for (const { id } of this.s.accounts.all()) {
        try {
          this.sync(id);
        } catch (error) {
          console.error(`[server] teammate files could not be compared: ${(error as Error).message}`);
        }
      }
      this.timer = this.clock.setTimer(tick, SYNC_INTERVAL_MS);
    };
    this.timer = this.clock.setTimer(tick, SYNC_INTERVAL_MS);
  }

  stop(): void {
    this.timer?.cancel();
  }

  forget(userId: string): void {
    this.conflicted.delete(userId);
    fs.rmSync(this.folder(userId), { recursive: true, force: true });
  }
}

const Resolution = declare('botFiles.Resolution', z.object({ keep: z.enum(['drive', 'here'], { error: 'Choose which version to keep.' }) }));

export function registerBotFileRoutes(router: Router<Session>, deps: { files: BotFiles; store: ConversationStore; workspace: Workspace; accounts: AccountStore }): void {
  const { files, store, workspace } = deps;
  const status = (userId: string) => ({ active: true, conflicts: files.sync(userId) });
  const bot = (session: Session, id: string) => {
    const found = store.bot(session.userId, id);
    if (found === undefined) throw ApiError.sentence(404, TEAMMATE_GONE);
    return found;
  };

  router.authed('GET', '/api/account/bot-files', (ctx) => ({ body: status(ctx.session.userId) }));

  router.authed('GET', '/api/account/bot-files/bots/:botId', (ctx) => {
    const here = bot(ctx.session, ctx.params.botId);
    return { body: { bot: workspace.botView(files.fileVersion(ctx.session.userId, here) ?? here) } };
  });

  router.authed('POST', '/api/account/bot-files/drive/:botId/resolve', async (ctx) => {
    const body = await ctx.body();
    const { keep } = fields(Resolution, body);
    files.resolve(ctx.session.userId, bot(ctx.session, ctx.params.botId), keep);
    return { body: { status: status(ctx.session.userId) } };
  });
}
