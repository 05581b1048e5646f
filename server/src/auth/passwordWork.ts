// Password hashes are the costliest thing a program on this computer can ask of the server without an account:
// each takes 128 MiB and a large part of a second of a thread of libuv's small pool, which file access shares.
// So a few run at once, the rest wait in short lines, one per address (plus one for new accounts), taken in
// turn, and an attempt that finds its line full is refused at once, before any hash. An address without an
// account costs the same hash as one with an account, against a decoy of today's parameters, in a line of the
// same kind: neither its wait, its refusals nor the processor time it costs tells another program on this
// computer whether the address has an account.
import { performance } from 'node:perf_hooks';
import { SCRYPT, decoyHash, hashPassword, needsRehash, scryptDerive, verifyPassword, type Derive, type ScryptCost } from './passwords.js';

/** Refused before any work: the line is full; try again after about this long. */
export class WorkRefused extends Error {
  constructor(readonly retryAfterSeconds: number) {
    super(`busy; retry after ${retryAfterSeconds} s`);
  }
}

interface Waiting {
  start: () => void;
}

/**
 * Runs costly work at most `slots` at a time. Work waits in lines (by account, say); when a slot frees, the
 * lines are served in turn, one piece each, so a line that is always full cannot keep another one waiting for
 * more than a round. A line holds at most `limit(line)` waiting pieces; more are refused at once.
 */
export class FairQueue {
  private running = 0;
  private readonly lines = new Map<string, Waiting[]>();
  /** Lines with waiting work, in the order they are served next. */
  private readonly turn: string[] = [];

  constructor(
    private readonly slots: number,
    private readonly limit: (line: string) => number,
    /** How long one piece of work takes now, for the waits this queue quotes. */
    private readonly typicalMs: () => number,
    /** Lines that may wait at once: a new line finds no room past them (this bounds a round of the turn). */
    private readonly maxLines = Infinity,
  ) {}

  /** The refusal a piece of work for this line would meet now, or undefined when it would be taken. */
  refusal(line: string): WorkRefused | undefined {
    if (this.running < this.slots) return undefined;
    const waiting = this.lines.get(line)?.length ?? 0;
    if (waiting < this.limit(line) && (waiting > 0 || this.turn.length < this.maxLines)) return undefined;
    const ahead = this.running + [...this.lines.values()].reduce((sum, list) => sum + list.length, 0);
    return new WorkRefused(Math.max(1, Math.ceil((this.typicalMs() * ahead) / this.slots / 1000)));
  }

  /**
   * Runs the work in its line's turn; rejects with WorkRefused, without running it, when the line is full.
   * The work is placed in its line at once (before this returns), so a check by `refusal` just before holds.
   */
  run<T>(line: string, work: () => Promise<T>): Promise<T> {
    const refused = this.refusal(line);
    if (refused !== undefined) return Promise.reject(refused);
    return new Promise<T>((resolve, reject) => {
      const start = () => {
        this.running++;
        work()
          .then(resolve, reject)
          .finally(() => {
            this.running--;
            this.next();
          });
      };
      if (this.running < this.slots) {
        start();
        return;
      }
      const list = this.lines.get(line);
      if (list === undefined) {
        this.lines.set(line, [{ start }]);
        this.turn.push(line);
      } else {
        list.push({ start });
      }
    });
  }

  /** Pieces running and waiting, for tests and the benchmark. */
  get load(): { running: number; waiting: number } {
    return { running: this.running, waiting: [...this.lines.values()].reduce((sum, list) => sum + list.length, 0) };
  }

  private next(): void {
    const line = this.turn.shift();
    if (line === undefined) return;
    const list = this.lines.get(line)!;
    const piece = list.shift()!;
    if (list.length === 0) this.lines.delete(line);
    else this.turn.push(line);
    piece.start();
  }
}

/** Hashes that run at once: two leave two of libuv's four threads to file access and address look-ups. */
export const HASHES_AT_ONCE = 2;
/** Attempts that may wait for a hash, per account, and sign-ups waiting together. */
export const WAITING_PER_ACCOUNT = 4;
export const WAITING_SIGN_UPS = 4;
/**
 * Addresses whose attempts may wait at once. Lines are served in turn, so an owner's attempt that arrives
 * during a flood of many addresses waits at most one piece of each of them (a round of 64 is about fifteen
 * seconds at today's cost), rather than behind everything the flood sent.
 */
export const WAITING_ADDRESSES = 64;
/** Durations of recent hashes kept, for the waits refusals quote. */
const SAMPLES = 16;

export const SIGN_UP_LINE = 'sign-up';
export const accountLine = (userId: string) => `account:${userId}`;
/** The line of an address's sign-in attempts, whether or not it has an account. */
export const addressLine = (email: string) => `address:${email}`;

export interface PasswordWorkOptions {
  derive?: Derive;
  slots?: number;
  /** Milliseconds on a steady clock (performance.now() unless given). */
  now?: () => number;
  /** The parameters of new hashes (today's unless the server's settings lower them). */
  cost?: ScryptCost;
}

/** The server's password hashing, bounded and fair (see the top of this file). */
export class PasswordWork {
  readonly queue: FairQueue;
  private readonly derive: Derive;
  private readonly now: () => number;
  readonly cost: ScryptCost;
  /** How long recent hashes took (ms), newest last. */
  private readonly durations: number[] = [];
  /** Hashes run so far (tests and the benchmark count them). */
  hashes = 0;

  constructor(options: PasswordWorkOptions = {}) {
    this.derive = options.derive ?? scryptDerive;
    this.now = options.now ?? (() => performance.now());
    this.cost = options.cost ?? SCRYPT;
    this.queue = new FairQueue(
      options.slots ?? HASHES_AT_ONCE,
      (line) => (line === SIGN_UP_LINE ? WAITING_SIGN_UPS : WAITING_PER_ACCOUNT),
      () => this.typicalMs(),
      WAITING_ADDRESSES,
    );
  }

  /** A hash's derivation, timed for the waits refusals quote. */
  private readonly timed: Derive = async (password, salt, n, r, p) => {
    const began = this.now();
    this.hashes++;
    try {
      return await this.derive(password, salt, n, r, p);
    } finally {
      this.durations.push(this.now() - began);
      if (this.durations.length > SAMPLES) this.durations.shift();
    }
  };

  /** The middle of the recent durations; a guess of half a second before any was measured. */
  typicalMs(): number {
    if (this.durations.length === 0) return 500;
    const sorted = [...this.durations].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  }

  /** The refusal an attempt in this line would meet now (see FairQueue.refusal). */
  refusal(line: string): WorkRefused | undefined {
    return this.queue.refusal(line);
  }

  hash(line: string, password: string): Promise<string> {
    return this.queue.run(line, () => hashPassword(password, this.timed, this.cost));
  }

  /** Whether a stored hash was made with other parameters than this server's (it is made again at sign-in). */
  needsRehash(stored: string): boolean {
    return needsRehash(stored, this.cost);
  }

  verify(line: string, password: string, stored: string): Promise<boolean> {
    return this.queue.run(line, () => verifyPassword(password, stored, this.timed));
  }

  /**
   * Checks a sign-in's password in its address's line: against the account's hash, or against the decoy when
   * the address has none (or no password), which costs the same hash and never matches.
   */
  signIn(email: string, password: string, stored: string | null | undefined): Promise<boolean> {
    return this.verify(addressLine(email), password, stored ?? decoyHash(this.cost));
  }
}
