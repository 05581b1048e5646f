// What a teammate did and why: one explanation per finished run, and one audit entry per permission answer
// (the user's, or a standing "always allow" rule's).
import { type Db, inTransaction } from '../database.js';

export interface WhyEntry {
  runId: string;
  threadId: string;
  at: number;
  intent: string;
  decisions: string[];
  outcome: string;
  findings?: string;
}

export type AuditDecision = 'approved' | 'denied' | 'auto';

export interface AuditEntry {
  id: string;
  at: number;
  action: string;
  decision: AuditDecision;
  rule?: string;
  summary: string;
}

interface WhyRow {
  run_id: string;
  thread_id: string;
  at: number;
  intent: string;
  decisions: string;
  outcome: string;
  findings: string | null;
}

interface AuditRow {
  position: number;
  at: number;
  action: string;
  decision: AuditDecision;
  rule: string | null;
  summary: string;
}

/** Entries kept per teammate of each kind. */
const KEEP_ENTRIES = 2000;

function decisionsOf(text: string): string[] {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((d): d is string => typeof d === 'string') : [];
  } catch {
    return [];
  }
}

export class ActivityStore {
  private readonly s;

  constructor(private readonly db: Db) {
    this.s = {
      insertWhy: db.prepare(
        'INSERT INTO why_entries (bot_id, run_id, thread_id, at, intent, decisions, outcome, findings) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      ),
      trimWhy: db.prepare(
        `DELETE FROM why_entries WHERE bot_id = ? AND position <= (SELECT position FROM why_entries WHERE bot_id = ? ORDER BY position DESC LIMIT 1 OFFSET ${KEEP_ENTRIES})`,
      ),
      why: db.prepare<[string, number], WhyRow>('SELECT * FROM why_entries WHERE bot_id = ? ORDER BY position DESC LIMIT ?'),
      insertAudit: db.prepare('INSERT INTO audit_entries (bot_id, at, action, decision, rule, summary) VALUES (?, ?, ?, ?, ?, ?)'),
      trimAudit: db.prepare(
        `DELETE FROM audit_entries WHERE bot_id = ? AND position <= (SELECT position FROM audit_entries WHERE bot_id = ? ORDER BY position DESC LIMIT 1 OFFSET ${KEEP_ENTRIES})`,
      ),
      audit: db.prepare<[string, number, number], AuditRow>(
        'SELECT * FROM audit_entries WHERE bot_id = ? AND position < ? ORDER BY position DESC LIMIT ?',
      ),
    };
  }

  // An entry and the trim that keeps the list bounded are one change: one commit at the end of every turn.
  addWhy(botId: string, entry: WhyEntry): void {
    inTransaction(this.db, () => {
      this.s.insertWhy.run(botId, entry.runId, entry.threadId, entry.at, entry.intent, JSON.stringify(entry.decisions), entry.outcome, entry.findings ?? null);
      this.s.trimWhy.run(botId, botId);
    });
  }

  why(botId: string, limit: number): WhyEntry[] {
    return this.s.why.all(botId, limit).map((r) => ({
      runId: r.run_id,
      threadId: r.thread_id,
      at: r.at,
      intent: r.intent,
      decisions: decisionsOf(r.decisions),
      outcome: r.outcome,
      ...(r.findings !== null ? { findings: r.findings } : {}),
    }));
  }

  addAudit(botId: string, entry: Omit<AuditEntry, 'id'>): void {
    inTransaction(this.db, () => {
      this.s.insertAudit.run(botId, entry.at, entry.action, entry.decision, entry.rule ?? null, entry.summary);
      this.s.trimAudit.run(botId, botId);
    });
  }

  /**
   * A page of audit entries, newest first, older than the cursor `before` (the opaque text of an earlier
   * page's `nextBefore`); `nextBefore` is absent on the last page.
   */
  audit(botId: string, limit: number, before: string | undefined): { entries: AuditEntry[]; nextBefore?: string } {
    const start = before === undefined ? Number.MAX_SAFE_INTEGER : auditCursor(before);
    const rows = this.s.audit.all(botId, start, limit + 1);
    const page = rows.slice(0, limit);
    const entries = page.map((r) => ({
      id: `audit_${r.position}`,
      at: r.at,
      action: r.action,
      decision: r.decision,
      ...(r.rule !== null ? { rule: r.rule } : {}),
      summary: r.summary,
    }));
    return rows.length > limit ? { entries, nextBefore: `p${page[page.length - 1].position}` } : { entries };
  }
}

export class BadCursorError extends Error {}

/** The cursor of a page of the audit: the position of the last entry the page before it showed. */
export const AUDIT_CURSOR = /^p([0-9]{1,15})$/;

function auditCursor(text: string): number {
  const match = AUDIT_CURSOR.exec(text);
  if (match === null) throw new BadCursorError();
  return Number(match[1]);
}
