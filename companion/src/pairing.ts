// The one open pairing invitation and the limits on failed pairing attempts.
import { randomBytes, randomInt } from 'node:crypto';
import type { Access } from './devices.js';

export const INVITATION_LIFETIME_MS = 2 * 60 * 1000;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

export interface Invitation {
  code: string;
  token: string;
  expiresAt: number;
  access: Access;
  hostId: string;
  challengeId: string;
  hostProof: string;
}

function newCode(): string {
  let code = '';
  for (let i = 0; i < 8; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
  return `${code.slice(0, 4)}-${code.slice(4)}`;
}

export class Invitations {
  private current: Invitation | undefined;
  /** Counts the invitations opened: failed attempts are counted against the one in force. */
  serial = 0;

  constructor(private readonly now: () => number) {}

  /** Opens a new invitation bound to the proof, replacing any open one. */
  open(access: Access, hostId: string, challengeId: string, hostProof: string): Invitation {
    this.serial++;
    this.current = {
      code: newCode(),
      token: `zuv_pair_${randomBytes(32).toString('base64url')}`,
      expiresAt: this.now() + INVITATION_LIFETIME_MS,
      access,
      hostId,
      challengeId,
      hostProof,
    };
    return this.current;
  }

  close(): void {
    this.current = undefined;
  }

  /** The open invitation, or undefined once it has expired. */
  active(): Invitation | undefined {
    if (this.current !== undefined && this.current.expiresAt <= this.now()) this.current = undefined;
    return this.current;
  }

  /** The open invitation, expired or not. */
  peek(): Invitation | undefined {
    return this.current;
  }

  /** The open invitation, expired or not, taken out: whatever follows, it is used once. */
  take(): Invitation | undefined {
    const taken = this.current;
    this.current = undefined;
    return taken;
  }
}

/** An attempt in progress: it ends either as a failure, which counts, or as anything else, which does not. */
export interface PairingAttempt {
  fail(): void;
  done(): void;
}

/**
 * Counts failed pairing attempts per source address and per invitation: an address with `limit` failures
 * against the open invitation within the last `windowMs` is refused until they age out or a new invitation is
 * shown. A stranger's guesses so never hold up a phone at another address, and the phone's own failures with
 * an old code do not hold up the new one. An attempt counts from its start, so a burst of simultaneous
 * attempts gets no more than `limit` heard. The table is bounded: past `maxAddresses` the longest-kept
 * address is forgotten.
 */
export class PairingAttempts {
  private invitation = -1;
  private readonly failures = new Map<string, number[]>();
  private readonly running = new Map<string, number>();

  constructor(
    private readonly now: () => number,
    private readonly limit = 10,
    private readonly windowMs = 60 * 1000,
    private readonly maxAddresses = 4096,
  ) {}

  /** Starts an attempt from the address `key` against invitation number `invitation`; undefined when that address used up its attempts. */
  begin(invitation: number, key: string): PairingAttempt | undefined {
    if (invitation !== this.invitation) {
      this.invitation = invitation;
      this.failures.clear();
    }
    const since = this.now() - this.windowMs;
    const recent = (this.failures.get(key) ?? []).filter((t) => t > since);
    if (recent.length === 0) this.failures.delete(key);
    else this.failures.set(key, recent);
    const running = this.running.get(key) ?? 0;
    if (recent.length + running >= this.limit) return undefined;
    this.running.set(key, running + 1);
    let ended = false;
    const end = (failed: boolean) => {
      if (ended) return;
      ended = true;
      const left = (this.running.get(key) ?? 1) - 1;
      if (left > 0) this.running.set(key, left);
      else this.running.delete(key);
      // A failure against an invitation that was replaced meanwhile counts for nothing.
      if (failed && invitation === this.invitation) this.noteFailure(key);
    };
    return { fail: () => end(true), done: () => end(false) };
  }

  private noteFailure(key: string): void {
    const list = this.failures.get(key);
    if (list !== undefined) {
      list.push(this.now());
      return;
    }
    if (this.failures.size >= this.maxAddresses) {
      const since = this.now() - this.windowMs;
      for (const [k, times] of this.failures) if (times.every((t) => t <= since)) this.failures.delete(k);
      if (this.failures.size >= this.maxAddresses) this.failures.delete(this.failures.keys().next().value!);
    }
    this.failures.set(key, [this.now()]);
  }
}
