// A data folder whose database is at schema 2, the oldest schema that holds messages, filled the fast way (one
// prepared statement in one transaction) with as many messages as a test or a benchmark needs.
import Database from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { DATABASE_FILE, migrate } from '../src/database.js';

export const OLD_SCHEMA = 2;

/** Fills `dataDir`; every tenth message is a card, and half of those are answered. Gives the open cards' count. */
export async function oldDatabase(dataDir: string, messages: number, extraSql = ''): Promise<{ openCards: number }> {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const db = new Database(path.join(dataDir, DATABASE_FILE));
  let openCards = 0;
  try {
    db.pragma('journal_mode = WAL');
    await migrate(db, { to: OLD_SCHEMA });
    const now = Date.now();
    db.prepare('INSERT INTO users (id, email, name, password_hash, is_owner, created_at, updated_at) VALUES (?, ?, ?, NULL, 1, ?, ?)').run('u1', 'old@example.test', 'Old', now, now);
    db.prepare('INSERT INTO bots (id, user_id, thread_id, record, created_at) VALUES (?, ?, ?, ?, ?)').run('b1', 'u1', 't1', '{}', now);
    const insert = db.prepare('INSERT INTO messages (id, user_id, thread_id, record) VALUES (?, ?, ?, ?)');
    db.transaction(() => {
      for (let i = 0; i < messages; i++) {
        const record: Record<string, unknown> = { id: `m${i}`, role: i % 2 === 0 ? 'user' : 'bot', kind: 'text', at: now + i };
        if (i % 10 === 0) {
          const answered = i % 20 === 0;
          if (!answered) openCards++;
          record.kind = 'options';
          record.card = { title: `Run step ${i}?`, subtitle: 'echo hello', options: ['Allow', 'Deny'], requestId: `req_${i}`, ...(answered ? { answered: 'Allow' } : {}) };
        } else {
          record.text = `Message ${i} about the budget, the garden and the release, with a few more words to make it a line.`;
        }
        insert.run(`m${i}`, 'u1', 't1', JSON.stringify(record));
      }
    })();
    if (extraSql !== '') db.exec(extraSql);
  } finally {
    db.close();
  }
  return { openCards };
}
