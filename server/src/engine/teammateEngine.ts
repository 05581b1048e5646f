// Teammate turns: the conversation goes to the model provider the teammate's selection names, the reply
// streams out as runtime deltas and message patches, and tool calls that need the user wait for an answer.
import { createHash, randomBytes } from 'node:crypto';
import type { Workspace } from '../conversations/workspace.js';
import type { BotRecord, Message, ModelSelection, OptionCard, RoomRecord } from '../conversations/records.js';
import path from 'node:path';
import type { CardV0, RuntimeEvent } from '../events/frames.js';
import { streamAnthropicMessages } from './anthropicMessages.js';
import { expandAttachments } from './attachments.js';
import { ProviderError, type ChatDelta, type ChatItem, type ChatRequest, type ChatResult, type ToolCall } from './chat.js';
import { streamOpenAiChat } from './openaiChat.js';
import { SETUP_SENTENCE, type ProviderSettings } from './providers.js';
import { ASK_USER, RUN_COMMAND, runCommand, TOOLS, UPDATE_MEMORY } from './tools.js';

/** Tool rounds in one turn before the teammate must answer in words. */
export const MAX_ROUNDS = 8;
/** Messages of the thread given to the model. */
export const HISTORY_MESSAGES = 40;
/** The part of the memory a turn reads. */
export const MEMORY_TURN_BYTES = 16_384;
/** Message patches of a streaming reply are sent at most this often (runtime deltas go out at once). */
const PATCH_INTERVAL_MS = 100;
/** How long an interrupt waits for the turn to wind down before it reports the cleanup as pending. */
export const STOP_WAIT_MS = 8000;

export type Behavior = 'allow' | 'deny' | 'answer';
export type Outcome = 'allowed-once' | 'rejected' | 'answered' | 'unavailable';

interface Answer {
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
}

class TurnAborted extends Error {}

const isoTime = (ms: number) => new Date(ms).toISOString();

export type ChatStreamer = (provider: ProviderSettings, request: ChatRequest, onDelta: (d: ChatDelta) => void) => Promise<ChatResult>;

function streamerFor(provider: ProviderSettings): ChatStreamer {
  return provider.format === 'anthropic-messages' ? streamAnthropicMessages : streamOpenAiChat;
}

export class TeammateEngine {
  private readonly turns = new Map<string, Turn>();
  /** Work waiting for a teammate that is busy (room messages), by teammate id. */
  private readonly queues = new Map<string, (() => void)[]>();
  private readonly requests = new Map<string, OpenRequest>();
  /** Interrupts whose turn had not wound down in time: receipt → the turn still finishing. */
  private readonly pendingStops = new Map<string, { userId: string; botId: string; done: Promise<void> }>();

  constructor(
    private readonly workspace: Workspace,
    private readonly providers: ProviderSettings[],
    /** The server's data folder (uploaded images live under "attachments/<account>"). */
    private readonly dataDir: string,
  ) {}

  isBusy(botId: string): boolean {
    return this.turns.has(botId);
  }

  /** Starts a turn of a teammate in its own thread or in a room; a busy teammate takes it up afterwards. */
  start(userId: string, bot: BotRecord, threadId: string, room?: RoomRecord): void {
    const begin = () => {
      const current = this.workspace.store.bot(userId, bot.id);
      // Queued work for a teammate or room that has since been deleted is dropped.
      if (current === undefined || this.workspace.store.threadOwner(userId, threadId) === undefined) return this.next(bot.id);
      const abort = new AbortController();
      const turn: Turn = { userId, bot: current, threadId, abort, done: Promise.resolve() };
      this.turns.set(bot.id, turn);
      this.workspace.setBusy(userId, current, true);
      turn.done = this.run(turn, room)
        .finally(() => {
          this.turns.delete(bot.id);
          this.workspace.setBusy(userId, current, false);
          this.next(bot.id);
        })
        .catch((error: unknown) => console.error(`[server] a turn ended badly: ${(error as Error)?.message ?? error}`));
    };
    if (this.turns.has(bot.id)) {
      const queue = this.queues.get(bot.id) ?? [];
      queue.push(begin);
      this.queues.set(bot.id, queue);
    } else {
      begin();
    }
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
    if (await settlesWithin(turn.done, STOP_WAIT_MS)) return { stopped: true };
    const receipt = createHash('sha256').update(randomBytes(32)).digest('hex');
    this.pendingStops.set(receipt, { userId, botId, done: turn.done });
    return { stopped: false, receipt };
  }

