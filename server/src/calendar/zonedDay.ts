// Day boundaries and wall-clock times in a named time zone, from the platform's time-zone data.

const DAY_MS = 86_400_000;

/** One formatter per zone: making one costs far more than using it, and a calendar asks the same few zones. */
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(timeZone: string): Intl.DateTimeFormat {
  let found = formatters.get(timeZone);
  if (found === undefined) {
    found = new Intl.DateTimeFormat('en-US', {
      timeZone,
      hourCycle: 'h23',
      era: 'short',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
    if (formatters.size > 64) formatters.clear();
    formatters.set(timeZone, found);
  }
  return found;
}

/** Milliseconds the zone's clock is ahead of UTC at that instant, asked of the platform. */
function measuredOffset(at: number, timeZone: string): number {
  const parts = formatter(timeZone).formatToParts(new Date(at));
  let year = 0;
  let month = 0;
  let day = 0;
  let hour = 0;
  let minute = 0;
  let second = 0;
  let bc = false;
  for (const part of parts) {
    switch (part.type) {
      case 'year': year = Number(part.value); break;
      case 'month': month = Number(part.value); break;
      case 'day': day = Number(part.value); break;
      case 'hour': hour = Number(part.value); break;
      case 'minute': minute = Number(part.value); break;
      case 'second': second = Number(part.value); break;
      case 'era': bc = part.value.startsWith('B'); break;
    }
  }
  const asUtc = new Date(0);
  asUtc.setUTCFullYear(bc ? 1 - year : year, month - 1, day);
  asUtc.setUTCHours(hour, minute, second, 0);
  return asUtc.getTime() - Math.floor(at / 1000) * 1000;
}

/**
 * A week of one zone, from a Thursday 00:00 UTC on: one offset throughout, or one change at `at`. No zone
 * changes its clock twice within a week, so the offsets at a week's two ends tell which it is.
 */
type WeekOffsets = number | { at: number; before: number; after: number };

const WEEK_MS = 7 * DAY_MS;
/** What is known of each zone's offsets, by week; asking the platform costs microseconds, a calendar asks often. */
const known = new Map<string, { weeks: Map<number, WeekOffsets>; edges: Map<number, number> }>();
const MAX_KNOWN_WEEKS = 100_000;

function weekOffsets(week: number, timeZone: string, edges: Map<number, number>): WeekOffsets {
  const edge = (w: number) => {
    let offset = edges.get(w);
    if (offset === undefined) {
      offset = measuredOffset(w * WEEK_MS, timeZone);
      edges.set(w, offset);
    }
    return offset;
  };
  const before = edge(week);
  const after = edge(week + 1);
  if (before === after) return before;
  // The change is found to the second: the last second with the old offset, then the next.
  let low = week * WEEK_MS;
  let high = low + WEEK_MS;
  while (high - low > 1000) {
    const mid = low + Math.floor((high - low) / 2000) * 1000;
    if (measuredOffset(mid, timeZone) === before) low = mid;
    else high = mid;
  }
  return { at: high, before, after };
}

/** Milliseconds the zone's clock is ahead of UTC at that instant (whole seconds: some old offsets have them). */
export function offsetMs(at: number, timeZone: string): number {
  let zone = known.get(timeZone);
  if (zone === undefined || zone.weeks.size > MAX_KNOWN_WEEKS) {
    if (known.size > 64) known.clear();
    zone = { weeks: new Map(), edges: new Map() };
    known.set(timeZone, zone);
  }
  const week = Math.floor(at / WEEK_MS);
  let offsets = zone.weeks.get(week);
  if (offsets === undefined) {
    offsets = weekOffsets(week, timeZone, zone.edges);
    zone.weeks.set(week, offsets);
  }
  if (typeof offsets === 'number') return offsets;
  return at < offsets.at ? offsets.before : offsets.after;
}

/**
 * The instant a wall-clock time (given as if it were UTC) has in the zone. A time that the clock skips in
 * spring is read with the offset before the change (02:30 becomes 03:30); one that it shows twice in autumn
 * is the first of the two.
 */
export function wallClockToInstant(wall: number, timeZone: string): number {
  const before = offsetMs(wall - DAY_MS, timeZone);
  const after = offsetMs(wall + DAY_MS, timeZone);
  const early = wall - before;
  if (before === after && offsetMs(early, timeZone) === before) return early;
  const late = wall - after;
  const earlyFits = offsetMs(early, timeZone) === before;
  const lateFits = offsetMs(late, timeZone) === after;
  if (earlyFits && lateFits) return Math.min(early, late);
  if (lateFits) return late;
  if (earlyFits) return early;
  // Neither offset gives this wall time: it falls in a gap, and is read with the offset before it.
  return early;
}

/** The instant a calendar day starts in the zone (its first moment, whatever the clock change that day). */
export function startOfDay(year: number, month: number, day: number, timeZone: string): number {
  return wallClockToInstant(Date.UTC(year, month - 1, day), timeZone);
}

export function isTimeZone(name: string): boolean {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

const platformNames = new Map<string, string | undefined>();

/**
 * The platform's zone for a calendar's zone name: the name itself, or the "Area/City" at the end of a name
 * some calendar programs put a prefix before ("/example.org/2019_1/Europe/Berlin"); undefined when the
 * platform knows neither.
 */
export function platformZone(name: string): string | undefined {
  if (platformNames.has(name)) return platformNames.get(name);
  let found: string | undefined;
  if (name.length <= 200) {
    const parts = name.split('/').filter((p) => p !== '');
    for (let i = 0; i < parts.length && found === undefined; i++) {
      const candidate = parts.slice(i).join('/');
      if (/^[A-Za-z][A-Za-z0-9_+\-/]*$/.test(candidate) && isTimeZone(candidate)) found = candidate;
    }
  }
  if (platformNames.size > 1000) platformNames.clear();
  platformNames.set(name, found);
  return found;
}
