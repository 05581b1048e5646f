// Migrating a large database: copied first, progress told on the standard output at most every 250 ms, the
// copy removed once the migration succeeded and kept (and named) when it failed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import Database from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { DATABASE_FILE, openDatabase, SCHEMA_VERSION } from '../src/database.js';
import { MigrationProgress, PROGRESS_INTERVAL_MS } from '../src/migrationProgress.js';
import { startServer, tempDir } from './helpers.js';
import { OLD_SCHEMA, oldDatabase } from './oldDatabase.js';

const PROGRESS = /^\[migration\] progress [01]\.\d{3}$/;
const copies = (dataDir: string) => fs.readdirSync(dataDir).filter((name) => /^server\.sqlite\.before-migration-\d{8}T\d{6}Z$/.test(name));

test('a database of 100,000 messages is copied, migrated with progress lines, and the copy removed', async () => {
  const dataDir = path.join(tempDir(), 'data');
  const { openCards } = await oldDatabase(dataDir, 100_000);
  const heard: { line: string; at: number; copies: string[] }[] = [];
  const progress = new MigrationProgress((line) => heard.push({ line, at: performance.now(), copies: copies(dataDir) }));
  const db = await openDatabase(dataDir, progress);
  try {
    assert.equal(db.pragma('user_version', { simple: true }), SCHEMA_VERSION);
    const count = (sql: string) => (db.prepare(sql).get() as { n: number }).n;
    assert.equal(count('SELECT count(*) AS n FROM message_search'), 100_000);
    assert.equal(count('SELECT count(*) AS n FROM messages WHERE open_request IS NOT NULL'), openCards);
    assert.equal(count("SELECT count(*) AS n FROM message_search WHERE message_search MATCH 'garden'"), 90_000);
  } finally {
    db.close();
  }

  const lines = heard.map((h) => h.line);
  assert.equal(lines[0], '[migration] progress 0.000');
  assert.equal(lines.at(-1), '[migration] done');
  const steps = heard.slice(0, -1);
  assert.ok(steps.length >= 3, `only ${steps.length} progress lines: ${lines.join(' | ')}`);
  for (const [i, step] of steps.entries()) {
    assert.match(step.line, PROGRESS);
    if (i === 0) continue;
    assert.ok(Number(step.line.slice(-5)) > Number(steps[i - 1].line.slice(-5)), `progress moves on: ${lines.join(' | ')}`);
    assert.ok(step.at - steps[i - 1].at >= PROGRESS_INTERVAL_MS - 1, `lines ${step.at - steps[i - 1].at} ms apart`);
  }
  // The copy was there while the migration ran, and is gone now.
  assert.ok(heard.slice(1, -1).every((h) => h.copies.length === 1), JSON.stringify(heard.map((h) => h.copies)));
  assert.deepEqual(copies(dataDir), []);
});

test('a migration that fails keeps the copy, names it, and leaves the database as the copy has it', async () => {
  const dataDir = path.join(tempDir(), 'data');
  // A table the next migration creates is already there: that migration cannot run.
  await oldDatabase(dataDir, 2_000, 'CREATE TABLE thread_leaves (x INTEGER);');
  const lines: string[] = [];
  await assert.rejects(openDatabase(dataDir, new MigrationProgress((line) => lines.push(line))), (error: Error) => {
    assert.match(error.message, /^the database could not be brought up to date \(table thread_leaves already exists\); a copy from before is kept at \//);
    const kept = error.message.slice(error.message.indexOf(' kept at ') + ' kept at '.length);
    assert.deepEqual(copies(dataDir), [path.basename(kept)]);
    const copy = new Database(kept, { readonly: true });
    try {
      assert.equal(copy.pragma('user_version', { simple: true }), OLD_SCHEMA);
      assert.equal((copy.prepare('SELECT count(*) AS n FROM messages').get() as { n: number }).n, 2_000);
    } finally {
      copy.close();
    }
    return true;
  });
  assert.ok(!lines.includes('[migration] done'));
  const db = new Database(path.join(dataDir, DATABASE_FILE), { readonly: true });
  try {
    assert.equal(db.pragma('user_version', { simple: true }), OLD_SCHEMA, 'the failed migration left nothing half done');
  } finally {
    db.close();
  }
});

test('progress lines: at most one per 250 ms, only when the fraction moved, never backwards, three decimals', () => {
  let now = 0;
  const lines: string[] = [];
  const progress = new MigrationProgress((line) => lines.push(`${now} ${line}`), () => now);
  progress.started();
  for (const [at, fraction] of [[100, 0.1], [200, 0.2], [260, 0.25], [300, 0.3], [600, 0.2], [900, 0.2], [1200, 0.99999], [1300, 1]] as const) {
    now = at;
    progress.at(fraction);
  }
  progress.done();
  assert.deepEqual(lines, [
    '0 [migration] progress 0.000',
    '260 [migration] progress 0.250',
    '600 [migration] progress 0.300',
    '1200 [migration] progress 0.999',
    '1300 [migration] done',
  ]);
});

test('a new database is made without a copy or progress lines; the server tells its migration before it listens', async () => {
  const fresh = tempDir();
  const lines: string[] = [];
  (await openDatabase(fresh, new MigrationProgress((line) => lines.push(line)))).close();
  assert.deepEqual(lines, []);
  assert.deepEqual(copies(fresh), []);

  const dataDir = path.join(tempDir(), 'data');
  await oldDatabase(dataDir, 20_000);
  const server = await startServer({}, dataDir);
  try {
    const output = server.program.output().split('\n');
    const first = output.indexOf('[migration] progress 0.000');
    const done = output.indexOf('[migration] done');
    const listening = output.findIndex((line) => line.startsWith('[server] listening on '));
    assert.ok(first >= 0 && first < done && done < listening, output.join('\n'));
    assert.ok(output.slice(first, done).every((line) => PROGRESS.test(line)), output.join('\n'));
    assert.deepEqual(copies(dataDir), []);
  } finally {
    await server.stop();
  }
});
