// How much of the account server one paired device, or one address, may hold at once. Every request the
// companion sends on waits for the account server, so a device that floods the companion gets its first few
// requests heard and the rest refused at once, before anything is read or sent on: the account server never
// has more than a few requests of one device or one address to work through, and the owner's own requests
// (the desktop's, another phone's) do not queue behind them.

export const FORWARDS_PER_DEVICE = 8;
export const FORWARDS_PER_ADDRESS = 16;
/** Event streams of one device; a further one ends the oldest (a phone that changed networks leaves one behind). */
export const STREAMS_PER_DEVICE = 4;

/** Requests in progress per key; a key at its limit is refused until one of its requests ends. */
export class InFlight {
  private readonly counts = new Map<string, number>();

  constructor(private readonly limit: number) {}

  tryEnter(key: string): boolean {
    const count = this.counts.get(key) ?? 0;
    if (count >= this.limit) return false;
    this.counts.set(key, count + 1);
    return true;
  }

  leave(key: string): void {
    const count = (this.counts.get(key) ?? 1) - 1;
    if (count > 0) this.counts.set(key, count);
    else this.counts.delete(key);
  }
}
