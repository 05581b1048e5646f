// Teammate turns: the conversation goes to the model provider the teammate's selection names, the reply
// streams out as runtime deltas and message patches, and tool calls that need the user wait for an answer.
import { createHash, randomBytes } from 'node:crypto';
import type { Workspace } from '../conversations/workspace.js';
import type { BotRecord, Message, ModelSelection, OptionCard, RoomRecord } from '../conversations/records.js';
import path from 'node:path';
import { versionedCard } from '../conversations/versionedCards.js';
import type { RuntimeEvent } from '../events/frames.js';
import { streamAnthropicMessages } from './anthropicMessages.js';
import { engineWorkFolder, runCliTurn } from './cliEngines.js';
import { expandAttachments } from './attachments.js';
import { NO_MACHINE_POWERS, PROVIDERS_NOT_SHARED } from '../auth/ownerSettings.js';
import { ProviderError, type ChatDelta, type ChatItem, type ChatRequest, type ChatResult, type DeltaSink, type ToolCall, type ToolSpec } from './chat.js';
import { streamOpenAiChat } from './openaiChat.js';
import { firstWorkingProvider, SETUP_SENTENCE, type ProviderSettings } from './providers.js';
import type { ActivityStore } from '../memory/activityStore.js';
import type { MemoryStore } from '../memory/memoryStore.js';
import { secretIn } from '../memory/secrets.js';
import { PriceTable } from './prices.js';
import { ASK_USER, KILL_GRACE_MS, RUN_COMMAND, runCommand, TOOLS, UPDATE_MEMORY } from './tools.js';
import type { McpTurnTools } from '../mcp/mcpServers.js';

/** Tool rounds in one turn before the teammate must answer in words. */
export const MAX_ROUNDS = 8;
/** Messages of the thread given to the model. */
export const HISTORY_MESSAGES = 40;
/** The part of the memory a turn reads. */
export const MEMORY_TURN_BYTES = 16_384;
/** Message patches of a streaming reply are sent at most this often (runtime deltas go out at once). */
const PATCH_INTERVAL_MS = 100;
/** A streaming reply is written to the database at most this often, and once more when it ends. */
const STORE_INTERVAL_MS = 1000;
/** Appended to a reply whose stream broke off before the provider finished it. */
export const CUT_OFF_MARK = '\n\n[cut off]';
/** Appended to a reply the user stopped; a turn stopped before any reply leaves the mark alone. */
export const STOPPED_MARK = '\n\n[stopped]';
/** Whether a reply's text already ends with one of the marks above (or is a stop's mark alone). */
export const endsWithMark = (text: string): boolean =>
  text.endsWith(CUT_OFF_MARK) || text.endsWith(STOPPED_MARK) || text === STOPPED_MARK.trim();
/** How long an interrupt waits for the turn to wind down before it reports the cleanup as pending. */
export const STOP_WAIT_MS = 8000;

export interface EngineTiming {
  stopWaitMs: number;
  killGraceMs: number;
  /** How long a provider may send nothing before its call is given up (PROVIDER_SILENCE_MS unless set). */
  providerSilenceMs?: number;
}

export type Behavior = 'allow' | 'deny' | 'answer';
export type Outcome = 'allowed-once' | 'rejected' | 'answered' | 'unavailable';

export interface Answer {
  behavior: Behavior;
  message?: string;
}

interface OpenRequest {
  userId: string;
  botId: string;
  threadId: string;
  messageId: string;
  permission: boolean;
  createdAt: number;
  resolve: (answer: Answer) => void;
}

interface Turn {
  userId: string;
  bot: BotRecord;
  threadId: string;
  abort: AbortController;
  done: Promise<void>;
  hooks: TurnHooks;
  /** The steps of this turn, for its explanation. */
  decisions: string[];
}

export type TurnOutcome = 'completed' | 'failed' | 'aborted';

/** What a caller that started a turn (a routine run, a webhook call, a task) learns of it. */
export interface TurnHooks {
  /** What the turn is for, for its explanation; defaults to the user's message. */
  intent?: string;
  started?(): void;
  /** The turn waits on the user's answer (true) or goes on (false). */
  waiting?(waiting: boolean): void;
  /** The turn ended; `dropped` when it never ran (its teammate or conversation went away, or it was cancelled). */
  ended?(outcome: TurnOutcome | 'dropped', detail: { text?: string; error?: string }): void;
}

export interface TurnHandle {
  /** Takes a queued turn out of the queue, or stops it while it runs. */
  cancel(): void;
}

class TurnAborted extends Error {}

