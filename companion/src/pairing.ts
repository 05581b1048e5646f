// The one open pairing invitation and the limit on failed pairing attempts.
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

  constructor(private readonly now: () => number) {}

  /** Opens a new invitation bound to the proof, replacing any open one. */
  open(access: Access, hostId: string, challengeId: string, hostProof: string): Invitation {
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

/** Counts failed pairing attempts over the last minute; past the limit every attempt is refused until they age out. */
export class AttemptLimit {
  private failures: number[] = [];

  constructor(
    private readonly now: () => number,
    private readonly limit = 10,
    private readonly windowMs = 60 * 1000,
  ) {}

  exceeded(): boolean {
    const since = this.now() - this.windowMs;
    this.failures = this.failures.filter((t) => t > since);
    return this.failures.length >= this.limit;
  }

  fail(): void {
    this.failures.push(this.now());
  }
}
