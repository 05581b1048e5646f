// The server's SQLite database: opened once, upgraded by numbered migrations, closed on stop.
import Database from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import type { Clock, Timer } from './clock.js';
import { whenLoopSettles } from './loopSettle.js';
import { MigrationProgress } from './migrationProgress.js';
import { timeStamp } from './settingsFile.js';

export type Db = Database.Database;

/**
 * A statement run over a table in slices of its integer key (`@from` to `@to`), so that a migration over a
 * large table can report how far it got and let the event loop run between slices.
 */
interface SlicedStep {
  table: string;
  key: string;
  sql: string;
}

/** One migration: its SQL, or its steps in order (plain SQL, or a statement run in slices). */
type Migration = string | (string | SlicedStep)[];

// Each entry moves the schema one version up (PRAGMA user_version); never change what a released entry does.
const MIGRATIONS: Migration[] = [
  `
  CREATE TABLE users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    password_hash TEXT,
    is_owner INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
  );
  CREATE TABLE devices (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    install_id TEXT NOT NULL,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    UNIQUE (user_id, install_id)
  );
  CREATE TABLE sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    user_agent TEXT,
    device_id TEXT REFERENCES devices(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
  );
  CREATE INDEX sessions_by_user ON sessions(user_id);
  CREATE TABLE zinda_devices (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    host_kind TEXT NOT NULL,
    host_id TEXT NOT NULL,
    public_key_fingerprint TEXT NOT NULL,
    capabilities TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    revoked_at INTEGER
  );
  CREATE TABLE email_codes (
    email TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL,
    sent_at INTEGER NOT NULL,
    window_started_at INTEGER NOT NULL,
    window_count INTEGER NOT NULL
  );
  `,
  `
  CREATE TABLE bots (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    thread_id TEXT NOT NULL UNIQUE,
    record TEXT NOT NULL,
    memory TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
  );
  CREATE INDEX bots_by_user ON bots(user_id, created_at);
  CREATE TABLE rooms (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    thread_id TEXT NOT NULL UNIQUE,
    record TEXT NOT NULL,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX rooms_by_user ON rooms(user_id, created_at);
  CREATE TABLE messages (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    thread_id TEXT NOT NULL,
    record TEXT NOT NULL
  );
  CREATE INDEX messages_by_thread ON messages(thread_id, position);
  CREATE TABLE send_intents (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    intent_id TEXT NOT NULL,
    bot_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    text TEXT NOT NULL,
    state TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, intent_id)
  );
  `,
  [
    `ALTER TABLE messages ADD COLUMN open_request TEXT;`,
    {
      table: 'messages',
      key: 'position',
      sql: `UPDATE messages SET open_request = json_extract(record, '$.card.requestId')
        WHERE position BETWEEN @from AND @to
          AND json_extract(record, '$.card.requestId') IS NOT NULL
          AND json_extract(record, '$.card.answered') IS NULL
          AND coalesce(json_extract(record, '$.card.dismissed'), 0) = 0`,
    },
    `CREATE INDEX messages_with_open_requests ON messages(open_request) WHERE open_request IS NOT NULL;
    CREATE VIRTUAL TABLE message_search USING fts5(body, tokenize = 'trigram');`,
    {
      table: 'messages',
      key: 'position',
      sql: `INSERT INTO message_search (rowid, body)
        SELECT position, coalesce(json_extract(record, '$.text'), json_extract(record, '$.card.title'), '') FROM messages
        WHERE position BETWEEN @from AND @to`,
    },
    `
  CREATE TABLE thread_leaves (
    thread_id TEXT PRIMARY KEY,
    leaf_id TEXT NOT NULL,
    branched INTEGER NOT NULL DEFAULT 0
  );

  CREATE TABLE bot_threads (
    thread_id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL,
    title TEXT,
    created_at INTEGER NOT NULL,
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    turns INTEGER NOT NULL DEFAULT 0,
    cost_usd REAL,
    worktree TEXT
  );
  CREATE INDEX bot_threads_by_bot ON bot_threads(bot_id, created_at);
  INSERT INTO bot_threads (thread_id, bot_id, user_id, title, created_at) SELECT thread_id, id, user_id, NULL, created_at FROM bots;

  CREATE TABLE memory_versions (
    id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    origin TEXT NOT NULL,
    text TEXT NOT NULL
  );
  CREATE INDEX memory_versions_by_bot ON memory_versions(bot_id, at);
  CREATE TABLE memory_topics (
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY (bot_id, name)
  );
  CREATE TABLE why_entries (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    run_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    at INTEGER NOT NULL,
    intent TEXT NOT NULL,
    decisions TEXT NOT NULL,
    outcome TEXT NOT NULL,
    findings TEXT
  );
  CREATE INDEX why_entries_by_bot ON why_entries(bot_id, position);
  CREATE TABLE audit_entries (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    action TEXT NOT NULL,
    decision TEXT NOT NULL,
    rule TEXT,
    summary TEXT NOT NULL
  );
  CREATE INDEX audit_entries_by_bot ON audit_entries(bot_id, position);

  CREATE TABLE routines (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    schedule_type TEXT NOT NULL,
    schedule_at INTEGER,
    schedule_time TEXT,
    schedule_weekdays TEXT,
    next_run_at INTEGER,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX routines_by_user ON routines(user_id, created_at);
  CREATE TABLE routine_runs (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    routine_id TEXT NOT NULL,
    routine_name TEXT NOT NULL,
    bot_id TEXT NOT NULL,
    scheduled_for INTEGER NOT NULL,
    status TEXT NOT NULL,
    manual INTEGER NOT NULL,
    thread_id TEXT,
    finished_at INTEGER,
    output TEXT,
    error TEXT
  );
  CREATE INDEX routine_runs_by_user ON routine_runs(user_id, position);
  CREATE INDEX routine_runs_active ON routine_runs(status) WHERE status IN ('queued', 'running', 'waiting');

  CREATE TABLE webhooks (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    endpoint_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    verification_pending INTEGER NOT NULL,
    sealed_secret TEXT NOT NULL,
    delivery_count INTEGER NOT NULL DEFAULT 0,
    last_received_at INTEGER,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX webhooks_by_user ON webhooks(user_id, created_at);
  CREATE TABLE webhook_attempts (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    webhook_id TEXT NOT NULL,
    received_at INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    status_code INTEGER NOT NULL,
    event_name TEXT,
    reason TEXT
  );
  CREATE INDEX webhook_attempts_by_user ON webhook_attempts(user_id, position);
  CREATE TABLE webhook_signatures (
    webhook_id TEXT NOT NULL REFERENCES webhooks(id) ON DELETE CASCADE,
    signature TEXT NOT NULL,
    seen_at INTEGER NOT NULL,
    PRIMARY KEY (webhook_id, signature)
  );

  CREATE TABLE board_tasks (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    bot_id TEXT NOT NULL,
    title TEXT NOT NULL,
    source TEXT NOT NULL,
    status TEXT NOT NULL,
    thread_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
  );
  CREATE INDEX board_tasks_by_user ON board_tasks(user_id, created_at);

  CREATE TABLE account_bots (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    bot_id TEXT NOT NULL,
    record TEXT NOT NULL,
    PRIMARY KEY (user_id, bot_id)
  );

  CREATE TABLE feedback (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    page TEXT NOT NULL,
    app_version TEXT,
    status TEXT NOT NULL,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE feedback_votes (
    feedback_id TEXT NOT NULL REFERENCES feedback(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    PRIMARY KEY (feedback_id, user_id)
  );
  `,
  ],
  `
  CREATE TABLE assistant_objects (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    family TEXT NOT NULL,
    object_key TEXT NOT NULL,
    file_id TEXT NOT NULL UNIQUE,
    sha256 TEXT NOT NULL,
    md5 TEXT NOT NULL,
    key_id TEXT,
    thread_id TEXT,
    segment_id TEXT,
    revision TEXT,
    previous_hash TEXT,
    created_at INTEGER NOT NULL,
    created_rev INTEGER NOT NULL,
    deleted_rev INTEGER,
    PRIMARY KEY (user_id, family, object_key)
  );
  CREATE TABLE assistant_revisions (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    family TEXT NOT NULL,
    rev INTEGER NOT NULL,
    PRIMARY KEY (user_id, family)
  );
  `,
  `
  CREATE TABLE bot_file_sync (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    bot_id TEXT NOT NULL,
    synced_hash TEXT NOT NULL,
    PRIMARY KEY (user_id, bot_id)
  );
  `,
  `
  CREATE TABLE telegram_channels (
    user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    token_sealed TEXT NOT NULL,
    bot_username TEXT NOT NULL,
    chat_id TEXT,
    bot_id TEXT
  );
  `,
  `
  ALTER TABLE users ADD COLUMN machine_powers INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE messages ADD COLUMN attached TEXT;
  CREATE TABLE server_settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
  );
  `,
  `
  ALTER TABLE sessions ADD COLUMN companion_key_hash TEXT;
  CREATE INDEX sessions_by_companion_key ON sessions(companion_key_hash) WHERE companion_key_hash IS NOT NULL;
  `,
  `
  ALTER TABLE messages ADD COLUMN growing INTEGER;
  CREATE INDEX messages_growing ON messages(growing) WHERE growing IS NOT NULL;
  `,
  `
  CREATE INDEX messages_by_user ON messages(user_id, position);
  `,
  `
  CREATE INDEX assistant_objects_by_created ON assistant_objects(user_id, family, created_rev);
  CREATE INDEX assistant_objects_by_deleted ON assistant_objects(user_id, family, deleted_rev) WHERE deleted_rev IS NOT NULL;
  ALTER TABLE assistant_revisions ADD COLUMN live INTEGER NOT NULL DEFAULT 0;
  UPDATE assistant_revisions SET live = (SELECT COUNT(*) FROM assistant_objects o
    WHERE o.user_id = assistant_revisions.user_id AND o.family = assistant_revisions.family AND o.deleted_rev IS NULL);
  `,
];

