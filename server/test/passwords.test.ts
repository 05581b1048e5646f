// Password hashes: today's scrypt parameters for new hashes, stored with each hash; an older hash is made
// again at the next successful sign-in; hashing never holds up the event loop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, scryptSync } from 'node:crypto';
import path from 'node:path';
import Database from 'better-sqlite3';
import { decoyHash, hashPassword, needsRehash, SCRYPT, verifyPassword } from '../src/auth/passwords.js';
import { SignInThrottle } from '../src/auth/throttle.js';
import { ConfigError, readConfig, type ServerConfig } from '../src/config.js';
import { DATABASE_FILE } from '../src/database.js';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess } from './inProcess.js';

/** A hash as the server made them before: N = 2^14. */
function oldHash(password: string): string {
  const salt = randomBytes(16);
  const key = scryptSync(password.normalize('NFKC'), salt, 64, { N: 2 ** 14, r: 8, p: 1 });
  return `scrypt$16384$8$1$${salt.toString('base64url')}$${key.toString('base64url')}`;
}

/** The password hash stored for an account, read with the server stopped. */
function storedHashOf(dataDir: string, email: string): string {
  const db = new Database(path.join(dataDir, DATABASE_FILE), { readonly: true });
  try {
    return (db.prepare('SELECT password_hash FROM users WHERE email = ?').get(email) as { password_hash: string }).password_hash;
  } finally {
    db.close();
  }
}

/** Runs `work` against a server started in this process on `dataDir`, then stops the server. */
async function withServerAt(dataDir: string, settings: Partial<ServerConfig>, work: (client: Client) => Promise<void>): Promise<void> {
  const running = await startInProcess({}, {}, dataDir, settings);
  try {
    await work(new Client(running.base));
  } finally {
    await running.server.close();
  }
}

test('new hashes carry N=2^17, r=8, p=1; older and damaged ones are told apart', async () => {
  const hash = await hashPassword('correct horse battery');
  assert.match(hash, /^scrypt\$131072\$8\$1\$[A-Za-z0-9_-]{22}\$[A-Za-z0-9_-]{86}$/);
  assert.deepEqual(SCRYPT, { N: 131072, r: 8, p: 1 });
  assert.equal(await verifyPassword('correct horse battery', hash), true);
  assert.equal(await verifyPassword('correct horse batterY', hash), false);
  assert.equal(needsRehash(hash), false);

  // The hash an unknown address is checked against costs the same and matches nothing.
  assert.equal(needsRehash(decoyHash()), false);
  assert.equal(await verifyPassword('correct horse battery', decoyHash()), false);

  const old = oldHash('correct horse battery');
  assert.equal(await verifyPassword('correct horse battery', old), true, 'older hashes still sign in');
  assert.equal(needsRehash(old), true);

  // Damaged or hostile parameters are refused before any memory is taken for them.
  const [, , , , salt, key] = hash.split('$');
  for (const params of ['1e5$8$1', '100000$8$1', `${2 ** 24}$8$1`, `${2 ** 17}$8$17`, '0$8$1', '-4$8$1', '16384$8']) {
    const stored = `scrypt$${params}$${salt}$${key}`;
    assert.equal(await verifyPassword('correct horse battery', stored), false, params);
    assert.equal(needsRehash(stored), true, params);
  }
});

test('hashing runs off the event loop: timers keep firing while a hash is made', async () => {
  let last = performance.now();
  let longestGap = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    longestGap = Math.max(longestGap, now - last);
    last = now;
  }, 5);
  const started = performance.now();
  await Promise.all([hashPassword('one password'), hashPassword('another one'), hashPassword('and a third')]);
  const took = performance.now() - started;
  clearInterval(ticker);
  assert.ok(longestGap < took / 2, `the loop stood still for ${longestGap.toFixed(0)} ms of ${took.toFixed(0)} ms`);
});

test('an account with an older hash signs in, and its hash is made again with today’s parameters', async () => {
  const dataDir = path.join(tempDir(), 'data');
  const email = uniqueEmail('rehash');
  const password = 'correct horse battery';
  const storedHash = () => storedHashOf(dataDir, email);
  const withServer = (work: (client: Client) => Promise<void>) => withServerAt(dataDir, {}, work);

  await withServer(async (client) => assert.equal((await client.signUp(email, password)).status, 200));
  assert.match(storedHash(), /^scrypt\$131072\$8\$1\$/);
  const old = oldHash(password);
  const db = new Database(path.join(dataDir, DATABASE_FILE));
  db.prepare('UPDATE users SET password_hash = ? WHERE email = ?').run(old, email);
  db.close();

  await withServer(async (client) => {
    assert.equal((await client.signIn(email, 'not the password')).status, 401);
  });
  assert.equal(storedHash(), old, 'a failed sign-in changes nothing');

  await withServer(async (client) => {
    assert.equal((await client.signIn(email, password)).status, 200);
  });
  const renewed = storedHash();
  assert.match(renewed, /^scrypt\$131072\$8\$1\$/);
  assert.equal(await verifyPassword(password, renewed), true);

  await withServer(async (client) => {
    assert.equal((await client.signIn(email, password)).status, 200);
  });
  assert.equal(storedHash(), renewed, 'a current hash is left as it is');
});

test('a server told a lower N (test runs) hashes with it, and the setting takes only powers of two in range', async () => {
  for (const text of ['1000', '512', String(2 ** 21), '2^10', '-1024', '1024x']) {
    assert.throws(() => readConfig({ ZUV_PASSWORD_HASH_N: text }), ConfigError, text);
  }
  assert.equal(readConfig({}).passwordHashN, undefined);
  assert.equal(readConfig({ ZUV_PASSWORD_HASH_N: '1024' }).passwordHashN, 1024);

  const dataDir = path.join(tempDir(), 'data');
  const email = uniqueEmail('lower-n');
  const password = 'correct horse battery';
  const storedHash = () => storedHashOf(dataDir, email);
  const withServer = (work: (client: Client) => Promise<void>) => withServerAt(dataDir, { passwordHashN: 1024 }, work);
  await withServer(async (client) => assert.equal((await client.signUp(email, password)).status, 200));
  const made = storedHash();
  assert.match(made, /^scrypt\$1024\$8\$1\$/);
  await withServer(async (client) => {
    assert.equal((await client.signIn(email, 'not the password')).status, 401);
    assert.equal((await client.signIn(email, password)).status, 200);
    // An unknown address is checked against a decoy of this server's parameters.
    assert.equal((await client.signIn(uniqueEmail('nobody'), password)).status, 401);
  });
  assert.equal(storedHash(), made, 'a hash of this server’s N is kept');
});

test('a password check slower than the throttle’s wait does not use the wait up: it runs from the failure', () => {
  let now = 0;
  const throttle = new SignInThrottle(() => now);
  const CHECK_MS = 3000;
  for (let i = 0; i < 5; i++) {
    assert.equal(throttle.begin('ada@example.test', '127.0.0.1'), 0);
    now += CHECK_MS;
    throttle.failed('ada@example.test', '127.0.0.1');
  }
  // The fifth failure was known just now: the next attempt waits its second from here, not from its start.
  assert.equal(throttle.begin('ada@example.test', '127.0.0.1'), 1);
  now += 1000;
  assert.equal(throttle.begin('ada@example.test', '127.0.0.1'), 0);
  now += CHECK_MS;
  throttle.failed('ada@example.test', '127.0.0.1');
  assert.equal(throttle.begin('ada@example.test', '127.0.0.1'), 2);
});
