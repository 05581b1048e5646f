// The bounded password work: a few hashes at once, short lines per address served in turn, refusals before any
// hash, and addresses without an account that cost exactly what addresses with one cost. Hashes here are stand-ins the
// test finishes by hand, so the checks are of order and counts.
import { test } from 'node:test';
import { createHash } from 'node:crypto';
import assert from 'node:assert/strict';
import { FairQueue, PasswordWork, SIGN_UP_LINE, WAITING_ADDRESSES, WAITING_PER_ACCOUNT, WAITING_SIGN_UPS, WorkRefused, accountLine, addressLine } from '../src/auth/passwordWork.js';
import { SCRYPT, decoyHash, hashPassword, type Derive } from '../src/auth/passwords.js';

/** Work the test finishes by hand, in the order it chooses. */
function held() {
  const started: { name: string; finish: () => void }[] = [];
  const piece = (name: string) => () =>
    new Promise<string>((resolve) => {
      started.push({ name, finish: () => resolve(name) });
    });
  const finish = async (name: string) => {
    const index = started.findIndex((s) => s.name === name);
    assert.ok(index >= 0, `${name} is running`);
    started.splice(index, 1)[0].finish();
    // Let the queue start what comes next.
    await new Promise((r) => setImmediate(r));
  };
  return { started, piece, finish, running: () => started.map((s) => s.name) };
}

const flush = () => new Promise((r) => setImmediate(r));

test('two run at once; each line holds four more; the next one is refused at once without running, with a wait to quote', async () => {
  const work = held();
  const queue = new FairQueue(2, () => 4, () => 800);
  const results: Promise<string>[] = [];
  for (let i = 0; i < 6; i++) results.push(queue.run('flood', work.piece(`f${i}`)));
  await flush();
  assert.deepEqual(work.running(), ['f0', 'f1']);
  assert.deepEqual(queue.load, { running: 2, waiting: 4 });
  const refused = queue.refusal('flood');
  assert.ok(refused instanceof WorkRefused);
  // Six ahead of it, two at a time, 0.8 s each: 2.4 s, quoted in whole seconds.
  assert.equal(refused.retryAfterSeconds, 3);
  await assert.rejects(queue.run('flood', work.piece('f6')), WorkRefused);
  await flush();
  assert.ok(!work.running().includes('f6') && queue.load.waiting === 4, 'the refused work never ran nor waited');
  assert.equal(queue.refusal('another line'), undefined, 'another line still has room');
  for (let i = 0; i < 6; i++) await work.finish(`f${i}`);
  assert.deepEqual(await Promise.all(results), ['f0', 'f1', 'f2', 'f3', 'f4', 'f5']);
  assert.deepEqual(queue.load, { running: 0, waiting: 0 });
});

test('lines are served in turn: an account waits behind at most one piece of a full line, whatever arrived first', async () => {
  const work = held();
  const queue = new FairQueue(2, (line) => (line === 'flood' ? 4 : 2), () => 500);
  for (let i = 0; i < 6; i++) void queue.run('flood', work.piece(`f${i}`));
  const mine = queue.run('owner', work.piece('owner'));
  await flush();
  await work.finish('f0');
  assert.deepEqual(work.running().sort(), ['f1', 'f2'], 'the flood’s first waiting piece came first');
  await work.finish('f1');
  assert.deepEqual(work.running().sort(), ['f2', 'owner'], 'then the owner’s, before the rest of the flood');
  await work.finish('owner');
  assert.equal(await mine, 'owner');
  // Three lines: each gets one in turn.
  const order: string[] = [];
  const queue2 = new FairQueue(1, () => 4, () => 500);
  const work2 = held();
  const all = [
    ...['a1', 'a2', 'a3'].map((n) => queue2.run('a', work2.piece(n))),
    ...['b1', 'b2'].map((n) => queue2.run('b', work2.piece(n))),
    queue2.run('c', work2.piece('c1')),
  ];
  await flush();
  while (work2.started.length > 0) {
    const [name] = work2.running();
    order.push(name);
    await work2.finish(name);
  }
  await Promise.all(all);
  assert.deepEqual(order, ['a1', 'a2', 'b1', 'c1', 'a3', 'b2']);
});

/** A derivation that counts its calls and is finished by the test; each one takes `HASH_MS` on the test's clock. */
const HASH_MS = 700;
function countedDerive() {
  const clock = { now: 0 };
  const pending: (() => void)[] = [];
  let calls = 0;
  const derive: Derive = async (_password, salt) => {
    calls++;
    await new Promise<void>((resolve) => pending.push(resolve));
    return Buffer.concat([salt, Buffer.alloc(48)]);
  };
  const finishAll = async () => {
    if (pending.length > 0) clock.now += HASH_MS;
    while (pending.length > 0) pending.shift()!();
    await flush();
  };
  return { derive, clock, calls: () => calls, finishAll };
}

