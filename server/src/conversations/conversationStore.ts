// Teammates, rooms, their threads' messages and the send intents, kept in the server's database per account.
import { type Db, inTransaction } from '../database.js';
import type { BotRecord, Message, RoomRecord } from './records.js';
import { readBot, readMessage, readRoom, readWorktree } from './storedRecords.js';
import type { TaskWorktree } from '../worktrees/git.js';
import { uploadedImages } from '../engine/attachments.js';

interface RecordRow {
  record: string;
}

export interface IntentRow {
  intent_id: string;
  bot_id: string;
  thread_id: string;
  message_id: string;
  text: string;
  state: string;
}

interface ThreadRow {
  thread_id: string;
  bot_id: string;
  title: string | null;
  created_at: number;
  input_tokens: number;
  output_tokens: number;
  turns: number;
  cost_usd: number | null;
  worktree: string | null;
}

/** What the settled turns of one thread used; the cost only when every turn's was known. */
export interface ThreadUsage {
  input: number;
  output: number;
  turns: number;
  costUsd?: number;
}

/** A task thread of a teammate as the fleet read carries it. */
export interface BotTask {
  threadId: string;
  title: string;
  createdAt: number;
  worktree?: TaskWorktree;
  usage?: ThreadUsage;
}

function usageOf(t: ThreadRow): ThreadUsage | undefined {
  if (t.turns <= 0) return undefined;
  return { input: t.input_tokens, output: t.output_tokens, turns: t.turns, ...(t.cost_usd !== null ? { costUsd: t.cost_usd } : {}) };
}

export type ThreadOwner = { kind: 'bot'; bot: BotRecord } | { kind: 'room'; room: RoomRecord };

export interface MessagePage {
  messages: Message[];
  hasMore: boolean;
}

/** How many of an account's newest messages a search for one or two characters reads. */
export const SHORT_SEARCH_READ = 2_000;

export class ConversationStore {
  private readonly s;