/** One transaction function per database, made once (see inTransaction). */
const runners = new WeakMap<Db, (work: () => unknown) => unknown>();
/** The shared commits of the databases that use them (see GroupCommit). */
const groups = new WeakMap<Db, GroupCommit>();

/**
 * Runs `work` in a transaction (a savepoint when one is already open). Making a transaction function costs
 * more than the writes of a small change, so each database has one, made at its first use. On a database with
 * a GroupCommit the change joins the commit it shares with the changes made beside it.
 */
export function inTransaction<T>(db: Db, work: () => T): T {
  let run = runners.get(db);
  if (run === undefined) {
    run = db.transaction((next: () => unknown) => next());
    runners.set(db, run);
  }
  const group = groups.get(db);
  group?.join();
  try {
    return run(work) as T;
  } catch (error) {
    group?.check();
    throw error;
  } finally {
    group?.leave();
  }
}

/** The longest a commit is shared while more changes keep coming. */
export const GROUP_COMMIT_MAX_MS = 10;

/**
 * One commit for the changes made while the server works through a burst (twenty sends that arrived
 * together): a commit writes every page it touched to the log, which cost more than the changes themselves.
 * Nothing may tell anyone of a change before its commit, so whatever writes to a client (the event streams,
 * the replies) calls `commit()` first; the shared transaction also commits by itself once a turn of the event
 * loop brings no more changes, or after GROUP_COMMIT_MAX_MS.
 *
 * If the shared commit fails, or SQLite drops the shared transaction after a failed statement, changes that
 * were answered as done would be lost, so the server stops at once (`fail`) without telling anyone more: the
 * clients see a broken connection, not a success, and send again.
 */