test('an address with an account, one without, and one without a password cost the same: the same hashes, the same line, the same refusal', async () => {
  // A stand-in whose key depends on the password, so a wrong one does not match.
  const keyOf = (password: string, salt: Buffer) => Buffer.concat([createHash('sha512').update(password).update(salt).digest()]);
  const stored = await hashPassword('correct horse battery', async (password, salt) => keyOf(password, salt));
  const cases: [string, string | null | undefined][] = [
    ['an account', stored],
    ['no account', undefined],
    ['an account without a password', null],
  ];
  const seen: string[] = [];
  for (const [what, hash] of cases) {
    const calls: string[] = [];
    const pending: (() => void)[] = [];
    const derive: Derive = async (password, salt, n, r, p) => {
      calls.push(`${n}/${r}/${p}`);
      await new Promise<void>((resolve) => pending.push(resolve));
      return keyOf(password, salt);
    };
    const work = new PasswordWork({ derive });
    // Attempts at once until the address's line is full; the next is refused before any hash.
    const attempts: Promise<boolean>[] = [];
    while (work.refusal(addressLine('someone@x.test')) === undefined) attempts.push(work.signIn('someone@x.test', 'a guess', hash));
    await assert.rejects(work.signIn('someone@x.test', 'a guess', hash), WorkRefused);
    await flush();
    const startedAtOnce = calls.length;
    while (pending.length > 0) {
      pending.shift()!();
      await flush();
    }
    assert.deepEqual(await Promise.all(attempts), attempts.map(() => false), what);
    seen.push(JSON.stringify({ attempts: attempts.length, startedAtOnce, calls }));
  }
  assert.equal(seen[0], JSON.stringify({ attempts: 2 + WAITING_PER_ACCOUNT, startedAtOnce: 2, calls: Array(2 + WAITING_PER_ACCOUNT).fill(`${SCRYPT.N}/${SCRYPT.r}/${SCRYPT.p}`) }));
  assert.deepEqual(new Set(seen).size, 1, `every case costs the same: ${seen.join(' | ')}`);
});

test('a round of the turn is bounded: past that many waiting addresses a new one is refused, while one already waiting keeps its room', async () => {
  const { derive, finishAll } = countedDerive();
  const work = new PasswordWork({ derive });
  const attempts = [work.signIn('first@x.test', 'a', undefined), work.signIn('second@x.test', 'a', undefined)];
  for (let i = 0; i < WAITING_ADDRESSES; i++) attempts.push(work.signIn(`waiting-${i}@x.test`, 'a', undefined));
  assert.ok(work.refusal(addressLine('one-more@x.test')) instanceof WorkRefused);
  await assert.rejects(work.signIn('one-more@x.test', 'a', undefined), WorkRefused);
  assert.equal(work.refusal(addressLine('waiting-0@x.test')), undefined);
  attempts.push(work.signIn('waiting-0@x.test', 'a', undefined));
  while (work.queue.load.running > 0) await finishAll();
  assert.equal((await Promise.all(attempts)).length, WAITING_ADDRESSES + 3);
  assert.equal(work.hashes, WAITING_ADDRESSES + 3);
});

test('sign-ups have a line of their own; a decoy never matches; a refusal is known before the work is asked for', async () => {
  const { derive, finishAll } = countedDerive();
  const work = new PasswordWork({ derive });
  const signUps: Promise<unknown>[] = [];
  for (let i = 0; i < 2 + WAITING_SIGN_UPS; i++) signUps.push(work.hash(SIGN_UP_LINE, `password ${i}`));
  assert.ok(work.refusal(SIGN_UP_LINE) instanceof WorkRefused);
  await assert.rejects(work.hash(SIGN_UP_LINE, 'one too many'), WorkRefused);
  assert.equal(work.refusal(accountLine('owner')), undefined, 'an account’s line is open while sign-ups are full');
  const owner = Array.from({ length: WAITING_PER_ACCOUNT }, () => work.verify(accountLine('owner'), 'x', decoyHash()));
  assert.ok(work.refusal(accountLine('owner')) instanceof WorkRefused);
  for (let i = 0; i < 5; i++) await finishAll();
  await Promise.all(signUps);
  assert.deepEqual(await Promise.all(owner), owner.map(() => false));
});
