// Password hashes: scrypt with a random salt per password, stored with their parameters so they can change.
// A hash made with weaker parameters than today's is replaced at the account's next successful sign-in.
import { randomBytes, scrypt, timingSafeEqual } from 'node:crypto';

/** scrypt's cost parameters: N (a power of two), r and p. */
export interface ScryptCost {
  readonly N: number;
  readonly r: number;
  readonly p: number;
}
/** Today's parameters: N = 2^17, r = 8, p = 1, the usual minimum for interactive sign-in (128 MiB per hash). */
export const SCRYPT: ScryptCost = { N: 2 ** 17, r: 8, p: 1 };
const KEY_BYTES = 64;
/** Parameters read from a stored hash are used only up to this memory, so a damaged row cannot take it all. */
const MAX_MEMORY_BYTES = 1024 * 1024 * 1024;
/** Derives a key from a password: scrypt off the event loop, or a stand-in in tests. */
export type Derive = (password: string, salt: Buffer, n: number, r: number, p: number) => Promise<Buffer>;

/**
 * scrypt on libuv's pool, with room for exactly the memory these parameters need. How many run at once is
 * the caller's to bound (see PasswordWork): each takes 128 × N × r bytes and one of the pool's threads.
 */
export const scryptDerive: Derive = (password, salt, n, r, p) =>
  new Promise((resolve, reject) => {
    scrypt(password.normalize('NFKC'), salt, KEY_BYTES, { N: n, r, p, maxmem: 128 * n * r + 1024 * 1024 }, (error, key) =>
      error ? reject(error) : resolve(key),
    );
  });

interface StoredHash {
  n: number;
  r: number;
  p: number;
  salt: Buffer;
  key: Buffer;
}

function parse(stored: string): StoredHash | undefined {
  const parts = stored.split('$');
  if (parts.length !== 6 || parts[0] !== 'scrypt') return undefined;
  const [n, r, p] = parts.slice(1, 4).map((text) => (/^[0-9]{1,10}$/.test(text) ? Number(text) : NaN));
  if (![n, r, p].every((v) => Number.isInteger(v) && v > 0) || (n & (n - 1)) !== 0 || n < 2) return undefined;
  if (128 * n * r > MAX_MEMORY_BYTES || p > 16) return undefined;
  return { n, r, p, salt: Buffer.from(parts[4], 'base64url'), key: Buffer.from(parts[5], 'base64url') };
}

export async function hashPassword(password: string, derive: Derive = scryptDerive, cost: ScryptCost = SCRYPT): Promise<string> {
  const salt = randomBytes(16);
  const { N, r, p } = cost;
  const key = await derive(password, salt, N, r, p);
  return `scrypt$${N}$${r}$${p}$${salt.toString('base64url')}$${key.toString('base64url')}`;
}

export async function verifyPassword(password: string, stored: string, derive: Derive = scryptDerive): Promise<boolean> {
  const hash = parse(stored);
  if (hash === undefined) return false;
  const key = await derive(password, hash.salt, hash.n, hash.r, hash.p);
  return key.length === hash.key.length && timingSafeEqual(key, hash.key);
}

/** Whether a stored hash was made with other parameters than today's (it is then made again at sign-in). */
export function needsRehash(stored: string, cost: ScryptCost = SCRYPT): boolean {
  const hash = parse(stored);
  return hash === undefined || hash.n !== cost.N || hash.r !== cost.r || hash.p !== cost.p || hash.key.length !== KEY_BYTES;
}

/**
 * Verified against when the e-mail has no account, so that an unknown address costs as long as a wrong
 * password: today's parameters with a random salt and a random key, which no password matches. Nothing is
 * hashed to make it, so no hash is running when the server must stop (an exit waits for a running hash).
 */
const decoys = new Map<string, string>();
export function decoyHash(cost: ScryptCost = SCRYPT): string {
  const { N, r, p } = cost;
  const parameters = `${N}$${r}$${p}`;
  let decoy = decoys.get(parameters);
  if (decoy === undefined) {
    decoy = `scrypt$${parameters}$${randomBytes(16).toString('base64url')}$${randomBytes(KEY_BYTES).toString('base64url')}`;
    decoys.set(parameters, decoy);
  }
  return decoy;
}
