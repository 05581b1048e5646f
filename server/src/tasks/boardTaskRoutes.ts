// The task board and the "needs you" list: tasks the desktop's quick chat starts at once and tasks the
// companion files for later, and the items that wait on the user (open approvals and questions, reviews).
import type { Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId } from '../conversations/records.js';
import { graphemeCount } from '../conversations/text.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { BoardTask, BoardTaskStore } from './boardTaskStore.js';
import { escapeAttachmentTags } from '../engine/attachments.js';

const MAX_ASK_BYTES = 100_000;
// 200 characters as people count them may each be an emoji of several scalars: the byte cap only stops
// abuse, it must not refuse a title that the character cap allows.
const MAX_TITLE_BYTES = 8192;

export function registerBoardTaskRoutes(
  router: Router<Session>,
  deps: { tasks: BoardTaskStore; conversations: ConversationStore; workspace: Workspace; engine: TeammateEngine; clock: Clock },
): void {
  const { tasks, conversations, workspace, engine, clock } = deps;

  router.authed('GET', '/api/board-tasks', (ctx) => ({ body: { tasks: tasks.tasks(ctx.session.userId) } }));

  router.authed('POST', '/api/board-tasks', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = typeof body.botId === 'string' ? conversations.bot(userId, body.botId) : undefined;
    if (bot === undefined) throw ApiError.sentence(400, 'Choose a teammate of your account for the task.');
    const title = typeof body.title === 'string' ? body.title.trim() : '';
    if (title === '') throw ApiError.sentence(400, 'Give the task a title.');
    if (graphemeCount(title) > 200 || Buffer.byteLength(title) > MAX_TITLE_BYTES) throw ApiError.sentence(400, 'Keep the task’s title to 200 characters.');
    if (body.run !== undefined && typeof body.run !== 'boolean') throw ApiError.sentence(400, 'Say whether the task starts now.');
    const source = body.source === undefined ? 'quick-chat' : body.source;
    if (typeof source !== 'string' || !/^[a-z0-9_-]{1,32}$/.test(source)) throw ApiError.sentence(400, 'That task source is not known.');
    const run = body.run === true;
    let ask = '';
    if (run) {
      ask = typeof body.ask === 'string' ? body.ask.trim() : '';
      if (ask === '') throw ApiError.sentence(400, 'Say what the teammate should do.');
      if (Buffer.byteLength(ask) > MAX_ASK_BYTES) throw ApiError.sentence(400, 'That request is too long.');
    }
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
