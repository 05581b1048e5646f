// Waiting for a burst of work to end: the event loop has settled once one of its turns brought no new work.

export interface SettleWait {
  /** Counts the work done so far (frames emitted, changes made). */
  count: () => number;
  now: () => number;
  /** When the wait began, on the `now` clock. */
  since: number;
  /** The wait ends after this long even while work keeps coming. */
  maxMs: number;
  /** False ends the wait without a call (what it waited to do was done meanwhile). */
  stillWaiting: () => boolean;
  settled: () => void;
}

/**
 * Calls `settled` once a turn of the event loop has passed without new work, or once `maxMs` have passed.
 * The turn that asks never counts as quiet: sockets that became ready while it ran are read first.
 */
export function whenLoopSettles(wait: SettleWait): void {
  const step = (seen: number) => {
    if (!wait.stillWaiting()) return;
    const current = wait.count();
    if (current !== seen && wait.now() - wait.since < wait.maxMs) {
      setImmediate(() => step(current));
      return;
    }
    wait.settled();
  };
  setImmediate(() => step(-1));
}