/** What an account's teammates may use of this server: its computer, and its model providers. */
export interface TurnAccess {
  mayUseMachine(userId: string): boolean;
  mayUseProviders(userId: string): boolean;
}

/** Until the server says otherwise, no account's teammate may use the computer or the providers. */
const NO_ACCESS: TurnAccess = { mayUseMachine: () => false, mayUseProviders: () => false };


export type ChatStreamer = (provider: ProviderSettings, request: ChatRequest, onDelta: DeltaSink) => Promise<ChatResult>;

export function streamerFor(provider: ProviderSettings): ChatStreamer {
  return provider.format === 'anthropic-messages' ? streamAnthropicMessages : streamOpenAiChat;
}

export class TeammateEngine {
  private readonly turns = new Map<string, Turn>();
  /** Work waiting for a teammate that is busy (room messages), by teammate id. */
  private readonly queues = new Map<string, (() => void)[]>();
  private readonly requests = new Map<string, OpenRequest>();
  /** Interrupts whose turn had not wound down in time: receipt → the turn still finishing. */
  private readonly pendingStops = new Map<string, { userId: string; botId: string; done: Promise<void> }>();

  /** The MCP tool servers whose tools a turn offers (set once the server has read them). */
  toolServers?: { forTurn(botId: string): Promise<McpTurnTools | undefined> };
  /** Who may run commands and tool servers, and who may use the providers (set once the server knows its owner). */
  access: TurnAccess = NO_ACCESS;

  constructor(
    private readonly workspace: Workspace,
    private readonly providers: ProviderSettings[],
    /** The server's data folder (uploaded images live under "attachments/<account>"). */
    private readonly dataDir: string,
    private readonly memory: MemoryStore,
    private readonly activity: ActivityStore,
    private readonly prices: PriceTable = new PriceTable(),
    /** How long a stop waits for the turn to wind down, and a stopped command's grace before SIGKILL. */
    private readonly timing: EngineTiming = { stopWaitMs: STOP_WAIT_MS, killGraceMs: KILL_GRACE_MS },
  ) {}

  isBusy(botId: string): boolean {
    return this.turns.has(botId);
  }

  /** Starts a turn of a teammate in its own thread or in a room; a busy teammate takes it up afterwards. */
  start(userId: string, bot: BotRecord, threadId: string, room?: RoomRecord, hooks: TurnHooks = {}): TurnHandle {
    let cancelled = false;
    let running: Turn | undefined;
    const begin = () => {
      const current = this.workspace.store.bot(userId, bot.id);
      // Queued work for a teammate or room that has since been deleted is dropped.
      if (cancelled || current === undefined || this.workspace.store.threadOwner(userId, threadId) === undefined) {
        hooks.ended?.('dropped', {});
        return this.next(bot.id);
      }
      const abort = new AbortController();
      const turn: Turn = { userId, bot: current, threadId, abort, done: Promise.resolve(), hooks, decisions: [] };
      running = turn;
      this.turns.set(bot.id, turn);
      this.workspace.setBusy(userId, current, true, true);
      hooks.started?.();
      // The turn's work (its history, the provider call) starts once the frames held now are written: sends
      // that arrived together are all accepted, and their messages out on the streams, before any of them
      // sets up its call.
      turn.done = new Promise<void>((resolve) => this.workspace.hub.afterFlush(resolve))
        .then(() => this.run(turn, room))
        .then(
          (end) => {
            this.explain(turn, end);
            hooks.ended?.(end.outcome, end);
          },
          (error: unknown) => {
            console.error(`[server] a turn ended badly: ${(error as Error)?.message ?? error}`);
            hooks.ended?.('failed', { error: 'Something went wrong while answering.' });
          },
        )
        .finally(() => {
          this.turns.delete(bot.id);
          this.workspace.setBusy(userId, current, false);
          this.next(bot.id);
        });
    };
    if (this.turns.has(bot.id)) {
      const queue = this.queues.get(bot.id) ?? [];
      queue.push(begin);
      this.queues.set(bot.id, queue);
    } else {
      begin();
    }
    return {
      cancel: () => {
        cancelled = true;
        running?.abort.abort();
      },
    };
  }

  /** The explanation of a finished turn: what it was asked, the steps it took and how it ended. */
  private explain(turn: Turn, end: { outcome: TurnOutcome; text?: string; error?: string }): void {
    const { bot, threadId, userId } = turn;
    if (this.workspace.store.bot(userId, bot.id) === undefined) return;
    const intent = turn.hooks.intent ?? this.lastUserText(threadId) ?? '';
    const outcome = end.outcome === 'completed' ? 'done' : end.outcome === 'failed' ? 'failed' : 'partial';
    const findings = end.outcome === 'completed' ? end.text : end.error;
    this.activity.addWhy(bot.id, {
      runId: newRunId(),
      threadId,
      at: this.workspace.now(),
      intent: clip(intent, 500),
      decisions: turn.decisions,
      outcome,
      ...(findings !== undefined && findings !== '' ? { findings: clip(findings, 1000) } : {}),
    });
  }

