// Time as the server's scheduled work sees it: the current instant and one-shot timers. Tests replace it with
// a clock they advance by hand, so schedules are tried without waiting.
export interface Timer {
  cancel(): void;
}

export interface Clock {
  now(): number;
  /** Calls `fire` once after `ms` milliseconds (never keeps the process alive by itself). */
  setTimer(fire: () => void, ms: number): Timer;
}

/** Node's own timers cannot wait longer than this; a longer wait is re-armed on expiry. */
const LONGEST_TIMER_MS = 2 ** 31 - 1;

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimer(fire, ms) {
    const handle = setTimeout(fire, Math.max(0, Math.min(ms, LONGEST_TIMER_MS)));
    handle.unref();
    return { cancel: () => clearTimeout(handle) };
  },
};
