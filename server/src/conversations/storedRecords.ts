// Checked readers of the records the database keeps as JSON text: a row that does not hold the record it
// should (a damaged file, a bug of an older version) is reported as such instead of flowing on mistyped.
import type { TaskWorktree } from '../worktrees/git.js';
import type { BotRecord, Message, ModelSelection, OptionCard, RoomRecord, SeedAnswer, SeedStatus, Sender } from './records.js';

export class StoredRecordError extends Error {}

type Obj = Record<string, unknown>;

function object(value: unknown, what: string): Obj {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new StoredRecordError(`${what} is not an object`);
  return value as Obj;
}

function parse(text: string, what: string): Obj {
  try {
    return object(JSON.parse(text), what);
  } catch (error) {
    if (error instanceof StoredRecordError) throw error;
    throw new StoredRecordError(`${what} is not JSON`);
  }
}

const fail = (what: string, key: string, type: string) => new StoredRecordError(`${what}.${key} is not ${type}`);

function text(o: Obj, key: string, what: string): string {
  if (typeof o[key] !== 'string') throw fail(what, key, 'text');
  return o[key] as string;
}
function number(o: Obj, key: string, what: string): number {
  if (typeof o[key] !== 'number' || !Number.isFinite(o[key])) throw fail(what, key, 'a number');
  return o[key] as number;
}
function flag(o: Obj, key: string, what: string): boolean {
  if (typeof o[key] !== 'boolean') throw fail(what, key, 'a flag');
  return o[key] as boolean;
}
function texts(o: Obj, key: string, what: string): string[] {
  const v = o[key];
  if (!Array.isArray(v) || v.some((t) => typeof t !== 'string')) throw fail(what, key, 'a list of texts');
  return v as string[];
}
/** Copies optional keys of the given kind when present; a present key of the wrong type is refused. */
function optional<T extends object>(target: T, o: Obj, keys: string[], read: (o: Obj, key: string, what: string) => unknown, what: string): void {
  for (const key of keys) if (o[key] !== undefined) (target as Record<string, unknown>)[key] = read(o, key, what);
}

function selection(value: unknown, what: string): ModelSelection {
  const o = object(value, what);
  return { instanceId: text(o, 'instanceId', what), model: text(o, 'model', what) };
}

function card(value: unknown): OptionCard {
  const o = object(value, 'card');
  const result: OptionCard = { title: text(o, 'title', 'card'), subtitle: text(o, 'subtitle', 'card'), options: texts(o, 'options', 'card') };
  optional(result, o, ['answered', 'requestId', 'tool', 'held', 'allowKey', 'purpose'], text, 'card');
  optional(result, o, ['dismissed'], flag, 'card');
  optional(result, o, ['answeredAt'], number, 'card');
  if (o.seedAnswer !== undefined) result.seedAnswer = seedAnswer(o.seedAnswer);
  return result;
}

const SEED_STATUSES = new Set(['recorded', 'starting', 'started', 'uncertain', 'not-started']);

function seedAnswer(value: unknown): SeedAnswer {
  const o = object(value, 'seedAnswer');
  const status = text(o, 'status', 'seedAnswer');
  if (!SEED_STATUSES.has(status)) throw fail('seedAnswer', 'status', 'a known status');
  const receipt: SeedAnswer = { messageId: text(o, 'messageId', 'seedAnswer'), attempt: number(o, 'attempt', 'seedAnswer'), status: status as SeedStatus };
  optional(receipt, o, ['error'], text, 'seedAnswer');
  return receipt;
}

function sender(value: unknown): Sender {
  const o = object(value, 'from');
  return { botId: text(o, 'botId', 'from'), name: text(o, 'name', 'from'), color: text(o, 'color', 'from') };
}

const MESSAGE_KINDS = new Set(['text', 'options', 'activity']);

export function readMessage(json: string): Message {
  const o = parse(json, 'message');
  const role = text(o, 'role', 'message');
  const kind = text(o, 'kind', 'message');
  if (role !== 'user' && role !== 'bot') throw fail('message', 'role', 'user or bot');
  if (!MESSAGE_KINDS.has(kind)) throw fail('message', 'kind', 'a known kind');
  const message: Message = { id: text(o, 'id', 'message'), role, kind: kind as Message['kind'], at: number(o, 'at', 'message') };
  optional(message, o, ['text', 'parentId', 'model'], text, 'message');
  if (o.card !== undefined) message.card = card(o.card);
  if (o.from !== undefined) message.from = sender(o.from);
  if (o.tool !== undefined) {
    const tool = object(o.tool, 'message.tool');
    message.tool = { name: text(tool, 'name', 'message.tool') };
    optional(message.tool, tool, ['ok'], flag, 'message.tool');
  }
  optional(message, o, ['hasImage', 'notice'], flag, 'message');
  if (o.reactions !== undefined) {
    if (!Array.isArray(o.reactions)) throw fail('message', 'reactions', 'a list');
    message.reactions = o.reactions.map((r) => {
      const reaction = object(r, 'reaction');
      return { emoji: text(reaction, 'emoji', 'reaction'), by: text(reaction, 'by', 'reaction') };
    });
  }
  return message;
}

export function readBot(json: string): BotRecord {
  const o = parse(json, 'bot');
  const bot: BotRecord = {
    id: text(o, 'id', 'bot'),
    threadId: text(o, 'threadId', 'bot'),
    name: text(o, 'name', 'bot'),
    title: text(o, 'title', 'bot'),
    description: text(o, 'description', 'bot'),
    notifications: flag(o, 'notifications', 'bot'),
    color: text(o, 'color', 'bot'),
    unread: flag(o, 'unread', 'bot'),
    modelSelection: selection(o.modelSelection, 'bot.modelSelection'),
    createdAt: number(o, 'createdAt', 'bot'),
  };
  optional(bot, o, ['pinned', 'hidden', 'speakReplies', 'taskWorktrees'], flag, 'bot');
  optional(bot, o, ['alwaysAllow'], texts, 'bot');
  optional(bot, o, ['cwd'], text, 'bot');
  if (o.modelFallbacks !== undefined) {
    if (!Array.isArray(o.modelFallbacks)) throw fail('bot', 'modelFallbacks', 'a list');
    bot.modelFallbacks = o.modelFallbacks.map((f) => selection(f, 'bot.modelFallbacks'));
  }
  return bot;
}

export function readRoom(json: string): RoomRecord {
  const o = parse(json, 'room');
  const room: RoomRecord = {
    id: text(o, 'id', 'room'),
    threadId: text(o, 'threadId', 'room'),
    name: text(o, 'name', 'room'),
    memberIds: texts(o, 'memberIds', 'room'),
    bulletin: text(o, 'bulletin', 'room'),
    unread: flag(o, 'unread', 'room'),
    createdAt: number(o, 'createdAt', 'room'),
  };
  optional(room, o, ['dm'], flag, 'room');
  return room;
}

export function readWorktree(json: string): TaskWorktree {
  const o = parse(json, 'worktree');
  const state = text(o, 'state', 'worktree');
  if (state !== 'active' && state !== 'kept') throw fail('worktree', 'state', 'active or kept');
  return { repo: text(o, 'repo', 'worktree'), path: text(o, 'path', 'worktree'), branch: text(o, 'branch', 'worktree'), base: text(o, 'base', 'worktree'), state };
}