  private lastUserText(threadId: string): string | undefined {
    const messages = this.workspace.store.activePath(threadId, HISTORY_MESSAGES);
    return messages.reverse().find((m) => m.role === 'user' && m.text !== undefined)?.text;
  }

  private next(botId: string): void {
    const queue = this.queues.get(botId);
    const following = queue?.shift();
    if (queue !== undefined && queue.length === 0) this.queues.delete(botId);
    following?.();
  }

  /**
   * Stops the teammate's running turn; room messages queued for it were acknowledged and still get their
   * turn. True once the turn has wound down; otherwise a receipt with which the cleanup can be checked again.
   */
  async interrupt(userId: string, botId: string): Promise<{ stopped: true } | { stopped: false; receipt: string }> {
    const turn = this.turns.get(botId);
    if (turn === undefined || turn.userId !== userId) return { stopped: true };
    // Aborting also withdraws an open approval card of the turn (see ask()).
    turn.abort.abort();
    if (await settlesWithin(turn.done, this.timing.stopWaitMs)) return { stopped: true };
    const receipt = createHash('sha256').update(randomBytes(32)).digest('hex');
    this.pendingStops.set(receipt, { userId, botId, done: turn.done });
    return { stopped: false, receipt };
  }

  /** Stops every turn that answers in that thread (its room is going away). */
  async interruptThread(userId: string, threadId: string): Promise<void> {
    const stopping = [...this.turns.values()].filter((t) => t.userId === userId && t.threadId === threadId);
    for (const turn of stopping) turn.abort.abort();
    await Promise.all(stopping.map((t) => settlesWithin(t.done, this.timing.stopWaitMs)));
  }

  /** undefined: the receipt names no stop of this teammate; otherwise whether its cleanup has finished. */
  async retryStopCleanup(userId: string, botId: string, receipt: string): Promise<boolean | undefined> {
    const pending = this.pendingStops.get(receipt);
    if (pending === undefined || pending.userId !== userId || pending.botId !== botId) return undefined;
    if (!(await settlesWithin(pending.done, this.timing.stopWaitMs))) return false;
    this.pendingStops.delete(receipt);
    return true;
  }

  /** Records the user's answer to an open request once; the waiting turn goes on with it. */
  respond(userId: string, botId: string, requestId: string, answer: Answer): Outcome {
    const request = this.requests.get(requestId);
    if (request === undefined || request.userId !== userId || request.botId !== botId) return 'unavailable';
    this.requests.delete(requestId);
    const message = this.workspace.store.message(request.threadId, request.messageId);
    if (message?.card !== undefined) {
      message.card.answered = answer.behavior === 'allow' ? 'Allow' : answer.behavior === 'deny' ? (answer.message ?? 'Deny') : answer.message!;
      message.card.answeredAt = this.workspace.now();
      this.workspace.patch(userId, request.threadId, message);
      this.emitCard(userId, botId, request.threadId, message);
      if (request.permission) {
        this.activity.addAudit(botId, {
          at: this.workspace.now(),
          action: message.card.tool ?? RUN_COMMAND,
          decision: answer.behavior === 'allow' ? 'approved' : 'denied',
          summary: message.card.subtitle,
        });
      }
    }
    request.resolve(answer);
    return answer.behavior === 'allow' ? 'allowed-once' : answer.behavior === 'deny' ? 'rejected' : 'answered';
  }

  /** Ends every turn (the server is stopping); resolves once they have wound down, or after `waitMs`. */
  async stopAll(waitMs = 1000): Promise<void> {
    this.queues.clear();
    const turns = [...this.turns.values()];
    for (const turn of turns) turn.abort.abort();
    await settlesWithin(Promise.all(turns.map((t) => t.done)).then(() => undefined), waitMs);
  }

  private provider(bot: BotRecord): ProviderSettings | undefined {
    return this.providers.find((p) => p.instanceId === bot.modelSelection.instanceId);
  }

