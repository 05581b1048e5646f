// Teammates: the fleet read, creation with its welcome, settings, deletion, messages, approval answers,
// stopping a turn, read marks and the teammate's memory text.
import fs from 'node:fs';
import path from 'node:path';
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { BOT_COLORS, newId, type BotRecord, type ModelSelection } from '../conversations/records.js';
import { graphemeCount } from '../conversations/text.js';
import { addWorktree, removeWorktree, repositoryOf, worktreeFolder } from '../worktrees/git.js';
import type { Workspace } from '../conversations/workspace.js';
import { firstWorkingProvider, type ProviderSettings } from '../engine/providers.js';
import { type Behavior, type TeammateEngine } from '../engine/teammateEngine.js';
import { anything, boundedText, declare, declareBuilt, fields, flag, known, queryFields, refusal, refuse, text, wholeNumber, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import { NO_MACHINE_POWERS } from '../auth/ownerSettings.js';
import { WELCOME_CARD, welcomeGreeting } from './welcomeCard.js';
import { settlePlaceholderEngines } from './placeholderEngine.js';
import type { Router } from '../http/router.js';

/** The most recent messages the fleet read gives per conversation, whatever the client asks. */
const MAX_FLEET_MESSAGES = 500;
const NAMES = ['Ada', 'Milo', 'Juno', 'Theo', 'Iris', 'Otto', 'Nova', 'Remy', 'Wren', 'Cleo'];

export const TEAMMATE_GONE = 'That teammate is no longer on your account.';

export interface BotDeps {
  dataDir: string;
  store: ConversationStore;
  workspace: Workspace;
  engine: TeammateEngine;
  providers: ProviderSettings[];
  /** Whether the account's teammates may use this computer (working folders, worktrees, commands). */
  mayUseMachine: (userId: string) => boolean;
  /** The local files a composer message of this account attaches, read now (none without machine powers). */
  attachedFiles: (userId: string, text: string) => string[];
  /** What else the server keeps of a teammate outside the database (its browser profile). */
  forgetBot?: (userId: string, botId: string) => Promise<void>;
}

/** Standing rules that would let a teammate act on this computer without asking. */
const MACHINE_RULE = /^(run_command|mcp):/;

export function requireBot(store: ConversationStore, session: Session, id: string): BotRecord {
  const bot = store.bot(session.userId, id);
  if (bot === undefined) throw ApiError.sentence(404, TEAMMATE_GONE);
  return bot;
}

/** How many of each conversation's newest messages the fleet carries: none when not asked (or asked blank). */
const Fleet = declare('botRoutes.Fleet', z.object({
  messages: z.preprocess(
    (count) => (count === '' ? undefined : count),
    wholeNumber('The number of messages must be a whole number.', 9)
      .transform((count) => Math.min(count, MAX_FLEET_MESSAGES))
      .default(0),
  ),
}), 'query');

const botText = (what: string, max: number) => boundedText(`The ${what} must be text.`, max, `Keep the ${what} to ${max} characters.`);
const botFlag = (what: string) => flag(`The ${what} setting must be on or off.`).optional();
const WRITE_FIRST = 'Write a message first.';
const BAD_SEND_ID = 'This message has no valid send id. Update Tarsel and try again.';

const CHOOSE_MODEL = 'Choose an engine and a model.';
/** An engine this server offers and a model of it by name. */
const selection = (providers: ProviderSettings[], mayUseMachine: boolean) =>
  z
    .object({ instanceId: text(CHOOSE_MODEL), model: text(CHOOSE_MODEL) }, { error: CHOOSE_MODEL })
    .superRefine(({ instanceId, model }, check) => {
      const provider = providers.find((p) => p.instanceId === instanceId);
      if (provider === undefined) return refuse(check, 'This server does not offer that engine.');
      // A command-line engine runs as a program on this computer.
      if (provider.cliEngine !== undefined && !mayUseMachine) return refuse(check, NO_MACHINE_POWERS, 403);
      if (model.length > 200) refuse(check, 'That model name is too long.');
    })
    .transform(({ instanceId, model }): ModelSelection => ({ instanceId, model }));

/** A teammate's working folder: an absolute path of a folder that exists on this machine; empty takes it away. */
const workingFolder = text('The working folder must be a path.').transform((folder, check) => {
  if (folder === '') return '';
  if (!path.isAbsolute(folder) || Buffer.byteLength(folder) > 4096 || folder.includes('\0')) {
    refuse(check, 'Choose a folder on this computer by its full path.');
    return z.NEVER;
  }
  let isFolder = false;
  try {
    isFolder = fs.statSync(folder).isDirectory();
  } catch {
    // refused below
  }
  if (isFolder) return path.resolve(folder);
  refuse(check, 'That folder does not exist on this computer.');
  return z.NEVER;
});

const sameSelection = (a: ModelSelection, b: ModelSelection) => a.instanceId === b.instanceId && a.model === b.model;

/** The branch to show: a message of this conversation. */
const BranchChoice = declareBuilt('botRoutes.BranchChoice', (store: ConversationStore, threadId: string) =>
  z.object({
    messageId: known((id) => (typeof id === 'string' && store.message(threadId, id) !== undefined ? id : undefined), 'That message is no longer in this conversation.', 404),
  }),
);

/** A settings request names only the keys it changes; unknown keys are left alone. */
const SettingsChange = declareBuilt('botRoutes.SettingsChange', (bot: BotRecord, providers: ProviderSettings[], mayUseMachine: boolean) => {
  const chosen = selection(providers, mayUseMachine);
  return z
    .object({
      name: anything()
        .transform((value) => (typeof value === 'string' ? value.trim() : value))
        .pipe(botText('name', 100))
        .refine((name) => name !== '', refusal('Give the teammate a name.'))
        .optional(),
      title: botText('title', 200).optional(),
      description: botText('description', 4000).optional(),
      color: botText('colour', 32)
        .transform((color) => color.trim())
        .refine((color) => color !== '', refusal('Choose a colour.'))
        .optional(),
      notifications: botFlag('notifications'),
      pinned: botFlag('pinned'),
      hidden: botFlag('hidden'),
      speakReplies: botFlag('speakReplies'),
      taskWorktrees: botFlag('taskWorktrees'),
      cwd: workingFolder.optional(),
      modelSelection: chosen.optional(),
      modelFallbacks: z
        .array(anything(), { error: 'Fallback models must be a list.' })
        .refine((list) => list.length <= 3, { ...refusal('Choose at most three fallback models.'), abort: true })
        .pipe(z.array(chosen))
        .optional(),
    })
    .superRefine((change, check) => {
      const fallbacks = change.modelFallbacks;
      if (fallbacks === undefined) return;
      const main = change.modelSelection ?? bot.modelSelection;
      for (const [i, f] of fallbacks.entries()) {
        if (sameSelection(f, main)) return refuse(check, 'A fallback model must differ from the main model.');
        if (fallbacks.findIndex((g) => sameSelection(f, g)) !== i) return refuse(check, 'Choose each fallback model once.');
      }
    });
});

/** A working folder and task worktrees put the teammate on this computer: only where machine powers are. */
const OffThisComputer = declare(
  'botRoutes.OffThisComputer',
  z
    .object({ cwd: anything(), taskWorktrees: anything() })
    .refine(({ cwd, taskWorktrees }) => !((typeof cwd === 'string' && cwd !== '') || taskWorktrees === true), refusal(NO_MACHINE_POWERS, 403)),
);

/** Applies the changed keys of a settings request. */
function applySettings(bot: BotRecord, body: Record<string, unknown>, providers: ProviderSettings[], mayUseMachine: boolean): void {
  if (!mayUseMachine) fields(OffThisComputer, body);
  const { cwd, modelFallbacks, ...change } = fields(SettingsChange(bot, providers, mayUseMachine), body);
  for (const [key, value] of Object.entries(change)) {
    if (value !== undefined) Object.assign(bot, { [key]: value });
  }
  if (cwd === '') delete bot.cwd;
  else if (cwd !== undefined) bot.cwd = cwd;
  if (modelFallbacks === undefined) return;
  if (modelFallbacks.length === 0) delete bot.modelFallbacks;
  else bot.modelFallbacks = modelFallbacks;
}

/** A send names itself, so that a send tried again is recognised; its text is read once that is known. */
const Send = declare('botRoutes.Send', z.object({
  clientIntentId: text(BAD_SEND_ID).regex(/^[A-Za-z0-9-]{1,128}$/, { error: BAD_SEND_ID }),
  text: anything(),
}));
const MessageText = declare('botRoutes.MessageText', z.object({ text: text(WRITE_FIRST).refine((value) => value.trim() !== '', refusal(WRITE_FIRST)) }));

const ANSWER_TEXT = 'The answer text must be text.';
const Answer = declare(
  'botRoutes.Answer',
  z
    .object({
      requestId: text('This answer names no request.').refine((id) => id !== '', refusal('This answer names no request.')),
      behavior: z.enum(['allow', 'deny', 'answer'], { error: 'Answer with allow, deny or a choice.' }),
      message: text(ANSWER_TEXT)
        .optional()
        .transform((message) => (message === '' ? undefined : message)),
    })
    .refine((answer) => answer.behavior !== 'answer' || answer.message !== undefined, refusal('Choose an answer first.')),
);

const BAD_RECEIPT = 'That cleanup receipt is not valid.';
const Cleanup = declare('botRoutes.Cleanup', z.object({ receipt: text(BAD_RECEIPT).regex(/^[a-f0-9]{64}$/, { error: BAD_RECEIPT }) }));

const NO_STEP = 'This grant names no step to allow.';
const UNNAMED_REQUEST = 'This grant does not say which request it answers.';
/**
 * A standing rule; the companion's confirmed form also names the thread it saw and the card the grant came
 * from, which must be this teammate's conversation as it is now.
 */
const Grant = declareBuilt('botRoutes.Grant', (bot: BotRecord, mayUseMachine: boolean) =>
  z
    .object({
      allowKey: text(NO_STEP)
        .refine((key) => key !== '' && Buffer.byteLength(key) <= 4096, { ...refusal(NO_STEP), abort: true })
        .refine((key) => mayUseMachine || !MACHINE_RULE.test(key), refusal(NO_MACHINE_POWERS, 403)),
      expectedThreadId: anything(),
      requestId: anything(),
      cardId: anything(),
    })
    .superRefine((grant, check) => {
      if (grant.expectedThreadId === undefined) return;
      const { expectedThreadId, requestId, cardId } = grant;
      if (typeof expectedThreadId !== 'string' || typeof requestId !== 'string' || typeof cardId !== 'string') return refuse(check, UNNAMED_REQUEST);
      if (expectedThreadId !== bot.threadId) refuse(check, 'This conversation changed. Open it again, then allow.', 409);
    }));

/** A task's title; a new task without one is called `fallback`. */
const taskTitle = (fallback?: string) =>
  anything()
    .transform((value) => (typeof value === 'string' ? value.trim() : ''))
    .transform((title) => (title === '' && fallback !== undefined ? fallback : title))
    .refine((title) => title !== '', { ...refusal('Give the task a title.'), abort: true })
    .refine((title) => graphemeCount(title) <= 200 && Buffer.byteLength(title) <= 800, refusal('Keep the task’s title to 200 characters.'));
const NewTask = declare('botRoutes.NewTask', z.object({ title: taskTitle('New task') }));
const TaskRename = declare('botRoutes.TaskRename', z.object({ title: taskTitle() }));

function defaultSelection(providers: ProviderSettings[]): ModelSelection {
  const ready = firstWorkingProvider(providers) ?? providers[0];
  return { instanceId: ready.instanceId, model: ready.unavailable === undefined ? ready.models[0] : '' };
}

export function registerBotRoutes(router: Router<Session>, deps: BotDeps): void {
  const { store, workspace, engine, providers } = deps;
  // At start (a key set in the environment since) and whenever the providers change.
  settlePlaceholderEngines(store, workspace, providers);
  workspace.onConfig(() => settlePlaceholderEngines(store, workspace, providers));

  router.authed('GET', '/api/bots', (ctx) => {
    const { messages: count } = queryFields(Fleet, ctx.query);
    const userId = ctx.session.userId;
    const bots = store.bots(userId).map((bot) => workspace.botView(bot, count > 0 ? store.newest(bot.threadId, count) : undefined));
    const groups = store
      .rooms(userId)
      .map((room) => workspace.roomView(room, count > 0 ? store.newest(room.threadId, count) : undefined));
    return { body: { bots, groups } };
  });

  router.authed('POST', '/api/bots', async (ctx) => {
    await ctx.body();
    const userId = ctx.session.userId;
    const existing = store.bots(userId);
    const taken = new Set(existing.map((b) => b.name));
    const name = NAMES.find((n) => !taken.has(n)) ?? `Teammate ${existing.length + 1}`;
    const bot: BotRecord = {
      id: newId('b'),
      threadId: newId('t'),
      name,
      title: '',
      description: '',
      notifications: true,
      color: BOT_COLORS[existing.length % BOT_COLORS.length],
      unread: false,
      modelSelection: defaultSelection(providers),
      createdAt: workspace.now(),
    };
    store.insertBot(userId, bot);
    workspace.emitBot(userId, bot);
    const greeting = workspace.post(userId, bot.threadId, { role: 'bot', kind: 'text', text: welcomeGreeting(name) });
    workspace.post(userId, bot.threadId, {
      role: 'bot',
      kind: 'options',
      parentId: greeting.id,
      card: { ...WELCOME_CARD, options: [...WELCOME_CARD.options] },
    });
    return { body: { bot: workspace.botView(bot) } };
  });

  // A teammate named in the creation form is created under this server's name and renamed at once; until the
  // person has written, its greeting still introduces it under the name it had, so it is rewritten to the new one.
  const renameGreeting = (userId: string, bot: BotRecord, oldName: string) => {
    const threadId = store.mainThread(bot.id) ?? bot.threadId;
    const page = store.newest(threadId, 3);
    if (page.hasMore || page.messages.some((m) => m.role === 'user')) return;
    const greeting = page.messages[0];
    if (greeting?.role !== 'bot' || greeting.kind !== 'text' || greeting.text !== welcomeGreeting(oldName)) return;
    workspace.patch(userId, threadId, { ...greeting, text: welcomeGreeting(bot.name) });
  };

  router.authed('PATCH', '/api/bots/:id', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const oldName = bot.name;
    applySettings(bot, body, providers, deps.mayUseMachine(ctx.session.userId));
    store.saveBot(ctx.session.userId, bot);
    workspace.emitBot(ctx.session.userId, bot);
    if (bot.name !== oldName) renameGreeting(ctx.session.userId, bot, oldName);
    return { body: { bot: workspace.botView(bot) } };
  });

  router.authed('DELETE', '/api/bots/:id', async (ctx) => {
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    await engine.interrupt(userId, bot.id);
    store.deleteBot(userId, bot);
    await deps.forgetBot?.(userId, bot.id);
    workspace.announceBotDeleted(userId, bot.id);
    for (const room of store.rooms(userId)) {
      if (!room.memberIds.includes(bot.id)) continue;
      room.memberIds = room.memberIds.filter((id) => id !== bot.id);
      store.saveRoom(userId, room);
      workspace.emitRoom(userId, room);
    }
    return { body: { ok: true } };
  });

  router.authed('POST', '/api/bots/:id/messages', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const send = fields(Send, body);
    const { clientIntentId } = send;
    const sent = store.intent(userId, clientIntentId);
    if (sent !== undefined) {
      if (sent.bot_id !== bot.id || sent.text !== send.text) {
        throw ApiError.sentence(409, 'A different message was already sent with this send id.');
      }
      return { body: receipt(sent.intent_id, sent.message_id, sent.thread_id, sent.state) };
    }
    const { text } = fields(MessageText, body);
    if (engine.isBusy(bot.id)) {
      throw ApiError.sentence(409, `${bot.name} is still working on your last message. Wait for the reply or stop it, then send again.`);
    }
    const attached = deps.attachedFiles(userId, text);
    const message = store.transaction(() => {
      const stored = store.appendMessage(userId, bot.threadId, { id: newId('m'), role: 'user', kind: 'text', at: workspace.now(), text });
      store.setAttachedFiles(stored.id, attached);
      store.insertIntent(
        userId,
        { intent_id: clientIntentId, bot_id: bot.id, thread_id: bot.threadId, message_id: stored.id, text, state: 'accepted' },
        workspace.now(),
      );
      return stored;
    });
    workspace.announceMessage(userId, bot.threadId, message);
    engine.start(userId, bot, bot.threadId);
    return { body: receipt(clientIntentId, message.id, bot.threadId, 'accepted') };
  });

  // An edit does not change the message: it starts a branch beside it with the new text, which the teammate
  // answers; the old branch stays and can be chosen again.
  router.authed('POST', '/api/bots/:id/messages/:messageId/edit', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const original = store.message(bot.threadId, ctx.params.messageId);
    if (original === undefined || original.role !== 'user' || original.kind !== 'text') {
      throw ApiError.sentence(404, 'That message can no longer be edited.');
    }
    const { text } = fields(MessageText, body);
    if (engine.isBusy(bot.id)) {
      throw ApiError.sentence(409, `${bot.name} is still working on your last message. Wait for the reply or stop it, then edit.`);
    }
    const attached = deps.attachedFiles(userId, text);
    const edited = store.transaction(() => {
      const stored = store.appendMessage(userId, bot.threadId, { id: newId('m'), role: 'user', kind: 'text', at: workspace.now(), text }, original.parentId ?? null);
      store.setAttachedFiles(stored.id, attached);
      return stored;
    });
    workspace.announceMessage(userId, bot.threadId, edited);
    workspace.announceLeaf(userId, bot.threadId, edited.id);
    engine.start(userId, bot, bot.threadId);
    return { body: { ok: true, threadId: bot.threadId, messageId: edited.id } };
  });

  router.authed('POST', '/api/bots/:id/active-branch', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { messageId } = fields(BranchChoice(store, bot.threadId), body);
    if (engine.isBusy(bot.id)) throw ApiError.sentence(409, `${bot.name} is still answering. Wait for the reply or stop it first.`);
    const activeLeafId = store.chooseBranch(bot.threadId, messageId);
    workspace.announceLeaf(userId, bot.threadId, activeLeafId);
    workspace.emitBot(userId, bot);
    return { body: { activeLeafId } };
  });

  router.authed('POST', '/api/bots/:id/respond', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { requestId, behavior, message } = fields(Answer, body);
    const outcome = engine.respond(ctx.session.userId, bot.id, requestId, { behavior: behavior satisfies Behavior, message });
    return { body: { ok: true, outcome } };
  });

  router.authed('POST', '/api/bots/:id/interrupt', async (ctx) => {
    await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const result = await engine.interrupt(ctx.session.userId, bot.id);
    if (!result.stopped) {
      throw new ApiError(503, {
        code: 'STOP_CLEANUP_PENDING',
        cleanupReceipt: result.receipt,
        error: `${bot.name} stopped, but its last step is still winding down.`,
      });
    }
    return { body: { ok: true } };
  });

  router.authed('POST', '/api/bots/:id/stop-cleanup', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { receipt: receiptText } = fields(Cleanup, body);
    const done = await engine.retryStopCleanup(ctx.session.userId, bot.id, receiptText);
    if (done === undefined) throw ApiError.sentence(404, 'That stop is no longer current.');
    if (!done) {
      throw new ApiError(503, { code: 'STOP_CLEANUP_PENDING', cleanupReceipt: receiptText, error: 'The cleanup is still running.' });
    }
    return { body: { ok: true } };
  });

  // A standing rule: the teammate runs the step named by the allow key without asking again. The companion's
  // confirmed form names the thread it saw and the card the grant came from, and gets them echoed.
  router.authed('POST', '/api/bots/:id/always-allow', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { allowKey, expectedThreadId, requestId, cardId } = fields(Grant(bot, deps.mayUseMachine(userId)), body);
    const confirmed = expectedThreadId !== undefined;
    const rules = bot.alwaysAllow ?? [];
    if (!rules.includes(allowKey)) {
      if (rules.length >= 500) throw ApiError.sentence(409, `${bot.name} already has too many standing rules. Remove some first.`);
      bot.alwaysAllow = [...rules, allowKey];
      store.saveBot(userId, bot);
      workspace.emitBot(userId, bot);
    }
    if (!confirmed) return { body: { bot: workspace.botView(bot) } };
    return {
      body: {
        bot: { id: bot.id, threadId: bot.threadId, alwaysAllow: bot.alwaysAllow },
        grant: { threadId: expectedThreadId, requestId, cardId, allowKey },
      },
    };
  });

  // Task threads: a teammate works in one conversation at a time, its own or one of its tasks.
  const requireTask = (botId: string, threadId: string) => {
    const task = store.tasks(botId).find((t) => t.threadId === threadId);
    if (task === undefined) throw ApiError.sentence(404, 'That task is no longer on this teammate.');
    return task;
  };
  const switchTo = (userId: string, bot: BotRecord, threadId: string) => {
    if (bot.threadId === threadId) return;
    bot.threadId = threadId;
    store.saveBot(userId, bot);
    workspace.emitBot(userId, bot);
    const leaf = store.activeLeaf(threadId);
    workspace.announceLeaf(userId, threadId, leaf);
  };

  router.authed('POST', '/api/bots/:id/tasks', async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { title } = fields(NewTask, body);
    if (store.tasks(bot.id).length >= 200) throw ApiError.sentence(409, `${bot.name} has too many tasks. Delete some first.`);
    const threadId = newId('t');
    store.addTask(userId, bot.id, threadId, title, workspace.now());
    // A task of a teammate that works in a git repository gets a worktree and branch of its own.
    const repo = bot.taskWorktrees === true && bot.cwd !== undefined && deps.mayUseMachine(userId) ? await repositoryOf(bot.cwd) : undefined;
    if (repo !== undefined) {
      try {
        store.setWorktree(threadId, await addWorktree(repo, worktreeFolder(deps.dataDir, threadId), `tarsel/${threadId}`));
      } catch (error) {
        console.error(`[server] no worktree for a task: ${(error as Error).message}`);
      }
    }
    switchTo(userId, bot, threadId);
    return { body: { bot: workspace.botView(bot) } };
  });

  router.authed('POST', '/api/bots/:id/tasks/:threadId', async (ctx) => {
    await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const threadId = ctx.params.threadId;
    if (threadId !== store.mainThread(bot.id)) requireTask(bot.id, threadId);
    switchTo(ctx.session.userId, bot, threadId);
    return { body: { bot: workspace.botView(bot) } };
  });

  router.authed('PATCH', '/api/bots/:id/tasks/:threadId', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    requireTask(bot.id, ctx.params.threadId);
    store.renameTask(bot.id, ctx.params.threadId, fields(TaskRename, body).title);
    workspace.emitBot(ctx.session.userId, bot);
    return { body: { ok: true } };
  });

  router.authed('DELETE', '/api/bots/:id/tasks/:threadId', async (ctx) => {
    const userId = ctx.session.userId;
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const threadId = ctx.params.threadId;
    const task = requireTask(bot.id, threadId);
    await engine.interruptThread(userId, threadId);
    // A worktree the user did not keep goes with its task.
    if (task.worktree?.state === 'active') {
      await removeWorktree(task.worktree).catch((error: unknown) => console.error(`[server] a task's worktree stayed: ${(error as Error).message}`));
    }
    store.deleteTask(threadId);
    if (bot.threadId === threadId) switchTo(userId, bot, store.mainThread(bot.id)!);
    else workspace.emitBot(userId, bot);
    return { body: { bot: workspace.botView(bot) } };
  });

  // Teammates of this server work on this computer; there is no cloud desktop of theirs to open.
  router.authed('POST', '/api/bots/:id/computer/join', async (ctx) => {
    await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    throw ApiError.sentence(409, `${bot.name} works on this computer and has no cloud computer to join.`);
  });

  router.authed('POST', '/api/bots/:id/read', async (ctx) => {
    await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    workspace.setUnread(ctx.session.userId, bot.threadId, false);
    return { body: { ok: true } };
  });
}

function receipt(intentId: string, messageId: string, threadId: string, state: string) {
  return { threadId, intent: { intentId, messageId, threadId, state } };
}
