// Foreground calls from a phone: a call rings, is accepted, carries spoken messages that the teammate answers
// in the call's conversation, and ends. A call lives in this process only (a restart ends it; the phone then
// finds it unknown). The phone proves each request of a call with the token it chose when placing it; only a
// hash of that token is kept.
import { createHash, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';
import type { Clock } from '../clock.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId, type BotRecord } from '../conversations/records.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine, TurnHandle } from '../engine/teammateEngine.js';
import { ApiError } from '../http/respond.js';
import { escapeAttachmentTags } from '../engine/attachments.js';

/** A call that nobody accepts stops ringing after this long. */
export const RING_MS = 60_000;
/** A connected call ends when nothing happened in it for this long. */
export const CALL_IDLE_MS = 30 * 60_000;
/** An enrollment's code stays valid this long. */
export const ENROLLMENT_MS = 10 * 60_000;
/** A calendar grant serves its call for at most this long. */
export const GRANT_MS = 60 * 60_000;
/** Ended calls are forgotten after this long. */
const FORGET_MS = 60 * 60_000;
export const MAX_REPLY_UNITS = 16_000;
const CODE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

export type TurnState = 'starting' | 'working' | 'completed' | 'failed' | 'uncertain' | 'cancelled';

export interface CallRecord {
  id: string;
  botId: string;
  threadId: string;
  state: 'ringing' | 'connected' | 'ended';
  revision: number;
  expiresAt: number;
  endReason?: string;
  turn?: { requestId: string; state: TurnState; messageId?: string; reply?: string; error?: string };
}

export type EnrollmentState = 'waiting' | 'approving' | 'ready' | 'consumed' | 'cancelled' | 'expired';

export interface Grant {
  id: string;
  label: string;
  calendarId: string;
  expiresAt: number;
}

export interface Enrollment {
  id: string;
  code: string;
  state: EnrollmentState;
  expiresAt: number;
  /** Present between approval and the read that hands it out. */
  pendingToken?: string;
  tokenHash?: Buffer;
  grant?: Grant;
  withdraw(): void;
}

interface Call {
  userId: string;
  record: CallRecord;
  tokenHash: Buffer;
  turn?: TurnHandle;
  enrollments: Map<string, Enrollment>;
  endedAt?: number;
}

export const hashToken = (token: string) => createHash('sha256').update(token).digest();
const sameHash = (a: Buffer, b: Buffer) => a.length === b.length && timingSafeEqual(a, b);

