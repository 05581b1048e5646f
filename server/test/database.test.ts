// The database's transactions and the folding back of its write-ahead log, which waits for a quiet server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CHECKPOINT_CHECK_MS,
  CHECKPOINT_LONGEST_MS,
  CHECKPOINT_QUIET_MS,
  CheckpointScheduler,
  checkpointDatabase,
  inTransaction,
  openDatabase,
} from '../src/database.js';
import { tempDir } from './helpers.js';
import { ManualClock } from './manualClock.js';

function scratch() {
  const db = openDatabase(tempDir());
  db.exec('CREATE TABLE t (n INTEGER)');
  const count = () => (db.prepare('SELECT COUNT(*) AS n FROM t').get() as { n: number }).n;
  const insert = (n: number) => db.prepare('INSERT INTO t (n) VALUES (?)').run(n);
  return { db, count, insert };
}

test('a transaction keeps all of its work or none; a failed inner one undoes only its own', () => {
  const { db, count, insert } = scratch();
  assert.equal(inTransaction(db, () => (insert(1), insert(2), 'done')), 'done');
  assert.equal(count(), 2);
  assert.throws(() =>
    inTransaction(db, () => {
      insert(3);
      throw new Error('half way');
    }),
  );
  assert.equal(count(), 2, 'the failed change left nothing');
  inTransaction(db, () => {
    insert(4);
    assert.throws(() => inTransaction(db, () => (insert(5), JSON.parse('{'))));
    insert(6);
  });
  assert.deepEqual(
    db.prepare('SELECT n FROM t ORDER BY n').all().map((r) => (r as { n: number }).n),
    [1, 2, 4, 6],
  );
  db.close();
});

test('commits never fold the log back by themselves; a checkpoint folds all of it', () => {
  const { db, insert } = scratch();
  assert.equal(db.pragma('wal_autocheckpoint', { simple: true }), 0);
  for (let n = 0; n < 2000; n++) inTransaction(db, () => insert(n));
  const [before] = db.pragma('wal_checkpoint(PASSIVE)') as { log: number; checkpointed: number }[];
  assert.ok(before.log > 1000, `the log held ${before.log} pages: nothing folded it back in between`);
  insert(-1);
  assert.ok(checkpointDatabase(db) > 0);
  const [after] = db.pragma('wal_checkpoint(PASSIVE)') as { log: number; checkpointed: number }[];
  assert.equal(after.checkpointed, after.log, 'every page is in the file');
  db.close();
});

test('the log is folded back after a quiet spell, and at the latest after the longest wait however busy', () => {
  const clock = new ManualClock(0);
  let quiet = false;
  const at: number[] = [];
  const scheduler = new CheckpointScheduler(() => at.push(clock.now()), clock, () => quiet);
  scheduler.start();

  // Busy throughout: only the longest wait brings one.
  clock.advance(CHECKPOINT_LONGEST_MS - CHECKPOINT_CHECK_MS);
  assert.deepEqual(at, []);
  clock.advance(CHECKPOINT_CHECK_MS);
  assert.deepEqual(at, [CHECKPOINT_LONGEST_MS]);

  // Quiet for a little less than the spell, then busy again: that pause does not count.
  quiet = true;
  clock.advance(CHECKPOINT_QUIET_MS - CHECKPOINT_CHECK_MS);
  quiet = false;
  clock.advance(CHECKPOINT_CHECK_MS);
  assert.equal(at.length, 1);

  // A whole quiet spell brings one, and the next needs a spell of its own.
  quiet = true;
  clock.advance(CHECKPOINT_QUIET_MS);
  assert.equal(at.length, 2);
  clock.advance(CHECKPOINT_QUIET_MS - CHECKPOINT_CHECK_MS);
  assert.equal(at.length, 2);
  clock.advance(CHECKPOINT_CHECK_MS);
  assert.equal(at.length, 3);

  scheduler.stop();
  clock.advance(CHECKPOINT_LONGEST_MS * 2);
  assert.equal(at.length, 3, 'a stopped scheduler does nothing');
});
