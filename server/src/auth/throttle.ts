// Slows down repeated failed sign-ins. Each attempt is reserved before the password check (it counts as a
// failure until it succeeds), so attempts sent in parallel cannot slip past the limit while the check runs.
// After a few failures for one account each further attempt must wait, twice as long after every failure, up
// to 15 minutes. A source address that fails against many different accounts is held up too; it is counted
// by accounts, not attempts, so a flood against one account cannot lock out anyone else. A loopback source
// is never held up: every process of this computer, the desktop app included, comes from it, so one busy
// process could otherwise lock every account out; the per-account counts still hold there. Kept in memory: a
// restart forgets it.

interface AccountEntry {
  failures: number;
  lastFailureAt: number;
  lockedUntil: number;
}

interface SourceEntry {
  accounts: Set<string>;
  lastFailureAt: number;
  lockedUntil: number;
}

const FORGET_AFTER_MS = 15 * 60 * 1000;
const MAX_WAIT_MS = 15 * 60 * 1000;
const MAX_ENTRIES = 10_000;

export class SignInThrottle {
  private readonly accounts = new Map<string, AccountEntry>();
  private readonly sources = new Map<string, SourceEntry>();

  constructor(
    private readonly now: () => number = Date.now,
    private readonly freePerAccount = 5,
    private readonly freeAccountsPerSource = 50,
  ) {}

  /**
   * Seconds to wait before an attempt for this account from this source may be made; 0 means go ahead, and
   * the attempt is then counted as a failure until `succeeded` is called for it.
   */
  begin(email: string, source: string): number {
    const now = this.now();
    if (this.accounts.size + this.sources.size > MAX_ENTRIES) this.prune(now);
    const account = this.fresh(this.accounts.get(email), now) ?? { failures: 0, lastFailureAt: now, lockedUntil: 0 };
    const sourceEntry = this.fresh(this.sources.get(source), now);
    const lockedUntil = Math.max(account.lockedUntil, sourceEntry?.lockedUntil ?? 0);
    if (lockedUntil > now) return Math.ceil((lockedUntil - now) / 1000);
    account.failures += 1;
    account.lastFailureAt = now;
    if (account.failures >= this.freePerAccount) account.lockedUntil = now + this.waitAfter(account.failures);
    this.accounts.set(email, account);
    return 0;
  }

  /** The attempt's password was wrong: the source has now failed against this account. */
  failed(email: string, source: string): void {
    const now = this.now();
    // The account's wait runs from when the failure is known too: a password check that takes longer than the
    // wait must not use it up.
    const account = this.accounts.get(email);
    if (account !== undefined && account.failures >= this.freePerAccount) {
      account.lockedUntil = Math.max(account.lockedUntil, now + this.waitAfter(account.failures));
    }
    if (isLoopback(source)) return;
    const entry = this.fresh(this.sources.get(source), now) ?? { accounts: new Set<string>(), lastFailureAt: now, lockedUntil: 0 };
    entry.accounts.add(email);
    entry.lastFailureAt = now;
    const over = entry.accounts.size - this.freeAccountsPerSource;
    if (over >= 0) entry.lockedUntil = now + Math.min(1000 * 2 ** over, MAX_WAIT_MS);
    this.sources.set(source, entry);
  }

  private waitAfter(failures: number): number {
    return Math.min(1000 * 2 ** (failures - this.freePerAccount), MAX_WAIT_MS);
  }

  /** The attempt signed in: the account's count starts over. */
  succeeded(email: string): void {
    this.accounts.delete(email);
  }

  private fresh<T extends { lastFailureAt: number; lockedUntil: number }>(entry: T | undefined, now: number): T | undefined {
    if (entry === undefined) return undefined;
    return now - entry.lastFailureAt > FORGET_AFTER_MS && entry.lockedUntil <= now ? undefined : entry;
  }

  private prune(now: number): void {
    for (const map of [this.accounts, this.sources] as Map<string, { lastFailureAt: number; lockedUntil: number }>[]) {
      for (const [key, entry] of map) if (this.fresh(entry, now) === undefined) map.delete(key);
    }
  }
}

/** Whether a socket's remote address is this computer (IPv4 127/8, IPv6 ::1, or 127/8 mapped into IPv6). */
export function isLoopback(address: string): boolean {
  const v4 = address.startsWith('::ffff:') ? address.slice(7) : address;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(v4) || address === '::1' || address === '0:0:0:0:0:0:0:1';
}