export class GroupCommit {
  private open = false;
  private changes = 0;
  /** Changes running now: the shared transaction cannot commit in the middle of one. */
  private depth = 0;
  private readonly begin;
  private readonly end;

  constructor(
    private readonly db: Db,
    private readonly now: () => number = () => performance.now(),
    private readonly fail: (error: unknown) => never = failStop,
  ) {
    this.begin = db.prepare('BEGIN');
    this.end = db.prepare('COMMIT');
    groups.set(db, this);
  }

  /** A change is about to be made: it joins the shared transaction, opened now when none is. */
  join(): void {
    if (!this.open && !this.db.inTransaction) {
      this.begin.run();
      this.open = true;
      whenLoopSettles({
        count: () => this.changes,
        now: this.now,
        since: this.now(),
        maxMs: GROUP_COMMIT_MAX_MS,
        stillWaiting: () => this.open,
        settled: () => this.commit(),
      });
    }
    this.changes++;
    this.depth++;
  }

  /** The change that joined has ended. */
  leave(): void {
    this.depth--;
  }

  /**
   * Makes every shared change durable. Asked from inside a change (a session revoked within one ends its
   * streams), it leaves the commit to the end of the burst.
   */
  commit(): void {
    if (!this.open || this.depth > 0) return;
    this.open = false;
    try {
      this.end.run();
    } catch (error) {
      this.fail(error);
    }
  }

