// The task board and the "needs you" list: tasks the desktop's quick chat starts at once and tasks the
// companion files for later, and the items that wait on the user (open approvals and questions, reviews).
import type { Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId, type BotRecord } from '../conversations/records.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { anything, declareBuilt, fields, filledText, flag, known, patterned, refuse, z } from '../http/body.js';
import type { Router } from '../http/router.js';
import type { BoardTask, BoardTaskStore } from './boardTaskStore.js';
import { escapeAttachmentTags } from '../engine/attachments.js';

const MAX_ASK_BYTES = 100_000;
// 200 characters as people count them may each be an emoji of several scalars: the byte cap only stops
// abuse, it must not refuse a title that the character cap allows.
const MAX_TITLE_BYTES = 8192;

const CHOOSE_TEAMMATE = 'Choose a teammate of your account for the task.';

/** A task for the board; one that starts now says what the teammate should do. */
const NewTask = declareBuilt('boardTaskRoutes.NewTask', (teammate: (botId: unknown) => BotRecord | undefined) =>
  z
    .object({
      botId: known(teammate, CHOOSE_TEAMMATE),
      title: filledText('Give the task a title.', 200, 'Keep the task’s title to 200 characters.', MAX_TITLE_BYTES),
      run: flag('Say whether the task starts now.').optional(),
      source: patterned('That task source is not known.', /^[a-z0-9_-]{1,32}$/).default('quick-chat'),
      ask: anything(),
    })
    .transform(({ ask, ...task }, check) => {
      if (task.run !== true) return { ...task, run: false, ask: '' };
      const text = typeof ask === 'string' ? ask.trim() : '';
      if (text === '') refuse(check, 'Say what the teammate should do.');
      else if (Buffer.byteLength(text) > MAX_ASK_BYTES) refuse(check, 'That request is too long.');
      return { ...task, run: true, ask: text };
    }));

export function registerBoardTaskRoutes(
  router: Router<Session>,
  deps: { tasks: BoardTaskStore; conversations: ConversationStore; workspace: Workspace; engine: TeammateEngine; clock: Clock },
): void {
  const { tasks, conversations, workspace, engine, clock } = deps;

  router.authed('GET', '/api/board-tasks', (ctx) => ({ body: { tasks: tasks.tasks(ctx.session.userId) } }));

  router.authed('POST', '/api/board-tasks', async (ctx) => {
    const userId = ctx.session.userId;
    const teammate = (botId: unknown) => (typeof botId === 'string' ? conversations.bot(userId, botId) : undefined);
    const { botId: bot, title, source, run, ask } = fields(NewTask(teammate), await ctx.body());
    const now = clock.now();
    const task: BoardTask = {
      id: newId('task'),
      botId: bot.id,
      title,
      source,
      status: run ? 'in_progress' : 'queued',
      steps: [],
      artifacts: [],
      sendBacks: 0,
      createdAt: now,
      updatedAt: now,
    };
    tasks.insert(userId, task, run ? bot.threadId : undefined);
    if (run) {
      workspace.post(userId, bot.threadId, { role: 'user', kind: 'text', text: escapeAttachmentTags(ask) });
      engine.start(userId, bot, bot.threadId, undefined, {
        intent: ask,
        ended: (outcome) => tasks.setStatus(task.id, outcome === 'completed' ? 'needs_review' : outcome === 'aborted' ? 'cancelled' : 'failed', clock.now()),
      });
    }
    return { body: { task } };
  });

  router.authed('GET', '/api/needs-you', (ctx) => {
    const userId = ctx.session.userId;
    const items: { id: string; kind: string; title: string; taskId?: string; at: number }[] = [];
    for (const { threadId, message } of conversations.openCards(userId)) {
      const card = message.card!;
      const taskId = tasks.runningIn(userId, threadId);
      items.push({
        id: card.requestId!,
        kind: card.tool !== undefined ? 'approval' : 'question',
        title: card.tool !== undefined ? `${card.title}: ${card.subtitle}` : card.title,
        ...(taskId !== undefined ? { taskId } : {}),
        at: message.at,
      });
    }
    for (const task of tasks.awaitingReview(userId)) {
      items.push({ id: `review_${task.id}`, kind: 'review', title: task.title, taskId: task.id, at: task.updatedAt });
    }
    return { body: { items } };
  });
}