export function enrollmentCode(): string {
  let code = '';
  for (let i = 0; i < 8; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
  return code;
}

export const newCalendarToken = () => randomBytes(32).toString('hex');

/** The first `max` UTF-16 units of a text, never splitting a surrogate pair. */
function cut(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max;
  return text.slice(0, end);
}

export class Calls {
  private readonly calls = new Map<string, Call>();

  constructor(
    private readonly store: ConversationStore,
    private readonly workspace: Workspace,
    private readonly engine: TeammateEngine,
    private readonly clock: Clock,
  ) {}

  private key(userId: string, callId: string): string {
    return `${userId}\u0000${callId}`;
  }

  private change(call: Call, update: (record: CallRecord) => void): void {
    update(call.record);
    call.record.revision += 1;
  }

  private end(call: Call, reason: string): void {
    if (call.record.state === 'ended') return;
    call.turn?.cancel();
    for (const enrollment of call.enrollments.values()) enrollment.withdraw();
    this.change(call, (r) => {
      r.state = 'ended';
      r.endReason = reason;
    });
    call.endedAt = this.clock.now();
  }

  /** Ends calls whose time ran out and forgets calls that ended long ago. */
  private sweep(): void {
    const now = this.clock.now();
    for (const [key, call] of this.calls) {
      if (call.record.state !== 'ended' && now >= call.record.expiresAt) this.end(call, call.record.state === 'ringing' ? 'missed' : 'timed-out');
      if (call.endedAt !== undefined && now - call.endedAt > FORGET_MS) this.calls.delete(key);
    }
  }

  /** The call named by the phone, proven by its token. */
  find(userId: string, botId: string, callId: string, token: string | undefined): Call {
    this.sweep();
    const call = this.calls.get(this.key(userId, callId));
    if (call === undefined || call.record.botId !== botId) throw ApiError.sentence(404, 'That call is no longer on this computer.');
    if (token === undefined || !sameHash(hashToken(token), call.tokenHash)) throw ApiError.sentence(403, 'This request does not belong to that call.');
    return call;
  }

  place(userId: string, bot: BotRecord, callId: string, threadId: string, token: string): CallRecord {
    this.sweep();
    const known = this.calls.get(this.key(userId, callId));
    if (known !== undefined) {
      const same = this.find(userId, bot.id, callId, token);
      if (same.record.threadId !== threadId) throw ApiError.sentence(409, 'A different call was already placed with this id.');
      return same.record;
    }
    const isThreadOfBot = this.store.mainThread(bot.id) === threadId || this.store.tasks(bot.id).some((t) => t.threadId === threadId);
    if (!isThreadOfBot) throw ApiError.sentence(404, 'That conversation is no longer on this teammate.');
    const call: Call = {
      userId,
      record: { id: callId, botId: bot.id, threadId, state: 'ringing', revision: 0, expiresAt: this.clock.now() + RING_MS },
      tokenHash: hashToken(token),
      enrollments: new Map(),
    };
    this.calls.set(this.key(userId, callId), call);
    return call.record;
  }

  accept(call: Call): CallRecord {
    if (call.record.state === 'ended') throw ApiError.sentence(409, 'This call has ended.');
    if (call.record.state === 'ringing') {
      this.change(call, (r) => {
        r.state = 'connected';
        r.expiresAt = this.clock.now() + CALL_IDLE_MS;
      });
    }
    return call.record;
  }

  hangUp(call: Call): CallRecord {
    this.end(call, 'hung-up');
    return call.record;
  }

  /** A spoken message: the user's message in the call's conversation, and a turn of the teammate on it. */
  say(call: Call, requestId: string, text: string): CallRecord {
    const { record, userId } = call;
    if (record.turn?.requestId === requestId) return record;
    if (record.state !== 'connected') throw ApiError.sentence(409, record.state === 'ended' ? 'This call has ended.' : 'Accept the call first.');
    if (record.turn !== undefined && (record.turn.state === 'starting' || record.turn.state === 'working')) {
      throw ApiError.sentence(409, 'Wait for the reply, then speak again.');
    }
    const bot = this.store.bot(userId, record.botId);
    if (bot === undefined || this.store.threadOwner(userId, record.threadId) === undefined) {
      this.end(call, 'conversation-gone');
      throw ApiError.sentence(409, 'This call has ended.');
    }
    this.workspace.post(userId, record.threadId, { role: 'user', kind: 'text', text: escapeAttachmentTags(text) });
    this.change(call, (r) => {
      r.turn = { requestId, state: 'starting' };
      r.expiresAt = this.clock.now() + CALL_IDLE_MS;
    });
    const settle = (update: (turn: NonNullable<CallRecord['turn']>) => void) => {
      if (call.record.turn?.requestId !== requestId) return;
      this.change(call, (r) => update(r.turn!));
    };
    call.turn = this.engine.start(userId, bot, record.threadId, undefined, {
      intent: text,
      started: () => settle((t) => (t.state = 'working')),
      ended: (outcome, detail) => {
        call.turn = undefined;
        settle((t) => {
          if (outcome === 'completed') {
            t.state = 'completed';
            const reply = this.store.newest(record.threadId, 20).messages.reverse().find((m) => m.role === 'bot' && m.kind === 'text');
            if (reply !== undefined) t.messageId = reply.id;
            t.reply = cut(detail.text ?? reply?.text ?? '', MAX_REPLY_UNITS);
          } else if (outcome === 'aborted') {
            t.state = 'cancelled';
          } else {
            t.state = 'failed';
            t.error = detail.error ?? 'The teammate could not answer.';
          }
        });
        if (call.record.state === 'connected') call.record.expiresAt = this.clock.now() + CALL_IDLE_MS;
      },
    });
    return call.record;
  }

  // Calendar enrollment: the phone asks to plan with this computer's calendar; the user allows it on a card in
  // the call's conversation, and the phone then picks its calendar token up once.

  enroll(call: Call, id: string, calendarLabel: string, ask: (code: string) => { answer: Promise<{ behavior: string; message?: string }>; withdraw(): void }): Enrollment {
    const known = call.enrollments.get(id);
    if (known !== undefined) return this.current(known);
    if (call.record.state === 'ended') throw ApiError.sentence(409, 'This call has ended.');
    if (call.enrollments.size >= 20) throw ApiError.sentence(409, 'Too many calendar connections were started in this call.');
    const code = enrollmentCode();
    const question = ask(code);
    const enrollment: Enrollment = { id, code, state: 'waiting', expiresAt: this.clock.now() + ENROLLMENT_MS, withdraw: question.withdraw };
    call.enrollments.set(id, enrollment);
    void question.answer.then((answer) => {
      const allowed = answer.behavior === 'allow' || (answer.behavior === 'answer' && answer.message === 'Allow');
      if (enrollment.state !== 'waiting' && enrollment.state !== 'approving') return;
      if (!allowed || this.clock.now() >= enrollment.expiresAt) {
        enrollment.state = allowed ? 'expired' : 'cancelled';
        return;
      }
      const token = newCalendarToken();
      enrollment.pendingToken = token;
      enrollment.tokenHash = hashToken(token);
      enrollment.grant = { id: newId('cg'), label: calendarLabel, calendarId: 'local', expiresAt: Math.min(this.clock.now() + GRANT_MS, call.record.expiresAt + GRANT_MS) };
      enrollment.state = 'ready';
    });
    return enrollment;
  }

  /** The enrollment as of now: one whose code ran out unanswered has expired. */
  current(enrollment: Enrollment): Enrollment {
    if ((enrollment.state === 'waiting' || enrollment.state === 'approving') && this.clock.now() >= enrollment.expiresAt) {
      enrollment.state = 'expired';
      enrollment.withdraw();
    }
    return enrollment;
  }

  enrollment(call: Call, id: unknown): Enrollment {
    const enrollment = typeof id === 'string' ? call.enrollments.get(id) : undefined;
    if (enrollment === undefined) throw ApiError.sentence(404, 'That calendar connection is no longer on this computer.');
    return this.current(enrollment);
  }

  cancelEnrollment(enrollment: Enrollment): void {
    if (enrollment.state === 'waiting' || enrollment.state === 'approving' || enrollment.state === 'ready') {
      enrollment.state = 'cancelled';
      delete enrollment.pendingToken;
      enrollment.withdraw();
    }
  }

  /** The grant a calendar token of this call stands for, while it lasts. */
  grantFor(call: Call, token: string | undefined): Grant {
    if (call.record.state === 'ended') throw ApiError.sentence(409, 'This call has ended.');
    const hash = token === undefined ? undefined : hashToken(token);
    for (const enrollment of call.enrollments.values()) {
      if (hash === undefined || enrollment.tokenHash === undefined || !sameHash(hash, enrollment.tokenHash)) continue;
      if (enrollment.state !== 'consumed' || enrollment.grant === undefined || this.clock.now() >= enrollment.grant.expiresAt) break;
      return enrollment.grant;
    }
    throw ApiError.sentence(403, 'This call may not read the calendar. Connect the calendar again.');
  }

  /** Ends every call of the account (its data is going away). */
  endAccount(userId: string): void {
    for (const [key, call] of this.calls) {
      if (call.userId !== userId) continue;
      this.end(call, 'account-deleted');
      this.calls.delete(key);
    }
  }
}
