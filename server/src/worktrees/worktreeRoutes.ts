// A task's worktree as the desktop reviews it: what changed, the diff and the commits; keep it, or discard it
// (its folder and branch go, nothing else of the repository).
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { declare, fields, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { requireBot } from '../teammates/botRoutes.js';
import { GitError, inspect, removeWorktree, type TaskWorktree } from './git.js';

/** Deleting a worktree takes its branch with it: the request says so itself. */
const Discard = declare('worktreeRoutes.Discard', z.object({ confirm: z.literal(true, { error: 'Confirm that the worktree and its branch should be deleted.' }) }));

export function registerWorktreeRoutes(router: Router<Session>, deps: { store: ConversationStore; workspace: Workspace }): void {
  const { store, workspace } = deps;

  const requireWorktree = (session: Session, botId: string, threadId: string): TaskWorktree => {
    const bot = requireBot(store, session, botId);
    const worktree = store.tasks(bot.id).find((t) => t.threadId === threadId)?.worktree;
    if (worktree === undefined) throw ApiError.sentence(404, 'This task has no worktree.');
    return worktree;
  };
  const gitRefusal = (error: unknown): never => {
    if (error instanceof GitError) throw ApiError.sentence(409, 'Git could not read this worktree. It may have been moved or removed outside Tarsel.');
    throw error;
  };

  router.authed('GET', '/api/bots/:botId/tasks/:threadId/worktree', async (ctx) => {
    const worktree = requireWorktree(ctx.session, ctx.params.botId, ctx.params.threadId);
    const view = await inspect(worktree).catch(gitRefusal);
    return { body: { worktree, ...view } };
  });

  router.authed('POST', '/api/bots/:botId/tasks/:threadId/worktree/keep', async (ctx) => {
    await ctx.body();
    const worktree = requireWorktree(ctx.session, ctx.params.botId, ctx.params.threadId);
    const kept: TaskWorktree = { ...worktree, state: 'kept' };
    store.setWorktree(ctx.params.threadId, kept);
    workspace.emitBot(ctx.session.userId, store.bot(ctx.session.userId, ctx.params.botId)!);
    return { body: { worktree: kept } };
  });

  router.authed('POST', '/api/bots/:botId/tasks/:threadId/worktree/discard', async (ctx) => {
    const body = await ctx.body();
    fields(Discard, body);
    const worktree = requireWorktree(ctx.session, ctx.params.botId, ctx.params.threadId);
    await removeWorktree(worktree).catch(gitRefusal);
    store.setWorktree(ctx.params.threadId, undefined);
    workspace.emitBot(ctx.session.userId, store.bot(ctx.session.userId, ctx.params.botId)!);
    return { body: { discarded: true } };
  });
}