  constructor(private readonly db: Db) {
    this.s = {
      botsOfUser: db.prepare<[string], RecordRow>('SELECT record FROM bots WHERE user_id = ? ORDER BY created_at, rowid'),
      everyBot: db.prepare<[], RecordRow & { user_id: string }>('SELECT user_id, record FROM bots ORDER BY created_at, rowid'),
      bot: db.prepare<[string, string], RecordRow>('SELECT record FROM bots WHERE id = ? AND user_id = ?'),
      botByThread: db.prepare<[string, string], RecordRow>(
        'SELECT b.record FROM bot_threads t JOIN bots b ON b.id = t.bot_id WHERE t.thread_id = ? AND t.user_id = ?',
      ),
      insertBot: db.prepare('INSERT INTO bots (id, user_id, thread_id, record, created_at) VALUES (?, ?, ?, ?, ?)'),
      updateBot: db.prepare('UPDATE bots SET record = ?, thread_id = ? WHERE id = ? AND user_id = ?'),
      insertThread: db.prepare('INSERT INTO bot_threads (thread_id, bot_id, user_id, title, created_at) VALUES (?, ?, ?, ?, ?)'),
      threadsOfBot: db.prepare<[string], ThreadRow>('SELECT * FROM bot_threads WHERE bot_id = ? ORDER BY created_at, rowid'),
      renameThread: db.prepare('UPDATE bot_threads SET title = ? WHERE thread_id = ? AND bot_id = ? AND title IS NOT NULL'),
      deleteThreadRow: db.prepare('DELETE FROM bot_threads WHERE thread_id = ?'),
      setWorktree: db.prepare('UPDATE bot_threads SET worktree = ? WHERE thread_id = ?'),
      addUsage: db.prepare(
        `UPDATE bot_threads SET input_tokens = input_tokens + ?, output_tokens = output_tokens + ?, turns = turns + 1,
          cost_usd = CASE WHEN ? IS NULL THEN cost_usd ELSE coalesce(cost_usd, 0) + ? END WHERE thread_id = ?`,
      ),
      deleteBot: db.prepare('DELETE FROM bots WHERE id = ? AND user_id = ?'),
      roomsOfUser: db.prepare<[string], RecordRow>('SELECT record FROM rooms WHERE user_id = ? ORDER BY created_at, rowid'),
      room: db.prepare<[string, string], RecordRow>('SELECT record FROM rooms WHERE id = ? AND user_id = ?'),
      roomByThread: db.prepare<[string, string], RecordRow>('SELECT record FROM rooms WHERE thread_id = ? AND user_id = ?'),
      insertRoom: db.prepare('INSERT INTO rooms (id, user_id, thread_id, record, created_at) VALUES (?, ?, ?, ?, ?)'),
      updateRoom: db.prepare('UPDATE rooms SET record = ? WHERE id = ? AND user_id = ?'),
      deleteRoom: db.prepare('DELETE FROM rooms WHERE id = ? AND user_id = ?'),
      lastMessage: db.prepare<[string], RecordRow>('SELECT record FROM messages WHERE thread_id = ? ORDER BY position DESC LIMIT 1'),
      setGrowing: db.prepare('UPDATE messages SET growing = ? WHERE id = ?'),
      growing: db.prepare<[], RecordRow>('SELECT record FROM messages WHERE growing IS NOT NULL ORDER BY position'),
      insertMessage: db.prepare('INSERT INTO messages (id, user_id, thread_id, record, open_request) VALUES (?, ?, ?, ?, ?)'),
      updateMessage: db.prepare<[string, string | null, string], { position: number }>(
        'UPDATE messages SET record = ?, open_request = ? WHERE id = ? RETURNING position',
      ),
      indexMessage: db.prepare('INSERT INTO message_search (rowid, body) VALUES (?, ?)'),
      unindexMessage: db.prepare('DELETE FROM message_search WHERE rowid = ?'),
      unindexThread: db.prepare('DELETE FROM message_search WHERE rowid IN (SELECT position FROM messages WHERE thread_id = ?)'),
      message: db.prepare<[string, string], RecordRow & { position: number }>(
        'SELECT record, position FROM messages WHERE id = ? AND thread_id = ?',
      ),
      wholeThread: db.prepare<[string], RecordRow>('SELECT record FROM messages WHERE thread_id = ? ORDER BY position'),
      newest: db.prepare<[string, number], RecordRow>(
        'SELECT record FROM messages WHERE thread_id = ? ORDER BY position DESC LIMIT ?',
      ),
      before: db.prepare<[string, number, number], RecordRow>(
        'SELECT record FROM messages WHERE thread_id = ? AND position < ? ORDER BY position DESC LIMIT ?',
      ),
      from: db.prepare<[string, number, number], RecordRow>(
        'SELECT record FROM messages WHERE thread_id = ? AND position >= ? ORDER BY position LIMIT ?',
      ),
      countBefore: db.prepare<[string, number], { n: number }>(
        'SELECT COUNT(*) AS n FROM messages WHERE thread_id = ? AND position < ?',
      ),
      deleteThread: db.prepare('DELETE FROM messages WHERE thread_id = ?'),
      setAttached: db.prepare('UPDATE messages SET attached = ? WHERE id = ?'),
      attached: db.prepare<[string, string], { attached: string | null }>('SELECT attached FROM messages WHERE id = ? AND thread_id = ?'),
      leaf: db.prepare<[string], { leaf_id: string; branched: number }>('SELECT leaf_id, branched FROM thread_leaves WHERE thread_id = ?'),
      markBranched: db.prepare('UPDATE thread_leaves SET branched = 1 WHERE thread_id = ?'),
      setLeaf: db.prepare('INSERT INTO thread_leaves (thread_id, leaf_id) VALUES (?, ?) ON CONFLICT (thread_id) DO UPDATE SET leaf_id = excluded.leaf_id'),
      deleteLeaf: db.prepare('DELETE FROM thread_leaves WHERE thread_id = ?'),
      openCards: db.prepare<[], RecordRow>('SELECT record FROM messages WHERE open_request IS NOT NULL'),
      openCardsOfUser: db.prepare<[string], RecordRow & { thread_id: string }>(
        'SELECT record, thread_id FROM messages WHERE open_request IS NOT NULL AND user_id = ? ORDER BY position',
      ),
      // A quoted phrase: the trigram index finds it anywhere inside a text, ignoring case.
      searchPhrase: db.prepare<[string, string, number], RecordRow & { thread_id: string }>(
        `SELECT m.record, m.thread_id FROM message_search s JOIN messages m ON m.position = s.rowid
          WHERE message_search MATCH ? AND m.user_id = ? ORDER BY s.rowid DESC LIMIT ?`,
      ),
      // Needles shorter than a trigram are looked for in the texts the index keeps (its content table, a
      // plain table by position: read through the index itself, a range of positions costs ten times
      // more), from the account's SHORT_SEARCH_READ-th newest message on.
      searchShort: db.prepare<[number, string, string, number], RecordRow & { thread_id: string }>(
        `SELECT m.record, m.thread_id FROM message_search_content s JOIN messages m ON m.position = s.id
          WHERE s.id >= ? AND s.c0 LIKE ? ESCAPE '\\' AND m.user_id = ? ORDER BY s.id DESC LIMIT ?`,
      ),
      // The position of the account's message that many places before its newest, if it has that many.
      messageBeyond: db.prepare<[string, number], { position: number }>(
        'SELECT position FROM messages WHERE user_id = ? ORDER BY position DESC LIMIT 1 OFFSET ?',
      ),
      intent: db.prepare<[string, string], IntentRow>('SELECT * FROM send_intents WHERE user_id = ? AND intent_id = ?'),
      insertIntent: db.prepare(
        'INSERT INTO send_intents (user_id, intent_id, bot_id, thread_id, message_id, text, state, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      ),
      deleteIntentsOfBot: db.prepare('DELETE FROM send_intents WHERE user_id = ? AND bot_id = ?'),
    };
  }

  // Teammates

  bots(userId: string): BotRecord[] {
    return this.s.botsOfUser.all(userId).map((r) => readBot(r.record));
  }

  /** Every account's teammates, with the account each belongs to. */
  everyBot(): { userId: string; bot: BotRecord }[] {
    return this.s.everyBot.all().map((r) => ({ userId: r.user_id, bot: readBot(r.record) }));
  }

  bot(userId: string, botId: string): BotRecord | undefined {
    const row = this.s.bot.get(botId, userId);
    return row === undefined ? undefined : (readBot(row.record));
  }

  insertBot(userId: string, bot: BotRecord): void {
    inTransaction(this.db, () => {
      this.s.insertBot.run(bot.id, userId, bot.threadId, JSON.stringify(bot), bot.createdAt);
      this.s.insertThread.run(bot.threadId, bot.id, userId, null, bot.createdAt);
    });
  }

  /** Saves the teammate's record; its `threadId` is the conversation it works in now. */
  saveBot(userId: string, bot: BotRecord): void {
    this.s.updateBot.run(JSON.stringify(bot), bot.threadId, bot.id, userId);
  }

  /** The teammate's own conversation, the one that is not a task. */
  mainThread(botId: string): string | undefined {
    return this.s.threadsOfBot.all(botId).find((t) => t.title === null)?.thread_id;
  }

  /** The teammate's task threads, oldest first, with what their turns used. */
  tasks(botId: string): BotTask[] {
    return this.s.threadsOfBot
      .all(botId)
      .filter((t) => t.title !== null)
      .map((t) => {
        const usage = usageOf(t);
        return {
          threadId: t.thread_id,
          title: t.title!,
          createdAt: t.created_at,
          ...(t.worktree !== null ? { worktree: readWorktree(t.worktree) } : {}),
          ...(usage !== undefined ? { usage } : {}),
        };
      });
  }

  /** What the turns of the teammate's own conversation (the one that is not a task) used, once it has any. */
  conversationUsage(botId: string): ThreadUsage | undefined {
    const main = this.s.threadsOfBot.all(botId).find((t) => t.title === null);
    return main === undefined ? undefined : usageOf(main);
  }

  addTask(userId: string, botId: string, threadId: string, title: string, at: number): void {
    this.s.insertThread.run(threadId, botId, userId, title, at);
  }

  /** Records (or, with undefined, forgets) the worktree a task works in. */
  setWorktree(threadId: string, worktree: TaskWorktree | undefined): void {
    this.s.setWorktree.run(worktree === undefined ? null : JSON.stringify(worktree), threadId);
  }

  renameTask(botId: string, threadId: string, title: string): boolean {
    return this.s.renameThread.run(title, threadId, botId).changes > 0;
  }

  /** Removes a task thread and its messages. */
  deleteTask(threadId: string): void {
    inTransaction(this.db, () => {
      this.s.unindexThread.run(threadId);
      this.s.deleteThread.run(threadId);
      this.s.deleteLeaf.run(threadId);
      this.s.deleteThreadRow.run(threadId);
    });
  }

  /** Counts one settled turn of a teammate's thread and what it used; the cost only when it is known. */
  addUsage(threadId: string, usage: { input: number; output: number; costUsd?: number }): void {
    const cost = usage.costUsd ?? null;
    this.s.addUsage.run(usage.input, usage.output, cost, cost, threadId);
  }

  /** Removes the teammate, every thread of it and its send intents. */
  deleteBot(userId: string, bot: BotRecord): void {
    inTransaction(this.db, () => {
      for (const thread of this.s.threadsOfBot.all(bot.id)) {
        this.s.unindexThread.run(thread.thread_id);
        this.s.deleteThread.run(thread.thread_id);
        this.s.deleteLeaf.run(thread.thread_id);
      }
      this.s.deleteIntentsOfBot.run(userId, bot.id);
      this.s.deleteBot.run(bot.id, userId);
    });
  }

  // Rooms

  rooms(userId: string): RoomRecord[] {
    return this.s.roomsOfUser.all(userId).map((r) => readRoom(r.record));
  }

  room(userId: string, roomId: string): RoomRecord | undefined {
    const row = this.s.room.get(roomId, userId);
    return row === undefined ? undefined : (readRoom(row.record));
  }

  insertRoom(userId: string, room: RoomRecord): void {
    this.s.insertRoom.run(room.id, userId, room.threadId, JSON.stringify(room), room.createdAt);
  }

  saveRoom(userId: string, room: RoomRecord): void {
    this.s.updateRoom.run(JSON.stringify(room), room.id, userId);
  }

  deleteRoom(userId: string, room: RoomRecord): void {
    inTransaction(this.db, () => {
      this.s.unindexThread.run(room.threadId);
      this.s.deleteThread.run(room.threadId);
      this.s.deleteLeaf.run(room.threadId);
      this.s.deleteRoom.run(room.id, userId);
    });
  }

  /** The teammate or room whose thread this is, among the account's own. */
  threadOwner(userId: string, threadId: string): ThreadOwner | undefined {
    const bot = this.s.botByThread.get(threadId, userId);
    if (bot !== undefined) return { kind: 'bot', bot: readBot(bot.record) };
    const room = this.s.roomByThread.get(threadId, userId);
    if (room !== undefined) return { kind: 'room', room: readRoom(room.record) };
    return undefined;
  }

  // Messages

  /**
   * Adds a message to the thread and makes it the tip of the active branch. Its parent is the active branch's
   * tip, unless `parent` names another message (an edit starts a branch beside the message it replaces) or is
   * null (a new first message).
   */
  appendMessage(userId: string, threadId: string, message: Message, parent?: string | null): Message {
    return inTransaction(this.db, () => {
      const stored: Message = { ...message };
      if (stored.role === 'user' && stored.text !== undefined && uploadedImages(stored.text).length > 0) stored.hasImage = true;
      const parentId = parent === undefined ? this.activeLeaf(threadId) : parent;
      if (parentId === null || parentId === undefined) delete stored.parentId;
      else stored.parentId = parentId;
      const { lastInsertRowid } = this.s.insertMessage.run(stored.id, userId, threadId, JSON.stringify(stored), openRequest(stored));
      this.s.indexMessage.run(lastInsertRowid, searchText(stored));
      this.s.setLeaf.run(threadId, stored.id);
      // Only a message placed on a parent of its own choosing can start a second branch.
      if (parent !== undefined) this.s.markBranched.run(threadId);
      return stored;
    });
  }

  /** The tip of the thread's active branch: the leaf last chosen or written. */
  activeLeaf(threadId: string): string | undefined {
    return this.s.leaf.get(threadId)?.leaf_id ?? this.lastMessageId(threadId);
  }

  /** Chooses the branch that holds this message: its newest descendant becomes the tip. */
  chooseBranch(threadId: string, messageId: string): string {
    const children = new Map<string, string>();
    for (const message of this.wholeThread(threadId)) if (message.parentId !== undefined) children.set(message.parentId, message.id);
    let leaf = messageId;
    for (let next = children.get(leaf); next !== undefined; next = children.get(leaf)) leaf = next;
    this.s.setLeaf.run(threadId, leaf);
    return leaf;
  }

  /** Whether the thread has more than one branch (a message was ever edited). */
  isBranched(threadId: string): boolean {
    return this.s.leaf.get(threadId)?.branched === 1;
  }

  /** The newest `limit` messages of the active branch, oldest first (what the teammate reads). */
  activePath(threadId: string, limit: number): Message[] {
    // A thread of one branch is its newest messages; only a branched one needs its tree walked.
    if (!this.isBranched(threadId)) return this.newest(threadId, limit).messages;
    const byId = new Map(this.wholeThread(threadId).map((m) => [m.id, m]));
    const path: Message[] = [];
    for (let id = this.activeLeaf(threadId); id !== undefined && path.length < limit; ) {
      const message = byId.get(id);
      if (message === undefined) break;
      path.push(message);
      id = message.parentId;
    }
    return path.reverse();
  }

  /** Keeps the texts of the local files a message attached, as they were read when it was sent. */
  setAttachedFiles(messageId: string, texts: string[]): void {
    if (texts.length > 0) this.s.setAttached.run(JSON.stringify(texts), messageId);
  }

  /** The texts a message's file tags stand for; empty when it attached none (or none could be read for it). */
  attachedFiles(threadId: string, messageId: string): string[] {
    const value = this.s.attached.get(messageId, threadId)?.attached;
    return value === null || value === undefined ? [] : (JSON.parse(value) as string[]);
  }

  updateMessage(message: Message): void {
    inTransaction(this.db, () => {
      const row = this.s.updateMessage.get(JSON.stringify(message), openRequest(message), message.id);
      if (row === undefined) return;
      this.s.unindexMessage.run(row.position);
      this.s.indexMessage.run(row.position, searchText(message));
    });
  }

  /**
   * Notes that a reply is still being written (`growing`) or has ended. A reply is stored only now and then
   * while it grows, so one that was still growing when the server last stopped is cut short.
   */
  setGrowing(messageId: string, growing: boolean): void {
    inTransaction(this.db, () => this.s.setGrowing.run(growing ? 1 : null, messageId));
  }

  /**
   * Ends the replies that were still growing when the server last stopped (killed, or stopped by a disk that
   * could not take a change): each keeps what was stored of it, followed by `mark`, as a reply whose stream
   * broke off does. Gives how many there were.
   */
  endGrownReplies(mark: string, endsWithMark: (text: string) => boolean): number {
    return inTransaction(this.db, () => {
      const rows = this.s.growing.all();
      for (const row of rows) {
        const message = readMessage(row.record);
        const text = message.text ?? '';
        if (!endsWithMark(text)) {
          message.text = `${text}${mark}`;
          this.updateMessage(message);
        }
        this.s.setGrowing.run(null, message.id);
      }
      return rows.length;
    });
  }

  message(threadId: string, messageId: string): Message | undefined {
    const row = this.s.message.get(messageId, threadId);
    return row === undefined ? undefined : readMessage(row.record);
  }

  lastMessageId(threadId: string): string | undefined {
    const row = this.s.lastMessage.get(threadId);
    return row === undefined ? undefined : readMessage(row.record).id;
  }

  wholeThread(threadId: string): Message[] {
    return this.s.wholeThread.all(threadId).map((r) => readMessage(r.record));
  }

  /** The newest `limit` messages, oldest first. */
  newest(threadId: string, limit: number): MessagePage {
    const rows = this.s.newest.all(threadId, limit + 1);
    const hasMore = rows.length > limit;
    return { messages: rows.slice(0, limit).reverse().map((r) => readMessage(r.record)), hasMore };
  }

  /** The `limit` messages before that message, oldest first; undefined when the message is not in the thread. */
  before(threadId: string, messageId: string, limit: number): MessagePage | undefined {
    const anchor = this.s.message.get(messageId, threadId);
    if (anchor === undefined) return undefined;
    const rows = this.s.before.all(threadId, anchor.position, limit + 1);
    const hasMore = rows.length > limit;
    return { messages: rows.slice(0, limit).reverse().map((r) => readMessage(r.record)), hasMore };
  }

  /** A page of `limit` messages that holds that message near its middle; undefined when it is not in the thread. */
  around(threadId: string, messageId: string, limit: number): MessagePage | undefined {
    const anchor = this.s.message.get(messageId, threadId);
    if (anchor === undefined) return undefined;
    const older = this.s.before.all(threadId, anchor.position, Math.floor((limit - 1) / 2)).reverse();
    const rest = this.s.from.all(threadId, anchor.position, limit - older.length);
    const first = older.length > 0 ? readMessage(older[0].record).id : messageId;
    const firstPosition = this.s.message.get(first, threadId)!.position;
    const hasMore = this.s.countBefore.get(threadId, firstPosition)!.n > 0;
    return { messages: [...older, ...rest].map((r) => readMessage(r.record)), hasMore };
  }

  /**
   * The account's newest messages whose text (or card title) holds `needle`, ignoring case, newest first.
   * The trigram index finds needles of three or more characters without reading every message. A shorter
   * needle has no index to use: it is looked for in the newest SHORT_SEARCH_READ messages only, so its cost
   * does not grow with the history, and `complete` is false when older messages were left unread with fewer
   * than `limit` found.
   */
  search(userId: string, needle: string, limit: number): { found: { threadId: string; message: Message }[]; complete: boolean } {
    if ([...needle].length >= 3) {
      const rows = this.s.searchPhrase.all(`"${needle.replaceAll('"', '""')}"`, userId, limit);
      return { found: rows.map((row) => ({ threadId: row.thread_id, message: readMessage(row.record) })), complete: true };
    }
    const beyond = this.s.messageBeyond.get(userId, SHORT_SEARCH_READ);
    const rows = this.s.searchShort.all(beyond === undefined ? 0 : beyond.position + 1, `%${needle.replace(/[\\%_]/g, (c) => `\\${c}`)}%`, userId, limit);
    const complete = beyond === undefined || rows.length >= limit;
    return { found: rows.map((row) => ({ threadId: row.thread_id, message: readMessage(row.record) })), complete };
  }

  /** The account's cards that still wait for an answer, oldest first. */
  openCards(userId: string): { threadId: string; message: Message }[] {
    return this.s.openCardsOfUser.all(userId).map((row) => ({ threadId: row.thread_id, message: readMessage(row.record) }));
  }

  /**
   * Marks every card that still waits for an answer as dismissed: the turn that asked ended with the previous
   * run of the server, so the card can no longer be answered and must not look pending.
   */
  dismissOrphanedCards(): number {
    return inTransaction(this.db, () => {
      let count = 0;
      for (const row of this.s.openCards.all()) {
        const message = readMessage(row.record);
        if (message.card === undefined) continue;
        message.card.dismissed = true;
        this.updateMessage(message);
        count++;
      }
      return count;
    });
  }

  // Send intents

  intent(userId: string, intentId: string): IntentRow | undefined {
    return this.s.intent.get(userId, intentId);
  }

  insertIntent(userId: string, row: IntentRow, now: number): void {
    this.s.insertIntent.run(userId, row.intent_id, row.bot_id, row.thread_id, row.message_id, row.text, row.state, now);
  }

  transaction<T>(work: () => T): T {
    return inTransaction(this.db, work);
  }
}

/** The request a card message still waits on, or null when it waits on none. */
function openRequest(message: Message): string | null {
  const card = message.card;
  if (card?.requestId === undefined || card.answered !== undefined || card.dismissed === true) return null;
  return card.requestId;
}

/** What the search finds a message by. */
function searchText(message: Message): string {
  return message.text ?? message.card?.title ?? '';
}