  /** After a failed change: the shared transaction must still be there, or changes answered as done are gone. */
  check(): void {
    if (this.open && !this.db.inTransaction) {
      this.open = false;
      this.fail(new Error('the shared transaction was rolled back'));
    }
  }

  /** Stops sharing commits (the database is closing): what is open is committed. */
  close(): void {
    this.commit();
    groups.delete(this.db);
  }
}

function failStop(error: unknown): never {
  console.error(`[server] the database could not keep changes already answered, so the server stops: ${(error as Error)?.message ?? error}`);
  process.exit(70);
}

export const DATABASE_FILE = 'server.sqlite';
/** The schema this server writes (the number of migrations). */
export const SCHEMA_VERSION = MIGRATIONS.length;
/** Rows of a table one slice of a migration step covers. */
const SLICE_ROWS = 5000;

/**
 * Opens the data folder's database and brings its schema up to date. Before a database that holds data is
 * migrated it is copied beside itself; the copy is removed once every migration has succeeded and kept (and
 * named in the error) when one fails. `progress` hears how far the copy and the migration got.
 */
export async function openDatabase(dataDir: string, progress = new MigrationProgress()): Promise<Db> {
  const file = path.join(dataDir, DATABASE_FILE);
  const db = new Database(file);
  try {
    // Exclusive locking: no other process can read or write the file while this server runs.
    db.pragma('locking_mode = EXCLUSIVE');
    db.pragma('journal_mode = WAL');
    db.pragma('foreign_keys = ON');
    db.pragma('synchronous = NORMAL');
    // The log is folded back into the file by CheckpointScheduler, while the server is quiet.
    db.pragma('wal_autocheckpoint = 0');
    const current = db.pragma('user_version', { simple: true }) as number;
    if (current > SCHEMA_VERSION) {
      throw new Error(`the database was written by a newer server (schema ${current}); update Tarsel`);
    }
    if (current < SCHEMA_VERSION) {
      // A new database (schema 0) holds nothing to lose.
      if (current === 0) await migrate(db);
      else await migrateWithCopy(db, file, progress);
    }
    // Take the exclusive lock now rather than at the first write.
    db.exec('BEGIN EXCLUSIVE; COMMIT;');
  } catch (error) {
    db.close();
    throw error;
  }
  return db;
}

/** Share of the reported progress the copy takes (about a tenth of the time, measured); the migration the rest. */
const COPY_SHARE = 0.1;

async function migrateWithCopy(db: Db, file: string, progress: MigrationProgress): Promise<void> {
  const copy = `${file}.before-migration-${timeStamp(Date.now())}`;
  progress.started();
  try {
    await db.backup(copy, {
      progress: ({ totalPages, remainingPages }) => {
        progress.at(totalPages === 0 ? COPY_SHARE : (COPY_SHARE * (totalPages - remainingPages)) / totalPages);
        return 1024;
      },
    });
  } catch (error) {
    fs.rmSync(copy, { force: true });
    throw new Error(`the database could not be copied before it is brought up to date: ${(error as Error).message}`);
  }
  try {
    await migrate(db, { progress: (done) => progress.at(COPY_SHARE + (1 - COPY_SHARE) * done) });
  } catch (error) {
    throw new Error(`the database could not be brought up to date (${(error as Error).message}); a copy from before is kept at ${copy}`);
  }
  fs.rmSync(copy, { force: true });
  progress.done();
}

/**
 * Runs the migrations from the database's schema up to `to` (all of them unless given), each in its own
 * transaction. `progress` hears the share done so far, counted in rows of the sliced steps.
 */