  /** Stops every turn that answers in that thread (its room is going away). */
  async interruptThread(userId: string, threadId: string): Promise<void> {
    const stopping = [...this.turns.values()].filter((t) => t.userId === userId && t.threadId === threadId);
    for (const turn of stopping) turn.abort.abort();
    await Promise.all(stopping.map((t) => settlesWithin(t.done, STOP_WAIT_MS)));
  }

  /** undefined: the receipt names no stop of this teammate; otherwise whether its cleanup has finished. */
  async retryStopCleanup(userId: string, botId: string, receipt: string): Promise<boolean | undefined> {
    const pending = this.pendingStops.get(receipt);
    if (pending === undefined || pending.userId !== userId || pending.botId !== botId) return undefined;
    if (!(await settlesWithin(pending.done, STOP_WAIT_MS))) return false;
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
      this.workspace.patch(userId, request.threadId, message);
      if (request.permission) this.emitApprovalCard(request, message.card, answer);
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

  private async run(turn: Turn, room: RoomRecord | undefined): Promise<void> {
    const { userId, bot, threadId } = turn;
    const from = room === undefined ? undefined : { botId: bot.id, name: bot.name, color: bot.color };
    const runtime = (type: RuntimeEvent['type'], extra: Omit<RuntimeEvent, 'type' | 'threadId'> = {}) =>
      this.workspace.hub.emit(userId, { kind: 'runtime', event: { type, threadId, ...extra } });
    const say = (text: string) => {
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, ...(from ? { from } : {}) });
      this.workspace.setUnread(userId, threadId, true);
    };

    // The main selection, then its fallbacks, among the engines that are set up.
    const engines = [bot.modelSelection, ...(bot.modelFallbacks ?? [])]
      .map((selection) => ({ selection, provider: this.providers.find((p) => p.instanceId === selection.instanceId) }))
      .filter((e): e is { selection: ModelSelection; provider: ProviderSettings } => e.provider !== undefined && e.provider.unavailable === undefined)
      .map(({ selection, provider }) => ({ provider, model: selection.model === '' ? provider.models[0] : selection.model }));
    if (engines.length === 0) {
      const provider = this.provider(bot);
      const anyReady = this.providers.some((p) => p.unavailable === undefined);
      say(
        anyReady && provider?.unavailable !== undefined
          ? `This teammate’s engine is not set up yet: ${provider.unavailable.charAt(0).toLowerCase()}${provider.unavailable.slice(1)}`
          : SETUP_SENTENCE,
      );
      runtime('turn.completed');
      return;
    }
    let engine = 0;
    const items = this.history(userId, bot, threadId);
    const system = this.systemPrompt(userId, bot, room);

