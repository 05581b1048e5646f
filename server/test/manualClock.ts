// A clock the test moves by hand: timers fire in order as time is advanced past them.
import type { Clock, Timer } from '../src/clock.js';

interface Pending {
  at: number;
  order: number;
  fire: () => void;
}

export class ManualClock implements Clock {
  private readonly pending = new Set<Pending>();
  private order = 0;

  constructor(private time: number) {}

  now(): number {
    return this.time;
  }

  setTimer(fire: () => void, ms: number): Timer {
    const timer: Pending = { at: this.time + Math.max(0, ms), order: this.order++, fire };
    this.pending.add(timer);
    return { cancel: () => this.pending.delete(timer) };
  }

  /**
   * Sets the wall clock `ms` later (or earlier) without any time passing, as when the system clock is set: the
   * timers still wait out what was left of them.
   */
  jump(ms: number): void {
    this.time += ms;
    for (const timer of this.pending) timer.at += ms;
  }

  /** Moves time forward by `ms`, firing every timer that falls due on the way, each at its own moment. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      let next: Pending | undefined;
      for (const timer of this.pending) {
        if (timer.at <= end && (next === undefined || timer.at < next.at || (timer.at === next.at && timer.order < next.order))) next = timer;
      }
      if (next === undefined) break;
      this.pending.delete(next);
      this.time = Math.max(this.time, next.at);
      next.fire();
    }
    this.time = end;
  }
}
