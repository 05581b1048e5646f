// The frames of the live event stream, one variant per kind. A frame is flat: its kind and payload keys side
// by side; the hub adds the sequence number when it sends it.
import type { Message } from '../conversations/records.js';
import type { BotView, RoomView } from '../conversations/workspace.js';

export interface Notification {
  kind: string;
  botId: string;
  botName: string;
  threadId: string;
  title: string;
  body: string;
}

export interface RuntimeEvent {
  type: 'content.delta' | 'turn.completed' | 'turn.failed' | 'turn.aborted';
  threadId: string;
  delta?: string;
  streamKind?: 'assistant_text' | 'reasoning_text';
}

export type CardV0 = {
  schemaVersion: '0.1';
  kind: 'approval-request' | 'question' | 'running-task' | 'finished-task';
  cardId: string;
  botId: string;
  threadId: string;
  createdAt: string;
  updatedAt: string;
} & Record<string, unknown>;

export interface ChangePing {
  schemaVersion: '0.1';
  type: 'change-ping';
  scope: string;
  id?: string;
  fromDeviceId: string;
  at: string;
}

export type Frame =
  | { kind: 'message'; threadId: string; message: Message }
  | { kind: 'message.patch'; threadId: string; message: Message }
  | { kind: 'thread'; threadId: string; activeLeafId?: string }
  | { kind: 'bot'; bot: BotView }
  | { kind: 'bot.deleted'; botId: string }
  | { kind: 'group'; group: RoomView }
  | { kind: 'group.deleted'; groupId: string }
  | { kind: 'notify'; notification: Notification }
  | { kind: 'runtime'; event: RuntimeEvent }
  | { kind: 'card.v0'; threadId: string; card: CardV0 }
  | { kind: 'card.v0.removed'; threadId: string; cardId: string }
  | { kind: 'account.change'; ping: ChangePing }
  | { kind: 'config' };
