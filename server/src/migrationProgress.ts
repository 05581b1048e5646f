// How far a migration of the database got, told on the standard output while the server is not yet
// listening. The desktop app reads these lines and keeps waiting while the fraction moves:
//   [migration] progress 0.420
//   [migration] done
import { performance } from 'node:perf_hooks';
import { log } from './log.js';

/** The shortest time between two progress lines. */
export const PROGRESS_INTERVAL_MS = 250;

export class MigrationProgress {
  private lastAt = Number.NEGATIVE_INFINITY;
  private shown = -1;
  private latest = 0;

  constructor(
    private readonly line: (text: string) => void = (text) => log.info(text),
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** The migration begins: 0 is told at once. */
  started(): void {
    this.latest = 0;
    this.tell();
  }

  /** The share done (0 to 1); told when it moved and the last line is at least PROGRESS_INTERVAL_MS old. */
  at(fraction: number): void {
    // Never backwards, never past the end.
    this.latest = Math.min(1, Math.max(this.latest, fraction));
    if (this.now() - this.lastAt >= PROGRESS_INTERVAL_MS) this.tell();
  }

  done(): void {
    this.line('[migration] done');
  }

  private tell(): void {
    const rounded = Math.floor(this.latest * 1000) / 1000;
    if (rounded === this.shown) return;
    this.shown = rounded;
    this.lastAt = this.now();
    this.line(`[migration] progress ${rounded.toFixed(3)}`);
  }
}
