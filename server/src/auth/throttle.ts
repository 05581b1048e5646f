// Slows down repeated failed sign-ins: after a few failures for one address (or many in all) each further
// attempt must wait, twice as long after every failure, up to 15 minutes. Kept in memory: a restart forgets it.

interface Entry {
  failures: number;
  lastFailureAt: number;
  lockedUntil: number;
}

const FORGET_AFTER_MS = 15 * 60 * 1000;
const MAX_WAIT_MS = 15 * 60 * 1000;
const MAX_ENTRIES = 10_000;

export class SignInThrottle {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly now: () => number = Date.now,
    private readonly freePerAddress = 5,
    private readonly freeInAll = 50,
  ) {}

  /** Seconds to wait before the next attempt for this address (0 = go ahead). */
  waitSeconds(email: string): number {
    const now = this.now();
    let wait = 0;
    for (const key of this.keys(email)) {
      const entry = this.entries.get(key);
      if (entry && entry.lockedUntil > now) wait = Math.max(wait, Math.ceil((entry.lockedUntil - now) / 1000));
    }
    return wait;
  }

  failed(email: string): void {
    const now = this.now();
    if (this.entries.size > MAX_ENTRIES) this.prune(now);
    for (const key of this.keys(email)) {
      const free = key === '*' ? this.freeInAll : this.freePerAddress;
      let entry = this.entries.get(key);
      if (!entry || now - entry.lastFailureAt > FORGET_AFTER_MS) entry = { failures: 0, lastFailureAt: now, lockedUntil: 0 };
      entry.failures += 1;
      entry.lastFailureAt = now;
      if (entry.failures >= free) {
        entry.lockedUntil = now + Math.min(1000 * 2 ** (entry.failures - free), MAX_WAIT_MS);
      }
      this.entries.set(key, entry);
    }
  }

  succeeded(email: string): void {
    this.entries.delete(`address:${email}`);
  }

  private keys(email: string): string[] {
    return [`address:${email}`, '*'];
  }

  private prune(now: number): void {
    for (const [key, entry] of this.entries) {
      if (now - entry.lastFailureAt > FORGET_AFTER_MS && entry.lockedUntil <= now) this.entries.delete(key);
    }
  }
}
