// The records the clients read: teammates ("bots"), rooms ("groups") and transcript messages. Optional keys are
// left out rather than sent as null; every required key is always written with its type.
import { randomBytes } from 'node:crypto';
import { ID_RULE } from '../http/pathIds.js';

export interface ModelSelection {
  instanceId: string;
  model: string;
}

export interface OptionCard {
  title: string;
  subtitle: string;
  options: string[];
  answered?: string;
  dismissed?: boolean;
  requestId?: string;
  tool?: string;
  held?: string;
  allowKey?: string;
  purpose?: string;
  /** When the answer was given (ms); kept for the versioned form of the card. */
  answeredAt?: number;
  /** The welcome card's answer receipt: the user's answer message and how far starting on it got. */
  seedAnswer?: SeedAnswer;
}

export type SeedStatus = 'recorded' | 'starting' | 'started' | 'uncertain' | 'not-started';

export interface SeedAnswer {
  messageId: string;
  attempt: number;
  status: SeedStatus;
  error?: string;
}

export interface ToolActivity {
  name: string;
  ok?: boolean;
  /** What a voice may read out of the line: never the command or the tool's arguments. */
  spoken?: string;
}

export interface Sender {
  botId: string;
  name: string;
  color: string;
}

export interface Message {
  id: string;
  role: 'user' | 'bot';
  kind: 'text' | 'options' | 'activity';
  at: number;
  text?: string;
  card?: OptionCard;
  tool?: ToolActivity;
  parentId?: string;
  from?: Sender;
  reactions?: { emoji: string; by: string }[];
  /** The model that wrote a teammate's reply when it was not the teammate's main model ("model · engine"). */
  model?: string;
  /** The message carries an image (an uploaded attachment), fetched by its id. */
  hasImage?: boolean;
  /**
   * The server's own line about a turn (why it could not answer, that it was stopped): shown in the
   * conversation, but never given to the model as something the teammate said.
   */
  notice?: boolean;
}

/** What the server keeps of a teammate; `busy`, `messages` and `hasMore` are added when it is sent. */
export interface BotRecord {
  id: string;
  threadId: string;
  name: string;
  title: string;
  description: string;
  notifications: boolean;
  color: string;
  unread: boolean;
  modelSelection: ModelSelection;
  createdAt: number;
  pinned?: boolean;
  hidden?: boolean;
  speakReplies?: boolean;
  taskWorktrees?: boolean;
  modelFallbacks?: ModelSelection[];
  /** Allow keys the user granted with "always allow": the engine runs those steps without asking. */
  alwaysAllow?: string[];
  /** The folder on this machine the teammate works in (its commands run there); the home folder when absent. */
  cwd?: string;
}

export interface RoomRecord {
  id: string;
  threadId: string;
  name: string;
  memberIds: string[];
  bulletin: string;
  unread: boolean;
  createdAt: number;
  dm?: boolean;
}

export const BOT_COLORS = ['blue', 'purple', 'green', 'orange', 'teal', 'pink', 'cyan', 'coral', 'red', 'yellow'] as const;

// Random bytes for ids are drawn a hundred ids at a time: one call costs about as much as the small ones.
let idBytes = Buffer.alloc(0);
let idOffset = 0;

/** A new id that satisfies the clients' id rule (letters, digits, "_" and "-" only). */
export function newId(prefix: string): string {
  if (idOffset + 12 > idBytes.length) {
    idBytes = randomBytes(1200);
    idOffset = 0;
  }
  const id = idBytes.toString('base64url', idOffset, idOffset + 12);
  idOffset += 12;
  return `${prefix}_${id}`;
}

/** The clients' id rule: 1–128 bytes of A-Z a-z 0-9 _ -. */
export function isValidId(text: unknown): text is string {
  return typeof text === 'string' && ID_RULE.test(text);
}
