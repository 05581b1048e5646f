// Webhooks, the attempts to call them and the signatures already seen (to refuse replays), per account.
import { type Db, inTransaction } from '../database.js';

export interface Webhook {
  id: string;
  userId: string;
  botId: string;
  endpointId: string;
  name: string;
  prompt: string;
  enabled: boolean;
  verificationPending: boolean;
  sealedSecret: string;
  deliveryCount: number;
  lastReceivedAt?: number;
}

export interface WebhookAttempt {
  id: string;
  webhookId: string;
  receivedAt: number;
  outcome: 'accepted' | 'captured' | 'duplicate' | 'ignored' | 'rejected';
  statusCode: number;
  eventName?: string;
  reason?: string;
}

interface WebhookRow {
  id: string;
  user_id: string;
  bot_id: string;
  endpoint_id: string;
  name: string;
  prompt: string;
  enabled: number;
  verification_pending: number;
  sealed_secret: string;
  delivery_count: number;
  last_received_at: number | null;
}

interface AttemptRow {
  id: string;
  webhook_id: string;
  received_at: number;
  outcome: WebhookAttempt['outcome'];
  status_code: number;
  event_name: string | null;
  reason: string | null;
}

const toWebhook = (r: WebhookRow): Webhook => ({
  id: r.id,
  userId: r.user_id,
  botId: r.bot_id,
  endpointId: r.endpoint_id,
  name: r.name,
  prompt: r.prompt,
  enabled: r.enabled === 1,
  verificationPending: r.verification_pending === 1,
  sealedSecret: r.sealed_secret,
  deliveryCount: r.delivery_count,
  ...(r.last_received_at !== null ? { lastReceivedAt: r.last_received_at } : {}),
});

const toAttempt = (r: AttemptRow): WebhookAttempt => ({
  id: r.id,
  webhookId: r.webhook_id,
  receivedAt: r.received_at,
  outcome: r.outcome,
  statusCode: r.status_code,
  ...(r.event_name !== null ? { eventName: r.event_name } : {}),
  ...(r.reason !== null ? { reason: r.reason } : {}),
});

const LISTED_ATTEMPTS = 100;
const KEPT_ATTEMPTS = 500;

export class WebhookStore {
  private readonly s;

  constructor(private readonly db: Db) {
    this.s = {
      ofUser: db.prepare<[string], WebhookRow>('SELECT * FROM webhooks WHERE user_id = ? ORDER BY created_at, rowid'),
      byId: db.prepare<[string, string], WebhookRow>('SELECT * FROM webhooks WHERE id = ? AND user_id = ?'),
      byEndpoint: db.prepare<[string], WebhookRow>('SELECT * FROM webhooks WHERE endpoint_id = ?'),
      insert: db.prepare(
        `INSERT INTO webhooks (id, user_id, bot_id, endpoint_id, name, prompt, enabled, verification_pending, sealed_secret, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      ),
      setEnabled: db.prepare('UPDATE webhooks SET enabled = ?, verification_pending = ? WHERE id = ? AND user_id = ?'),
      rotate: db.prepare('UPDATE webhooks SET endpoint_id = ?, sealed_secret = ? WHERE id = ? AND user_id = ?'),
      forgetSignatures: db.prepare('DELETE FROM webhook_signatures WHERE webhook_id = ?'),
      delete: db.prepare('DELETE FROM webhooks WHERE id = ? AND user_id = ?'),
      deleteAttempts: db.prepare('DELETE FROM webhook_attempts WHERE webhook_id = ? AND user_id = ?'),
      delivered: db.prepare('UPDATE webhooks SET delivery_count = delivery_count + 1, last_received_at = ? WHERE id = ?'),
      received: db.prepare('UPDATE webhooks SET last_received_at = ? WHERE id = ?'),
      insertAttempt: db.prepare(
        `INSERT INTO webhook_attempts (id, user_id, webhook_id, received_at, outcome, status_code, event_name, reason)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
      ),
      trimAttempts: db.prepare(
        `DELETE FROM webhook_attempts WHERE user_id = ? AND position <=
          (SELECT position FROM webhook_attempts WHERE user_id = ? ORDER BY position DESC LIMIT 1 OFFSET ${KEPT_ATTEMPTS})`,
      ),
      attempts: db.prepare<[string], AttemptRow>(`SELECT * FROM webhook_attempts WHERE user_id = ? ORDER BY position DESC LIMIT ${LISTED_ATTEMPTS}`),
      seen: db.prepare('INSERT OR IGNORE INTO webhook_signatures (webhook_id, signature, seen_at) VALUES (?, ?, ?)'),
      forgetOld: db.prepare('DELETE FROM webhook_signatures WHERE seen_at < ?'),
    };
  }

  webhooks(userId: string): Webhook[] {
    return this.s.ofUser.all(userId).map(toWebhook);
  }

  webhook(userId: string, id: string): Webhook | undefined {
    const row = this.s.byId.get(id, userId);
    return row && toWebhook(row);
  }

  byEndpoint(endpointId: string): Webhook | undefined {
    const row = this.s.byEndpoint.get(endpointId);
    return row && toWebhook(row);
  }

  insert(webhook: Webhook, createdAt: number): void {
    this.s.insert.run(
      webhook.id, webhook.userId, webhook.botId, webhook.endpointId, webhook.name, webhook.prompt,
      webhook.enabled ? 1 : 0, webhook.verificationPending ? 1 : 0, webhook.sealedSecret, createdAt,
    );
  }

  setEnabled(webhook: Webhook): void {
    this.s.setEnabled.run(webhook.enabled ? 1 : 0, webhook.verificationPending ? 1 : 0, webhook.id, webhook.userId);
  }

  /** A new endpoint and secret; the old ones stop at once. */
  rotate(webhook: Webhook, endpointId: string, sealedSecret: string): void {
    inTransaction(this.db, () => {
      this.s.rotate.run(endpointId, sealedSecret, webhook.id, webhook.userId);
      this.s.forgetSignatures.run(webhook.id);
    });
  }

  delete(userId: string, id: string): void {
    inTransaction(this.db, () => {
      this.s.deleteAttempts.run(id, userId);
      this.s.delete.run(id, userId);
    });
  }

  /** Records an attempt; a delivery that passed the checks also counts for the webhook. */
  record(webhook: Webhook, attempt: WebhookAttempt, delivered: boolean): void {
    inTransaction(this.db, () => {
      this.s.insertAttempt.run(
        attempt.id, webhook.userId, webhook.id, attempt.receivedAt, attempt.outcome, attempt.statusCode,
        attempt.eventName ?? null, attempt.reason ?? null,
      );
      this.s.trimAttempts.run(webhook.userId, webhook.userId);
      if (delivered) this.s.delivered.run(attempt.receivedAt, webhook.id);
      else if (attempt.outcome !== 'rejected') this.s.received.run(attempt.receivedAt, webhook.id);
    });
  }

  attempts(userId: string): WebhookAttempt[] {
    return this.s.attempts.all(userId).map(toAttempt);
  }

  /** Notes a signature; false when it was seen before (a replay). Signatures older than `forgetBefore` go. */
  firstSighting(webhookId: string, signature: string, now: number, forgetBefore: number): boolean {
    return inTransaction(this.db, () => {
      this.s.forgetOld.run(forgetBefore);
      return this.s.seen.run(webhookId, signature, now).changes > 0;
    });
  }
}