  private async run(turn: Turn, room: RoomRecord | undefined): Promise<{ outcome: TurnOutcome; text?: string; error?: string }> {
    const { userId, bot, threadId } = turn;
    const from = room === undefined ? undefined : { botId: bot.id, name: bot.name, color: bot.color };
    const runtime = (type: RuntimeEvent['type'], extra: Omit<RuntimeEvent, 'type' | 'threadId'> = {}) =>
      this.workspace.announceRuntime(userId, { type, threadId, ...extra });
    const say = (text: string) => {
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, notice: true, ...(from ? { from } : {}) });
      this.workspace.setUnread(userId, threadId, true);
    };

    // The main selection, then its fallbacks, among the engines that are set up.
    const main = this.provider(bot);
    // A command-line engine answers alone: it has no fallback, and its own tools follow its own settings.
    const onCli = main?.cliEngine !== undefined;
    const engines = (onCli ? [bot.modelSelection] : [bot.modelSelection, ...(bot.modelFallbacks ?? [])])
      .map((selection) => ({ selection, provider: this.providers.find((p) => p.instanceId === selection.instanceId) }))
      .filter((e): e is { selection: ModelSelection; provider: ProviderSettings } => e.provider !== undefined && e.provider.unavailable === undefined)
      .map(({ selection, provider }) => ({ provider, model: selection.model === '' ? provider.models[0] : selection.model }));
    // A teammate made before any provider was set up (or whose provider has since gone) answers through the
    // server's first working provider rather than not at all; the reply names the model that wrote it.
    const stand = engines.length === 0 && !onCli ? firstWorkingProvider(this.providers) : undefined;
    if (stand !== undefined) engines.push({ provider: stand, model: stand.models[0] });
    // The program runs on this computer as the server's user: only for accounts with this computer's powers.
    if (onCli && !this.access.mayUseMachine(userId)) {
      say(NO_MACHINE_POWERS);
      runtime('turn.completed');
      return { outcome: 'failed', error: NO_MACHINE_POWERS };
    }
    // The providers' keys and credit are the owner's: another account uses them only when the owner shares
    // them, and then no request at all goes out for it.
    if (!onCli && !this.access.mayUseProviders(userId)) {
      say(PROVIDERS_NOT_SHARED);
      runtime('turn.completed');
      return { outcome: 'failed', error: PROVIDERS_NOT_SHARED };
    }
    if (engines.length === 0) {
      const anyReady = this.providers.some((p) => p.unavailable === undefined);
      const sentence =
        anyReady && main?.unavailable !== undefined
          ? `This teammate’s engine is not set up yet. ${main.unavailable} Or choose another engine in this teammate’s settings, under Engine.`
          : SETUP_SENTENCE;
      // The turn itself ends normally (the sentence is its answer); whoever started it learns it did no work.
      say(sentence);
      runtime('turn.completed');
      return { outcome: 'failed', error: sentence };
    }
    // The main model is the first engine only when it is set up; otherwise every engine here is a fallback.
    const mainReady = main !== undefined && main.unavailable === undefined;
    let engine = 0;
    const items = this.history(userId, bot, threadId);
    const system = this.systemPrompt(userId, bot, room);

    // The reply being streamed in this round (set from the delta callback).
    const live: { reply?: Message } = {};
    // Once a tool has run, the turn's work has effects: a fallback must not redo it.
    let toolRan = false;
    let finalText = '';
    // What the provider calls of this turn used; the cost only while every call's price is known.
    const used: { input: number; output: number; costUsd?: number; reported: boolean } = { input: 0, output: 0, costUsd: 0, reported: false };
    const settle = () => {
      if (!used.reported) return;
      this.workspace.store.addUsage(threadId, { input: used.input, output: used.output, ...(used.costUsd !== undefined ? { costUsd: used.costUsd } : {}) });
    };
    let mcp: McpTurnTools | undefined;
    // Commands and tool servers run on this computer as the server's own user: only for the owner's teammates
    // and those of accounts the owner allowed.
    const machine = this.access.mayUseMachine(userId);
    try {
      mcp = machine && !onCli ? await this.toolServers?.forTurn(bot.id) : undefined;
      if (turn.abort.signal.aborted) throw new TurnAborted();
      const offered: ToolSpec[] = onCli ? [] : [
        ...(machine ? TOOLS : TOOLS.filter((t) => t.name !== RUN_COMMAND)),
        ...(mcp?.offered ?? []).map((t) => ({
          name: t.modelName,
          description: `${t.tool.description ?? t.tool.name} (tool ${t.tool.name} of ${t.server.name}; the user must allow each call)`,
          parameters: t.tool.inputSchema,
        })),
      ];
      for (let round = 0; ; round++) {
        const tools = round < MAX_ROUNDS ? offered : [];
        live.reply = undefined;
        let lastPatch = 0;
        let lastStore = 0;
        let text = '';
        const answeredBy = () => (engine > 0 || !mainReady ? `${engines[engine].model} · ${engines[engine].provider.displayName}` : undefined);
        const onDelta = (delta: ChatDelta): Promise<void> | undefined => {
          runtime('content.delta', { delta: delta.text, streamKind: delta.stream });
          if (delta.stream !== 'assistant_text') return;
          text += delta.text;
          const now = Date.now();
          if (live.reply === undefined) {
            const model = answeredBy();
            live.reply = this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, ...(from ? { from } : {}), ...(model ? { model } : {}) });
            // Until it ends, the stored reply is known to be unfinished: a server that stops meanwhile marks it
            // as cut off when it starts again.
            this.workspace.store.setGrowing(live.reply.id, true);
            lastPatch = lastStore = now;
            // The reply's first frame is what the user waits for: it is written out before the rest of the
            // answer (often in the same read, and many answers arrive together) is worked through.
            return new Promise<void>((resolve) => this.workspace.hub.afterFlush(resolve));
          } else {
            live.reply.text = text;
            if (now - lastPatch < PATCH_INTERVAL_MS) return;
            // Every patch carries the whole text (the clients replace the message); the database gets it
            // only now and then, and whole at the end.
            const store = now - lastStore >= STORE_INTERVAL_MS;
            this.workspace.patch(userId, threadId, live.reply, store);
            lastPatch = now;
            if (store) lastStore = now;
          }
        };
        let result: ChatResult;
        for (;;) {
          const { provider, model } = engines[engine];
          try {
            const request = { model, system, items, tools, signal: turn.abort.signal, silenceMs: this.timing.providerSilenceMs };
            result =
              provider.cliEngine !== undefined
                ? await runCliTurn(provider.cliEngine, request, { folder: this.cliFolder(userId, bot.id, threadId), killGraceMs: this.timing.killGraceMs }, onDelta)
                : await streamerFor(provider)(provider, request, onDelta);
            break;
          } catch (error) {
            // A fallback takes over only while the turn has done nothing: no tool has run and nothing of
            // this answer has reached the user.
            if (!(error instanceof ProviderError) || toolRan || live.reply !== undefined || engine + 1 >= engines.length) throw error;
            engine++;
          }
        }
        if (result.usage !== undefined) {
          const { provider, model } = engines[engine];
          used.reported = true;
          used.input += result.usage.input;
          used.output += result.usage.output;
          const cost = this.prices.cost(provider.instanceId, model, result.usage.input, result.usage.output);
          used.costUsd = cost === undefined || used.costUsd === undefined ? undefined : used.costUsd + cost;
        }
        if (turn.abort.signal.aborted) throw new TurnAborted();
        const model = answeredBy();
        // A teammate on the server's first working provider had no main model to fail: the reply's model
        // line says which one answered.
        if (model !== undefined && round === 0 && stand === undefined) {
          this.workspace.post(userId, threadId, {
            role: 'bot',
            kind: 'activity',
            tool: { name: `Answered with ${model}: the main model failed`, ok: true },
            ...(from ? { from } : {}),
          });
        }
        this.finishReply(userId, threadId, live.reply, result.text, from, model);
        if (result.text !== '') {
          finalText = result.text;
          this.workspace.setUnread(userId, threadId, true);
        }
        if (result.toolCalls.length === 0) break;
        items.push({ role: 'assistant', text: result.text, toolCalls: result.toolCalls });
        for (const call of result.toolCalls) {
          toolRan = true;
          const output = await this.useTool(turn, call, from, mcp);
          items.push({ role: 'tool', callId: call.id, name: call.name, result: output });
        }
      }
      settle();
      runtime('turn.completed');
      return { outcome: 'completed', text: finalText };
    } catch (error) {
      settle();
      const partial = live.reply;
      if (turn.abort.signal.aborted || error instanceof TurnAborted) {
        // The transcript says the turn was stopped: the reply so far keeps its text with the mark, and a turn
        // stopped before it answered leaves the mark on its own.
        if (partial !== undefined) this.finishReply(userId, threadId, partial, `${partial.text ?? ''}${STOPPED_MARK}`, from, partial.model);
        else this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text: STOPPED_MARK.trim(), notice: true, ...(from ? { from } : {}) });
        runtime('turn.aborted');
        return { outcome: 'aborted', error: 'Stopped.' };
      }
      // A reply that broke off keeps what arrived, marked as cut off, and the turn fails with the reason.
      if (partial !== undefined) this.finishReply(userId, threadId, partial, `${partial.text ?? ''}${CUT_OFF_MARK}`, from, partial.model);
      const sentence = error instanceof ProviderError ? error.message : 'Something went wrong while answering. Try again.';
      say(sentence);
      if (!(error instanceof ProviderError)) console.error(`[server] turn failed: ${(error as Error)?.message ?? error}`);
      runtime('turn.failed');
      return { outcome: 'failed', error: sentence };
    } finally {
      // The tool servers wind down in the background; the teammate is free again at once.
      void mcp?.close();
    }
  }

  /** The reply's last patch carries its whole text; a reply that came without streamed text is posted whole. */
  private finishReply(userId: string, threadId: string, reply: Message | undefined, text: string, from: Message['from'], model?: string): void {
    if (reply !== undefined) {
      reply.text = text;
      this.workspace.patch(userId, threadId, reply);
      this.workspace.store.setGrowing(reply.id, false);
    } else if (text !== '') {
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, ...(from ? { from } : {}), ...(model ? { model } : {}) });
    }
  }

  /**
   * The user's answer to a step that needs permission; a standing "always allow" rule answers at once. `text`
   * is the card message's line in the transcript: it says what the permission is for.
   */
  private async approve(turn: Turn, card: OptionCard & { allowKey: string; tool: string }, from: Message['from'], summary: string, text: string): Promise<Answer> {
    const { userId, bot } = turn;
    const current = this.workspace.store.bot(userId, bot.id);
    if (current?.alwaysAllow?.includes(card.allowKey) !== true) return this.ask(turn, card, true, from, 'approval', text);
    this.activity.addAudit(bot.id, { at: this.workspace.now(), action: card.tool, decision: 'auto', rule: card.allowKey, summary });
    return { behavior: 'allow' };
  }

  private async useTool(turn: Turn, call: ToolCall, from: Message['from'], mcp: McpTurnTools | undefined): Promise<string> {
    const { userId, bot, threadId } = turn;
    // `spoken` is what a call reads aloud while the teammate works: a short line without the command's text.
    const activity = (name: string, ok: boolean, spoken: string) =>
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'activity', tool: { name, ok, spoken }, ...(from ? { from } : {}) });

    if (call.name === UPDATE_MEMORY) {
      const text = typeof call.input.text === 'string' ? call.input.text : '';
      if (Buffer.byteLength(text) > 262_144) return 'Not saved: the memory must stay under 256 KB.';
      const secret = secretIn(text);
      if (secret !== undefined) return `Not saved: it looks like it holds ${secret}. Keep secrets out of memory.`;
      this.memory.replace(bot.id, text, 'agent');
      turn.decisions.push('Updated its memory');
      activity('Updated its memory', true, 'Updated its memory');
      return 'Saved.';
    }

    if (call.name === ASK_USER) {
      const question = typeof call.input.question === 'string' && call.input.question.trim() !== '' ? call.input.question.trim() : 'Which one?';
      const options = Array.isArray(call.input.options)
        ? call.input.options.filter((o): o is string => typeof o === 'string' && o.trim() !== '').slice(0, 6)
        : [];
      if (options.length === 0) return 'Give at least one option to choose from.';
      turn.decisions.push(`Asked: ${clip(question, 200)}`);
      const answer = await this.ask(turn, { title: question, subtitle: '', options }, false, from, 'question');
      if (answer.behavior === 'deny') return 'The user declined to answer.';
      return `The user answered: ${answer.message ?? (answer.behavior === 'allow' ? 'Allow' : '')}`;
    }

    if (call.name === RUN_COMMAND) {
      // Asked again at the call: the grant may have ended during the turn, and a model may call a tool it
      // was not offered. No card is posted, so no answer or standing rule can let it run.
      if (!this.access.mayUseMachine(userId)) {
        turn.decisions.push('Could not run a command (this account may not use this computer)');
        return `Not run: ${NO_MACHINE_POWERS}`;
      }
      const command = typeof call.input.command === 'string' ? call.input.command.trim() : '';
      if (command === '') return 'No command was given.';
      const reason = typeof call.input.reason === 'string' ? call.input.reason.trim() : '';
      const allowKey = commandAllowKey(command);
      const card: OptionCard = {
        title: `${bot.name} wants to run a command`,
        subtitle: command,
        options: ['Allow', 'Deny'],
        tool: RUN_COMMAND,
        allowKey,
        ...(reason !== '' ? { held: reason } : {}),
      };
      const answer = await this.approve(turn, { ...card, allowKey, tool: RUN_COMMAND }, from, command, `${bot.name} needs your permission to run a command.`);
      if (answer.behavior === 'deny') {
        turn.decisions.push(`Did not run ${clip(command, 200)} (denied)`);
        return answer.message === undefined
          ? 'The user denied this command. Do not run it; ask what they would like instead.'
          : `The user denied this command and asks for this instead: ${answer.message}`;
      }
      if (answer.behavior === 'answer') return `The user did not allow the command and answered: ${answer.message}`;
      const result = await runCommand(command, turn.abort.signal, this.timing.killGraceMs, this.workingFolder(userId, bot.id, threadId));
      if (turn.abort.signal.aborted) throw new TurnAborted();
      turn.decisions.push(`Ran ${clip(command, 200)}${result.ok ? '' : ' (it failed)'}`);
      activity(`Ran ${command}`, result.ok, 'Ran a command');
      return result.output;
    }
    const offered = this.access.mayUseMachine(userId) ? mcp?.find(call.name) : undefined;
    if (offered !== undefined) {
      // A tool server's tool acts outside the conversation like a command does: each call needs the user's permission.
      const args = call.input;
      const shown = clip(JSON.stringify(args), 2000);
      const label = `${offered.tool.name} (${offered.server.name})`;
      const card = {
        title: `${bot.name} wants to use ${label}`,
        subtitle: shown,
        options: ['Allow', 'Deny'],
        tool: offered.modelName,
        allowKey: `mcp:${offered.server.name}:${offered.tool.name}`,
      };
      const answer = await this.approve(turn, card, from, `${label} ${shown}`, `${bot.name} needs your permission to use ${offered.tool.name} from the tool server ${offered.server.name}.`);
      if (answer.behavior !== 'allow') {
        turn.decisions.push(`Did not use ${label} (denied)`);
        return answer.message === undefined ? 'The user denied this tool call. Do not retry it; ask what they would like instead.' : `The user did not allow the tool call and answered: ${answer.message}`;
      }
      const result = await mcp!.call(offered, args, turn.abort.signal);
      if (turn.abort.signal.aborted) throw new TurnAborted();
      turn.decisions.push(`Used ${label}${result.ok ? '' : ' (it failed)'}`);
      activity(`Used ${label}`, result.ok, `Used ${offered.tool.name}`);
      return result.text;
    }
    return `There is no tool named ${call.name}.`;
  }

  /** Where a command-line engine works: the task's worktree, else the teammate's folder, else its own folder here. */
  private cliFolder(userId: string, botId: string, threadId: string): string {
    return this.workingFolder(userId, botId, threadId) ?? engineWorkFolder(this.dataDir, botId);
  }

  /** Where a turn's commands run: its task's worktree, else the teammate's folder, else the home folder. */
  private workingFolder(userId: string, botId: string, threadId: string): string | undefined {
    if (!this.access.mayUseMachine(userId)) return undefined;
    const worktree = this.workspace.store.tasks(botId).find((t) => t.threadId === threadId)?.worktree;
    return worktree?.path ?? this.workspace.store.bot(userId, botId)?.cwd;
  }

  /** Posts the card, tells the user's devices, and waits for the answer (or the turn's end). */
  private ask(turn: Turn, card: OptionCard, permission: boolean, from: Message['from'], notifyKind: string, text: string = card.title): Promise<Answer> {
    const { userId, bot, threadId } = turn;
    if (turn.abort.signal.aborted) return Promise.reject(new TurnAborted());
    const requestId = `req_${randomBytes(12).toString('base64url')}`;
    const message = this.workspace.post(userId, threadId, {
      role: 'bot',
      kind: 'options',
      text,
      card: { ...card, requestId },
      ...(from ? { from } : {}),
    });
    return new Promise<Answer>((resolve, reject) => {
      const request: OpenRequest = {
        userId,
        botId: bot.id,
        threadId,
        messageId: message.id,
        permission,
        createdAt: message.at,
        resolve: (answer) => {
          turn.abort.signal.removeEventListener('abort', onAbort);
          turn.hooks.waiting?.(false);
          resolve(answer);
        },
      };
      const onAbort = () => {
        // The turn ended before an answer: the card can no longer be answered.
        this.requests.delete(requestId);
        this.dismissCard(userId, threadId, message.id);
        reject(new TurnAborted());
      };
      turn.abort.signal.addEventListener('abort', onAbort, { once: true });
      this.requests.set(requestId, request);
      turn.hooks.waiting?.(true);
      this.emitCard(userId, bot.id, threadId, message);
      this.workspace.notify(userId, { kind: notifyKind, botId: bot.id, botName: bot.name, threadId, title: card.title, body: permission ? card.subtitle : text });
    });
  }

  private dismissCard(userId: string, threadId: string, messageId: string): void {
    const current = this.workspace.store.message(threadId, messageId);
    if (current?.card !== undefined && current.card.answered === undefined) {
      current.card.dismissed = true;
      this.workspace.patch(userId, threadId, current);
      this.workspace.announceCardRemoved(userId, threadId, current.id);
    }
  }

  /**
   * Asks the user a question in a teammate's conversation outside any turn (a device asks for something only
   * the user may grant). The answer comes through `respond` like any card's; `withdraw` dismisses the card.
   */
  askUser(userId: string, bot: BotRecord, threadId: string, card: OptionCard): { answer: Promise<Answer>; withdraw(): void } {
    const requestId = `req_${randomBytes(12).toString('base64url')}`;
    const message = this.workspace.post(userId, threadId, { role: 'bot', kind: 'options', text: card.title, card: { ...card, requestId } });
    let resolve!: (answer: Answer) => void;
    const answer = new Promise<Answer>((r) => (resolve = r));
    this.requests.set(requestId, { userId, botId: bot.id, threadId, messageId: message.id, permission: false, createdAt: message.at, resolve });
    this.emitCard(userId, bot.id, threadId, message);
    this.workspace.notify(userId, { kind: 'question', botId: bot.id, botName: bot.name, threadId, title: card.title, body: card.subtitle });
    return {
      answer,
      withdraw: () => {
        if (this.requests.delete(requestId)) this.dismissCard(userId, threadId, message.id);
      },
    };
  }

  /** The versioned form of a card, for the companion's devices. */
  private emitCard(userId: string, botId: string, threadId: string, message: Message): void {
    const card = versionedCard(botId, threadId, message);
    if (card !== undefined) this.workspace.announceCard(userId, threadId, card);
  }

  private systemPrompt(userId: string, bot: BotRecord, room: RoomRecord | undefined): string {
    const lines = [
      `You are ${bot.name}, an AI teammate working with one person in the Tarsel app.`,
      bot.title !== '' ? `Your title: ${bot.title}.` : '',
      bot.description !== '' ? `About you: ${bot.description}` : '',
      this.access.mayUseMachine(userId)
        ? 'Answer plainly and briefly. Use run_command only when a command on their computer is really needed; they must allow each one.'
        : 'Answer plainly and briefly.',
    ];
    if (room !== undefined) {
      const names = room.memberIds
        .map((id) => this.workspace.store.bot(userId, id)?.name)
        .filter((n): n is string => n !== undefined)
        .join(', ');
      lines.push(`You are answering in the room "${room.name}" with ${names}. Other teammates' lines are marked with their names.`);
      if (room.bulletin !== '') lines.push(`The room's goal: ${room.bulletin}`);
    }
    const memory = this.memory.text(bot.id);
    if (memory.trim() !== '') {
      const budget = Buffer.from(memory).subarray(0, MEMORY_TURN_BYTES).toString('utf8');
      lines.push('Your memory (your own notes):', budget);
    }
    return lines.filter((l) => l !== '').join('\n');
  }

  /** The thread's recent text messages as the conversation the model continues. */
  private history(userId: string, bot: BotRecord, threadId: string): ChatItem[] {
    // The conversation is the active branch: replies to messages the user has since edited are left behind.
    const messages = this.workspace.store.activePath(threadId, HISTORY_MESSAGES);
    const items: ChatItem[] = [];
    for (const message of messages) {
      if (message.kind === 'activity' || message.notice === true || message.text === undefined || message.text === '') continue;
      if (message.role === 'user') {
        const attached = this.workspace.store.attachedFiles(threadId, message.id);
        const { text, images } = expandAttachments(message.text, path.join(this.dataDir, 'attachments', userId), attached);
        items.push(images.length > 0 ? { role: 'user', text, images } : { role: 'user', text });
      }
      else if (message.from === undefined || message.from.botId === bot.id) {
        items.push({ role: 'assistant', text: message.text, toolCalls: [] });
      } else {
        items.push({ role: 'user', text: `${message.from.name}: ${message.text}` });
      }
    }
    // A conversation starts with the user; drop the teammate's greeting lines before the first user line.
    while (items.length > 0 && items[0].role !== 'user') items.shift();
    return items;
  }
}

/** The allow key of a command: an "always allow" grant covers exactly that command line. */
export function commandAllowKey(command: string): string {
  return `${RUN_COMMAND}:${command}`;
}

function clip(text: string, max: number): string {
  return text.length <= max ? text : `${text.slice(0, max - 1)}…`;
}

function newRunId(): string {
  return `run_${randomBytes(12).toString('base64url')}`;
}

function settlesWithin(promise: Promise<void>, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    promise.then(
      () => {
        clearTimeout(timer);
        resolve(true);
      },
      () => {
        clearTimeout(timer);
        resolve(true);
      },
    );
  });
}
