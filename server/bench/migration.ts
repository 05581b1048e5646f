// Measures bringing an old database up to date: a data folder at schema 2 with N messages (100,000 unless
// given), opened as the server opens it (copy first, then the migrations), and the copy and the migrations
// one after the other on a second, identical folder. Prints the times and the time per 100,000 messages.
import Database from 'better-sqlite3';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { DATABASE_FILE, migrate, openDatabase } from '../src/database.js';
import { MigrationProgress } from '../src/migrationProgress.js';
import { tempDir } from '../test/helpers.js';
import { oldDatabase } from '../test/oldDatabase.js';

const MESSAGES = Number(process.argv[2] ?? 100_000);
const per100k = (ms: number) => ((ms * 100_000) / MESSAGES).toFixed(0);

const whole = path.join(tempDir('tarsel-bench-'), 'data');
let started = performance.now();
await oldDatabase(whole, MESSAGES);
console.log(`made ${MESSAGES} messages at schema 2 in ${(performance.now() - started).toFixed(0)} ms`);
let lines = 0;
started = performance.now();
(await openDatabase(whole, new MigrationProgress(() => lines++))).close();
const opened = performance.now() - started;
console.log(`copy + migration: ${opened.toFixed(0)} ms (${per100k(opened)} ms per 100,000 messages, ${lines} progress lines)`);

const bare = path.join(tempDir('tarsel-bench-'), 'data');
await oldDatabase(bare, MESSAGES);
const db = new Database(path.join(bare, DATABASE_FILE));
db.pragma('journal_mode = WAL');
started = performance.now();
await db.backup(`${path.join(bare, DATABASE_FILE)}.copy`, { progress: () => 1024 });
const copied = performance.now() - started;
console.log(`copy alone: ${copied.toFixed(0)} ms (${per100k(copied)} ms per 100,000 messages)`);
started = performance.now();
await migrate(db);
const migrated = performance.now() - started;
db.close();
console.log(`migration alone: ${migrated.toFixed(0)} ms (${per100k(migrated)} ms per 100,000 messages)`);
