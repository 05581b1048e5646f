// The account's teammates, rooms and transcripts as the clients see them: every change is stored first and
// then announced on the account's event stream with the frame the clients expect for it.
import type { EventHub } from '../events/eventHub.js';
import type { CardV0, ChangePing, Notification, RuntimeEvent } from '../events/frames.js';
import type { BotTask, ConversationStore, MessagePage, ThreadUsage } from './conversationStore.js';
import { newId, type BotRecord, type Message, type RoomRecord } from './records.js';

export interface BotView extends BotRecord {
  busy: boolean;
  tasks?: BotTask[];
  /** What the teammate's own conversation used; its tasks carry their own. */
  usage?: ThreadUsage;
  activeLeafId?: string;
  messages?: Message[];
  hasMore?: boolean;
}

export interface RoomView extends RoomRecord {
  defaultResponder: { kind: string; botId?: string };
  busyBotId?: string;
  messages?: Message[];
  hasMore?: boolean;
}

export class Workspace {
  /** Teammates with a turn running, by id; set by the engine. */
  readonly busyBots = new Set<string>();

  constructor(
    readonly store: ConversationStore,
    readonly hub: EventHub,
    readonly now: () => number = Date.now,
  ) {}

  botView(bot: BotRecord, messages?: MessagePage): BotView {
    const view: BotView = { ...bot, busy: this.busyBots.has(bot.id) };
    const tasks = this.store.tasks(bot.id);
    if (tasks.length > 0) view.tasks = tasks;
    const usage = this.store.conversationUsage(bot.id);
    if (usage !== undefined) view.usage = usage;
    const leaf = this.store.activeLeaf(bot.threadId);
    if (leaf !== undefined) view.activeLeafId = leaf;
    if (messages !== undefined) {
      view.messages = messages.messages;
      view.hasMore = messages.hasMore;
    }
    return view;
  }

  roomView(room: RoomRecord, messages?: MessagePage): RoomView {
    const first = room.memberIds[0];
    const view: RoomView = {
      ...room,
      defaultResponder: first === undefined ? { kind: 'none' } : { kind: 'bot', botId: first },
    };
    const busy = room.memberIds.find((id) => this.busyBots.has(id));
    if (busy !== undefined) view.busyBotId = busy;
    if (messages !== undefined) {
      view.messages = messages.messages;
      view.hasMore = messages.hasMore;
    }
    return view;
  }

  emitBot(userId: string, bot: BotRecord): void {
    this.hub.emit(userId, { kind: 'bot', bot: this.botView(bot) });
  }

  emitRoom(userId: string, room: RoomRecord): void {
    this.hub.emit(userId, { kind: 'group', group: this.roomView(room) });
  }

  /** Stores a new message at the end of the thread and announces it. */
  post(userId: string, threadId: string, message: Omit<Message, 'id' | 'at'> & { id?: string; at?: number }): Message {
    const stored = this.store.appendMessage(userId, threadId, { id: newId('m'), at: this.now(), ...message } as Message);
    this.hub.emit(userId, { kind: 'message', threadId, message: stored });
    return stored;
  }

  /** Stores a changed message (unless `store` is false: a growing reply is stored now and then) and announces it. */
  patch(userId: string, threadId: string, message: Message, store = true): void {
    if (store) this.store.updateMessage(message);
    this.hub.emit(userId, { kind: 'message.patch', threadId, message });
  }

  /** Marks the teammate's or room's conversation unread (a teammate said something) or read. */
  setUnread(userId: string, threadId: string, unread: boolean): void {
    const owner = this.store.threadOwner(userId, threadId);
    if (owner === undefined) return;
    if (owner.kind === 'bot') {
      if (owner.bot.unread === unread) return;
      owner.bot.unread = unread;
      this.store.saveBot(userId, owner.bot);
      this.emitBot(userId, owner.bot);
    } else {
      if (owner.room.unread === unread) return;
      owner.room.unread = unread;
      this.store.saveRoom(userId, owner.room);
      this.emitRoom(userId, owner.room);
    }
  }

  /**
   * Announces a teammate's busy change, and the change of every room it belongs to; `fresh` when the record
   * was just read, so it need not be read again.
   */
  setBusy(userId: string, bot: BotRecord, busy: boolean, fresh = false): void {
    if (busy) this.busyBots.add(bot.id);
    else this.busyBots.delete(bot.id);
    const current = fresh ? bot : this.store.bot(userId, bot.id);
    if (current === undefined) return;
    this.emitBot(userId, current);
    for (const room of this.store.rooms(userId)) {
      if (room.memberIds.includes(bot.id)) this.emitRoom(userId, room);
    }
  }

  /** Announces a message stored already (a turn's or a transaction's own write). */
  announceMessage(userId: string, threadId: string, message: Message): void {
    this.hub.emit(userId, { kind: 'message', threadId, message });
  }

  /** Announces which branch of a conversation is showing; without a leaf, that it has none. */
  announceLeaf(userId: string, threadId: string, activeLeafId: string | undefined): void {
    this.hub.emit(userId, { kind: 'thread', threadId, ...(activeLeafId !== undefined ? { activeLeafId } : {}) });
  }

  announceBotDeleted(userId: string, botId: string): void {
    this.hub.emit(userId, { kind: 'bot.deleted', botId });
  }

  announceRoomDeleted(userId: string, roomId: string): void {
    this.hub.emit(userId, { kind: 'group.deleted', groupId: roomId });
  }

  /** A turn's progress as it streams (text as it grows, and how the turn ended). */
  announceRuntime(userId: string, event: RuntimeEvent): void {
    this.hub.emit(userId, { kind: 'runtime', event });
  }

  notify(userId: string, notification: Notification): void {
    this.hub.emit(userId, { kind: 'notify', notification });
  }

  announceCard(userId: string, threadId: string, card: CardV0): void {
    this.hub.emit(userId, { kind: 'card.v0', threadId, card });
  }

  announceCardRemoved(userId: string, threadId: string, cardId: string): void {
    this.hub.emit(userId, { kind: 'card.v0.removed', threadId, cardId });
  }

  /** Tells the account's devices that something they keep a copy of changed. */
  announceAccountChange(userId: string, ping: ChangePing): void {
    this.hub.emit(userId, { kind: 'account.change', ping });
  }

  private readonly configListeners: (() => void)[] = [];

  /** Runs `listener` whenever the server's settings change, before the clients are told. */
  onConfig(listener: () => void): void {
    this.configListeners.push(listener);
  }

  /** Tells every signed-in client that the server's settings changed (engines, keys, owner switches). */
  announceConfig(): void {
    for (const listener of this.configListeners) listener();
    this.hub.broadcast({ kind: 'config' });
  }
}
