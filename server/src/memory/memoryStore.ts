// A teammate's memory: its one Markdown text, its topic notes, and the history of replaced texts, each kept
// with the origin of the change that replaced it. Every change is one transaction.
import { randomBytes } from 'node:crypto';
import type { Db } from '../database.js';

export type MemoryOrigin = 'user-edit' | 'agent' | 'rollback';

export interface MemoryVersion {
  id: string;
  at: number;
  origin: MemoryOrigin;
  bytes: number;
}

/** Versions kept per teammate; the oldest go first. */
export const MAX_VERSIONS = 100;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** "20250304T210712345-user-edit-0f3a.md": the replacement's time (UTC), its origin and a random tail. */
export function versionId(at: number, origin: MemoryOrigin): string {
  const d = new Date(at);
  const stamp =
    `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T` +
    `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}${pad(d.getUTCMilliseconds(), 3)}`;
  return `${stamp}-${origin}-${randomBytes(2).toString('hex')}.md`;
}

export { TOPIC_NAME, VERSION_ID } from '../http/pathIds.js';

export class MemoryStore {
  private readonly s;

  constructor(
    private readonly db: Db,
    private readonly now: () => number,
  ) {
    this.s = {
      text: db.prepare<[string], { memory: string }>('SELECT memory FROM bots WHERE id = ?'),
      setText: db.prepare('UPDATE bots SET memory = ? WHERE id = ?'),
      insertVersion: db.prepare('INSERT INTO memory_versions (id, bot_id, at, origin, text) VALUES (?, ?, ?, ?, ?)'),
      versions: db.prepare<[string], { id: string; at: number; origin: MemoryOrigin; bytes: number }>(
        'SELECT id, at, origin, length(CAST(text AS BLOB)) AS bytes FROM memory_versions WHERE bot_id = ? ORDER BY at DESC, rowid DESC',
      ),
      version: db.prepare<[string, string], { text: string }>('SELECT text FROM memory_versions WHERE bot_id = ? AND id = ?'),
      trimVersions: db.prepare(
        `DELETE FROM memory_versions WHERE bot_id = ? AND id NOT IN
          (SELECT id FROM memory_versions WHERE bot_id = ? ORDER BY at DESC, rowid DESC LIMIT ${MAX_VERSIONS})`,
      ),
      topics: db.prepare<[string], { name: string; bytes: number }>(
        'SELECT name, length(CAST(text AS BLOB)) AS bytes FROM memory_topics WHERE bot_id = ? ORDER BY name',
      ),
      topic: db.prepare<[string, string], { text: string }>('SELECT text FROM memory_topics WHERE bot_id = ? AND name = ?'),
      setTopic: db.prepare(
        'INSERT INTO memory_topics (bot_id, name, text) VALUES (?, ?, ?) ON CONFLICT (bot_id, name) DO UPDATE SET text = excluded.text',
      ),
    };
  }

  /** The memory text of a teammate (the caller has checked that it belongs to the account). */
  text(botId: string): string {
    return this.s.text.get(botId)?.memory ?? '';
  }

  /** Replaces the memory; the replaced text becomes a version named after this change's origin. */
  replace(botId: string, text: string, origin: MemoryOrigin): void {
    this.db.transaction(() => {
      const previous = this.text(botId);
      if (previous === text) return;
      const at = this.now();
      this.s.insertVersion.run(versionId(at, origin), botId, at, origin, previous);
      this.s.trimVersions.run(botId, botId);
      this.s.setText.run(text, botId);
    }).immediate();
  }

  versions(botId: string): MemoryVersion[] {
    return this.s.versions.all(botId);
  }

  version(botId: string, id: string): string | undefined {
    return this.s.version.get(botId, id)?.text;
  }

  /** Puts a version's text back; the text it replaces is kept as a `rollback` version. */
  rollback(botId: string, id: string): string | undefined {
    return this.db.transaction(() => {
      const text = this.version(botId, id);
      if (text === undefined) return undefined;
      this.replace(botId, text, 'rollback');
      return text;
    }).immediate();
  }

  topics(botId: string): { name: string; bytes: number }[] {
    return this.s.topics.all(botId);
  }

  topic(botId: string, name: string): string | undefined {
    return this.s.topic.get(botId, name)?.text;
  }

  setTopic(botId: string, name: string, text: string): void {
    this.s.setTopic.run(botId, name, text);
  }
}