export async function migrate(db: Db, options: { to?: number; progress?: (done: number) => void } = {}): Promise<void> {
  const to = options.to ?? SCHEMA_VERSION;
  const from = db.pragma('user_version', { simple: true }) as number;
  const pending = MIGRATIONS.slice(from, to).map((entry) => (typeof entry === 'string' ? [entry] : entry));
  const rangeOf = (step: SlicedStep) => {
    const exists = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?").get(step.table) !== undefined;
    if (!exists) return { low: 0, high: -1 };
    const { low, high } = db.prepare(`SELECT min(${step.key}) AS low, max(${step.key}) AS high FROM ${step.table}`).get() as {
      low: number | null;
      high: number | null;
    };
    return low === null || high === null ? { low: 0, high: -1 } : { low, high };
  };
  // The work ahead, in keys of the sliced steps' tables as they are now.
  const total = pending.flat().reduce((sum, step) => {
    if (typeof step === 'string') return sum;
    const { low, high } = rangeOf(step);
    return sum + (high - low + 1);
  }, 0);
  let done = 0;
  for (let version = from; version < to; version++) {
    db.exec('BEGIN IMMEDIATE');
    try {
      for (const step of pending[version - from]) {
        if (typeof step === 'string') {
          db.exec(step);
          continue;
        }
        const statement = db.prepare(step.sql);
        const { low, high } = rangeOf(step);
        for (let start = low; start <= high; start += SLICE_ROWS) {
          const end = Math.min(start + SLICE_ROWS - 1, high);
          statement.run({ from: start, to: end });
          done += end - start + 1;
          options.progress?.(total === 0 ? 0 : Math.min(done / total, 1));
          // The event loop runs between slices: the progress lines go out while the migration goes on.
          await new Promise((resolve) => setImmediate(resolve));
        }
      }
      db.pragma(`user_version = ${version + 1}`);
      db.exec('COMMIT');
    } catch (error) {
      if (db.inTransaction) db.exec('ROLLBACK');
      throw error;
    }
  }
  options.progress?.(1);
}

/** How often the scheduler looks whether the log should be folded back. */
export const CHECKPOINT_CHECK_MS = 500;
/** The server must have been quiet this long before the log is folded back. */
export const CHECKPOINT_QUIET_MS = 2_000;
/** The log is folded back at least this often, even while the server never goes quiet. */
export const CHECKPOINT_LONGEST_MS = 30_000;

/** Folds the write-ahead log back into the database file; the number of pages the log held. */
export function checkpointDatabase(db: Db): number {
  const [result] = db.pragma('wal_checkpoint(PASSIVE)') as { log: number }[];
  return result?.log ?? 0;
}

/** Whether the event loop has been mostly waiting since the last time it was asked. */
export function loopWasQuiet(): () => boolean {
  let last = performance.eventLoopUtilization();
  return () => {
    const now = performance.eventLoopUtilization();
    const busy = performance.eventLoopUtilization(now, last).utilization;
    last = now;
    return busy < 0.05;
  };
}

/**
 * Folds the write-ahead log back into the database file once the server has been quiet for a while. SQLite's
 * own automatic checkpoint runs inside whichever commit crosses its threshold; with its syncs it held that
 * request, and the event-stream frames of every request behind it, for several milliseconds. A checkpoint
 * blocks the server too, so it waits for a pause in the work rather than for the next gap.
 */
export class CheckpointScheduler {
  private timer?: Timer;
  private lastCheckpoint: number;
  private quietSince?: number;

  constructor(
    private readonly checkpoint: () => void,
    private readonly clock: Clock,
    private readonly quiet: () => boolean = loopWasQuiet(),
  ) {
    this.lastCheckpoint = clock.now();
  }

  start(): void {
    this.timer = this.clock.setTimer(() => this.check(), CHECKPOINT_CHECK_MS);
  }

  stop(): void {
    this.timer?.cancel();
    this.timer = undefined;
  }

  private check(): void {
    const now = this.clock.now();
    // Quiet since the start of the window just measured.
    if (!this.quiet()) this.quietSince = undefined;
    else this.quietSince ??= now - CHECKPOINT_CHECK_MS;
    const quietLongEnough = this.quietSince !== undefined && now - this.quietSince >= CHECKPOINT_QUIET_MS;
    if (quietLongEnough || now - this.lastCheckpoint >= CHECKPOINT_LONGEST_MS) {
      try {
        this.checkpoint();
      } catch (error) {
        // The log stays and is folded back at the next try, or when the database closes.
        console.error(`[server] could not fold the database log back: ${(error as Error)?.message ?? error}`);
      }
      this.lastCheckpoint = now;
      // The next one waits for the next pause.
      this.quietSince = undefined;
    }
    if (this.timer !== undefined) this.start();
  }
}
