// The database's transactions and the folding back of its write-ahead log, which waits for a quiet server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CHECKPOINT_CHECK_MS,
  CHECKPOINT_LONGEST_MS,
  CHECKPOINT_QUIET_MS,
  CheckpointScheduler,
  checkpointDatabase,
  GroupCommit,
  inTransaction,
  openDatabase,
} from '../src/database.js';
import { tempDir } from './helpers.js';
import { ManualClock } from './manualClock.js';

async function scratch() {
  const db = await openDatabase(tempDir());
  db.exec('CREATE TABLE t (n INTEGER)');
  const count = () => (db.prepare('SELECT COUNT(*) AS n FROM t').get() as { n: number }).n;
  const insert = (n: number) => db.prepare('INSERT INTO t (n) VALUES (?)').run(n);
  return { db, count, insert };
}

test('a transaction keeps all of its work or none; a failed inner one undoes only its own', async () => {
  const { db, count, insert } = await scratch();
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

test('commits never fold the log back by themselves; a checkpoint folds all of it', async () => {
  const { db, insert } = await scratch();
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

const turn = () => new Promise((resolve) => setImmediate(resolve));

test('changes made together share one commit, which waits for a quiet turn of the loop or an explicit commit', async () => {
  const { db, count, insert } = await scratch();
  const failures: unknown[] = [];
  const group = new GroupCommit(db, undefined, (error) => {
    failures.push(error);
    throw error;
  });
  inTransaction(db, () => insert(1));
  inTransaction(db, () => insert(2));
  assert.equal(db.inTransaction, true, 'the two changes wait for one commit');
  // A change asks for the commit from inside itself: it waits for the change to end.
  inTransaction(db, () => {
    insert(3);
    group.commit();
    assert.equal(db.inTransaction, true);
  });
  // A failed change undoes only itself.
  assert.throws(() => inTransaction(db, () => (insert(4), JSON.parse('{'))));
  group.commit();
  assert.equal(db.inTransaction, false);
  assert.equal(count(), 3);

  // Left alone, the shared transaction commits once a turn of the loop brings no more changes.
  inTransaction(db, () => insert(5));
  for (let i = 0; i < 3 && db.inTransaction; i++) await turn();
  assert.equal(db.inTransaction, false);
  assert.equal(count(), 4);

  // If SQLite dropped the shared transaction, the changes it held were answered as done: the server stops.
  inTransaction(db, () => insert(6));
  assert.throws(() =>
    inTransaction(db, () => {
      db.exec('ROLLBACK');
      throw new Error('a statement failed and took the transaction with it');
    }),
  );
  assert.equal(failures.length, 1);
  assert.match(String(failures[0]), /rolled back/);
  group.close();
  db.close();
});