    // The reply being streamed in this round (set from the delta callback).
    const live: { reply?: Message } = {};
    try {
      for (let round = 0; ; round++) {
        const tools = round < MAX_ROUNDS ? TOOLS : [];
        live.reply = undefined;
        let lastPatch = 0;
        let text = '';
        const onDelta = (delta: ChatDelta) => {
          runtime('content.delta', { delta: delta.text, streamKind: delta.stream });
          if (delta.stream !== 'assistant_text') return;
          text += delta.text;
          if (live.reply === undefined) {
            live.reply = this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, ...(from ? { from } : {}) });
            lastPatch = Date.now();
          } else {
            live.reply.text = text;
            if (Date.now() - lastPatch < PATCH_INTERVAL_MS) return;
            this.workspace.patch(userId, threadId, live.reply);
            lastPatch = Date.now();
          }
        };
        let result: ChatResult;
        for (;;) {
          const { provider, model } = engines[engine];
          try {
            result = await streamerFor(provider)(provider, { model, system, items, tools, signal: turn.abort.signal }, onDelta);
            break;
          } catch (error) {
            // A fallback takes over only while nothing of this answer has reached the user.
            if (!(error instanceof ProviderError) || live.reply !== undefined || engine + 1 >= engines.length) throw error;
            engine++;
          }
        }
        if (turn.abort.signal.aborted) throw new TurnAborted();
        this.finishReply(userId, threadId, live.reply, result.text, from);
        if (result.text !== '') this.workspace.setUnread(userId, threadId, true);
        if (result.toolCalls.length === 0) break;
        items.push({ role: 'assistant', text: result.text, toolCalls: result.toolCalls });
        for (const call of result.toolCalls) {
          const output = await this.useTool(turn, call, from);
          items.push({ role: 'tool', callId: call.id, name: call.name, result: output });
        }
      }
      runtime('turn.completed');
    } catch (error) {
      if (turn.abort.signal.aborted || error instanceof TurnAborted) {
        if (live.reply !== undefined) this.finishReply(userId, threadId, live.reply, live.reply.text ?? '', from);
        runtime('turn.aborted');
        return;
      }
      say(error instanceof ProviderError ? error.message : 'Something went wrong while answering. Try again.');
      if (!(error instanceof ProviderError)) console.error(`[server] turn failed: ${(error as Error)?.message ?? error}`);
      runtime('turn.failed');
    }
  }

  /** The reply's last patch carries its whole text; a reply that came without streamed text is posted whole. */
  private finishReply(userId: string, threadId: string, reply: Message | undefined, text: string, from: Message['from']): void {
    if (reply !== undefined) {
      reply.text = text;
      this.workspace.patch(userId, threadId, reply);
    } else if (text !== '') {
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'text', text, ...(from ? { from } : {}) });
    }
  }

  private async useTool(turn: Turn, call: ToolCall, from: Message['from']): Promise<string> {
    const { userId, bot, threadId } = turn;
    const activity = (name: string, ok: boolean) =>
      this.workspace.post(userId, threadId, { role: 'bot', kind: 'activity', tool: { name, ok }, ...(from ? { from } : {}) });

    if (call.name === UPDATE_MEMORY) {
      const text = typeof call.input.text === 'string' ? call.input.text : '';
      if (Buffer.byteLength(text) > 262_144) return 'Not saved: the memory must stay under 256 KB.';
      this.workspace.store.setMemory(userId, bot.id, text);
      activity('Updated its memory', true);
      return 'Saved.';
    }

    if (call.name === ASK_USER) {
      const question = typeof call.input.question === 'string' && call.input.question.trim() !== '' ? call.input.question.trim() : 'Which one?';
      const options = Array.isArray(call.input.options)
        ? call.input.options.filter((o): o is string => typeof o === 'string' && o.trim() !== '').slice(0, 6)
        : [];
      if (options.length === 0) return 'Give at least one option to choose from.';
      const answer = await this.ask(turn, { title: question, subtitle: '', options }, false, from, 'question');
      if (answer.behavior === 'deny') return 'The user declined to answer.';
      return `The user answered: ${answer.message ?? (answer.behavior === 'allow' ? 'Allow' : '')}`;
    }

    if (call.name === RUN_COMMAND) {
      const command = typeof call.input.command === 'string' ? call.input.command.trim() : '';
      if (command === '') return 'No command was given.';
      const reason = typeof call.input.reason === 'string' ? call.input.reason.trim() : '';
      const card: OptionCard = {
        title: `${bot.name} wants to run a command`,
        subtitle: command,
        options: ['Allow', 'Deny'],
        tool: RUN_COMMAND,
        ...(reason !== '' ? { held: reason } : {}),
      };
      const answer = await this.ask(turn, card, true, from, 'approval');
      if (answer.behavior === 'deny') {
        return answer.message === undefined
          ? 'The user denied this command. Do not run it; ask what they would like instead.'
          : `The user denied this command and asks for this instead: ${answer.message}`;
      }
      if (answer.behavior === 'answer') return `The user did not allow the command and answered: ${answer.message}`;
      const result = await runCommand(command, turn.abort.signal);
      if (turn.abort.signal.aborted) throw new TurnAborted();
      activity(`Ran ${command}`, result.ok);
      return result.output;
    }
    return `There is no tool named ${call.name}.`;
  }

  /** Posts the card, tells the user's devices, and waits for the answer (or the turn's end). */
  private ask(turn: Turn, card: OptionCard, permission: boolean, from: Message['from'], notifyKind: string): Promise<Answer> {
    const { userId, bot, threadId } = turn;
    if (turn.abort.signal.aborted) return Promise.reject(new TurnAborted());
    const requestId = `req_${randomBytes(12).toString('base64url')}`;
    const text = permission ? `${bot.name} needs your permission to run a command.` : card.title;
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
          resolve(answer);
        },
      };
      const onAbort = () => {
        // The turn ended before an answer: the card can no longer be answered.
        this.requests.delete(requestId);
        const current = this.workspace.store.message(threadId, message.id);
        if (current?.card !== undefined && current.card.answered === undefined) {
          current.card.dismissed = true;
          this.workspace.patch(userId, threadId, current);
        }
        reject(new TurnAborted());
      };
      turn.abort.signal.addEventListener('abort', onAbort, { once: true });
      this.requests.set(requestId, request);
      if (permission) this.emitApprovalCard(request, { ...card, requestId });
      this.workspace.hub.emit(userId, {
        kind: 'notify',
        notification: { kind: notifyKind, botId: bot.id, botName: bot.name, threadId, title: card.title, body: permission ? card.subtitle : text },
      });
    });
  }

  /** The versioned form of a permission request, for the companion's devices. */
  private emitApprovalCard(request: OpenRequest, card: OptionCard, answer?: Answer): void {
    const now = this.workspace.now();
    const versioned: CardV0 = {
      schemaVersion: '0.1',
      kind: 'approval-request',
      cardId: request.messageId,
      botId: request.botId,
      threadId: request.threadId,
      createdAt: isoTime(request.createdAt),
      updatedAt: isoTime(Math.max(now, request.createdAt)),
      requestId: card.requestId,
      tool: card.tool ?? RUN_COMMAND,
      purpose: card.held ?? '',
      choices: [
        { id: 'allow', label: 'Allow', decision: 'allow' },
        { id: 'deny', label: 'Deny', decision: 'deny' },
      ],
      title: card.title,
      subtitle: card.subtitle,
    };
    if (answer !== undefined && answer.behavior !== 'answer') {
      versioned.answered = { decision: answer.behavior, choiceId: answer.behavior, answeredAt: isoTime(now), deviceKind: 'web' };
    }
    this.workspace.hub.emit(request.userId, { kind: 'card.v0', threadId: request.threadId, card: versioned });
  }

  private systemPrompt(userId: string, bot: BotRecord, room: RoomRecord | undefined): string {
    const lines = [
      `You are ${bot.name}, an AI teammate working with one person in the Tarsel app.`,
      bot.title !== '' ? `Your title: ${bot.title}.` : '',
      bot.description !== '' ? `About you: ${bot.description}` : '',
      'Answer plainly and briefly. Use run_command only when a command on their computer is really needed; they must allow each one.',
    ];
    if (room !== undefined) {
      const names = room.memberIds
        .map((id) => this.workspace.store.bot(userId, id)?.name)
        .filter((n): n is string => n !== undefined)
        .join(', ');
      lines.push(`You are answering in the room "${room.name}" with ${names}. Other teammates' lines are marked with their names.`);
      if (room.bulletin !== '') lines.push(`The room's goal: ${room.bulletin}`);
    }
    const memory = this.workspace.store.memory(userId, bot.id) ?? '';
    if (memory.trim() !== '') {
      const budget = Buffer.from(memory).subarray(0, MEMORY_TURN_BYTES).toString('utf8');
      lines.push('Your memory (your own notes):', budget);
    }
    return lines.filter((l) => l !== '').join('\n');
  }

  /** The thread's recent text messages as the conversation the model continues. */
  private history(userId: string, bot: BotRecord, threadId: string): ChatItem[] {
    const { messages } = this.workspace.store.newest(threadId, HISTORY_MESSAGES);
    const items: ChatItem[] = [];
    for (const message of messages) {
      if (message.kind === 'activity' || message.text === undefined || message.text === '') continue;
      if (message.role === 'user') {
        const { text, images } = expandAttachments(message.text, path.join(this.dataDir, 'attachments', userId));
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
