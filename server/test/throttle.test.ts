// The sign-in throttle under a clock the test sets: waits that double, attempts reserved before the password
// check, and floods that hold up only their own account or source.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SignInThrottle } from '../src/auth/throttle.js';

function throttle() {
  let now = 1_000_000;
  const t = new SignInThrottle(() => now);
  return { t, advance: (ms: number) => (now += ms) };
}

/** One attempt that fails its password check; gives the wait it was refused with (0 = it was tried). */
function wrong(t: SignInThrottle, email: string, source = '127.0.0.1'): number {
  const wait = t.begin(email, source);
  if (wait === 0) t.failed(email, source);
  return wait;
}

test('five failures are free; then each attempt waits, twice as long after each failure, and a success starts over', () => {
  const { t, advance } = throttle();
  assert.deepEqual([1, 2, 3, 4, 5].map(() => wrong(t, 'a@x.test')), [0, 0, 0, 0, 0]);
  assert.equal(t.begin('a@x.test', 's'), 1, 'the right password waits too');
  advance(999);
  assert.equal(wrong(t, 'a@x.test'), 1);
  advance(1);
  assert.equal(wrong(t, 'a@x.test'), 0);
  assert.equal(wrong(t, 'a@x.test'), 2);
  advance(2000);
  assert.equal(t.begin('a@x.test', 's'), 0);
  t.succeeded('a@x.test');
  assert.deepEqual([1, 2, 3, 4, 5].map(() => wrong(t, 'a@x.test')), [0, 0, 0, 0, 0]);
  advance(15 * 60 * 1000 + 40_000);
  assert.equal(wrong(t, 'a@x.test'), 0, 'old failures are forgotten after the longest wait');
});

test('attempts are reserved before the password check: of 2,000 started together, five get through', () => {
  const { t } = throttle();
  const started = Array.from({ length: 2000 }, () => t.begin('target@x.test', '127.0.0.1'));
  assert.equal(started.filter((wait) => wait === 0).length, 5);
});

test('a flood against one account holds up neither another account nor its source; spraying many accounts holds up the source', () => {
  const { t } = throttle();
  for (let i = 0; i < 2000; i++) wrong(t, 'victim@x.test', '127.0.0.1');
  assert.equal(t.begin('bystander@x.test', '127.0.0.1'), 0);

  for (let i = 0; i < 50; i++) assert.equal(wrong(t, `user${i}@x.test`, '10.0.0.9'), 0);
  assert.ok(t.begin('next@x.test', '10.0.0.9') > 0, 'the spraying source waits');
  assert.equal(t.begin('next@x.test', '10.0.0.8'), 0, 'another source does not');
});

test('2,000 loopback failures over unknown addresses hold up no source: a bystander signs in, a flooded account still waits', () => {
  const { t } = throttle();
  for (let i = 0; i < 2000; i++) assert.equal(wrong(t, `nobody-${i}@x.test`, '127.0.0.1'), 0);
  for (const source of ['127.0.0.1', '::1', '::ffff:127.0.0.1']) assert.equal(t.begin('bystander@x.test', source), 0, source);
  for (let i = 0; i < 6; i++) wrong(t, 'victim@x.test', '::1');
  assert.ok(t.begin('victim@x.test', '127.0.0.1') > 0);
  // Beyond loopback the source still counts.
  for (let i = 0; i < 50; i++) wrong(t, `spray-${i}@x.test`, '::ffff:10.1.2.3');
  assert.ok(t.begin('bystander@x.test', '::ffff:10.1.2.3') > 0);
});
