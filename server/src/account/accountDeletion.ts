// Deleting an account: confirmed by its e-mail address, only from a recent sign-in, and everything of the
// account goes in one transaction (a crash leaves the whole account or nothing); then its files, its running
// turns and its open streams.
import fs from 'node:fs';
import path from 'node:path';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { Db } from '../database.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import type { EventHub } from '../events/eventHub.js';
import { anything, declare, fields, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { removeWorktree, type TaskWorktree } from '../worktrees/git.js';

/** A deletion needs a sign-in at most this old. */
export const FRESH_SIGN_IN_MS = 10 * 60 * 1000;

// Tables without a cascade from the account: the search index and the branch tips of its threads, and the
// sign-in codes kept by address.
const CLEANUP = [
  `DELETE FROM message_search WHERE rowid IN (SELECT position FROM messages WHERE user_id = ?)`,
  `DELETE FROM thread_leaves WHERE thread_id IN (SELECT thread_id FROM messages WHERE user_id = ?)`,
  `DELETE FROM email_codes WHERE email = (SELECT email FROM users WHERE id = ?)`,
  `DELETE FROM users WHERE id = ?`,
];

/** The account's e-mail address typed again; what is not text confirms nothing. */
const Confirmation = declare('accountDeletion.Confirmation', z.object({ confirmEmail: anything().transform((email) => (typeof email === 'string' ? email.trim().toLowerCase() : '')) }));

export function registerAccountDeletion(
  router: Router<Session>,
  deps: {
    db: Db;
    accounts: AccountStore;
    conversations: ConversationStore;
    engine: TeammateEngine;
    hub: EventHub;
    dataDir: string;
    clock: Clock;
    /** What other parts of the server keep of an account outside the database (calls, stored files). */
    forget?: ((userId: string) => void)[];
  },
): void {
  const { db, accounts, conversations, engine, hub, dataDir, clock } = deps;
  const statements = CLEANUP.map((sql) => db.prepare(sql));
  const sessionIds = db.prepare<[string], { id: string }>('SELECT id FROM sessions WHERE user_id = ?');

  router.authed('POST', '/api/me/delete-account', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const user = accounts.userById(userId);
    if (user === undefined) throw ApiError.sentence(401, 'Your session has ended. Sign in again.');
    const { confirmEmail: confirm } = fields(Confirmation, body);
    if (confirm !== user.email.toLowerCase()) throw ApiError.sentence(400, 'That is not the e-mail address of this account. Nothing was changed.');
    if (clock.now() - ctx.session.createdAt > FRESH_SIGN_IN_MS) {
      throw new ApiError(403, { code: 'SESSION_NOT_FRESH', error: 'For your safety, sign in again, then delete the account within ten minutes.' });
    }

    const bots = conversations.bots(userId);
    for (const bot of bots) await engine.interrupt(userId, bot.id);
    const worktrees: TaskWorktree[] = bots.flatMap((bot) => conversations.tasks(bot.id).flatMap((t) => (t.worktree !== undefined ? [t.worktree] : [])));
    const ended = db.transaction(() => {
      const ids = sessionIds.all(userId).map((r) => r.id);
      for (const statement of statements) statement.run(userId);
      return ids;
    }).immediate();

    hub.endAccount(userId);
    accounts.sessionsEnded(ended);
    for (const forget of deps.forget ?? []) forget(userId);
    fs.rmSync(path.join(dataDir, 'attachments', userId), { recursive: true, force: true });
    for (const worktree of worktrees) {
      await removeWorktree(worktree).catch(() => fs.rmSync(worktree.path, { recursive: true, force: true }));
    }
    return { body: { ok: true }, headers: { 'Set-Cookie': 'better-auth.session_token=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax' } };
  });
}
