// The calendar's reading and expansion, on a worker thread of its own: a calendar's content comes from outside
// and a recurring series can ask for any amount of work, so none of it runs on the server's event loop. Each
// day's answer is bounded as well: only occurrences near the asked day are expanded, and a budget of
// occurrences and time ends the day with what was found and a note.
import { parentPort } from 'node:worker_threads';
import { performance } from 'node:perf_hooks';
import ICAL from 'ical.js';

/** Occurrences one day's answer looks at, over all series, before it answers with what it has. */
export const DAY_OCCURRENCE_BUDGET = 20_000;
/** Time one day's answer may take on the worker before it answers with what it has. */
export const DAY_TIME_BUDGET_MS = 600;
/** The most events one day's answer lists. */
export const MAX_DAY_EVENTS = 1000;
export const INCOMPLETE_NOTE = 'This day may be missing events: the calendar repeats more events than Tarsel reads for one day.';

const DAY_MS = 86_400_000;
/**
 * The longest each period can be: a series can start a whole number of periods later without changing, so its
 * walk starts at most this many periods before the day (months and years by their longest length).
 */
const PERIOD_MS: Record<string, number> = {
  SECONDLY: 1000,
  MINUTELY: 60_000,
  HOURLY: 3_600_000,
  DAILY: DAY_MS,
  WEEKLY: 7 * DAY_MS,
  MONTHLY: 31 * DAY_MS,
  YEARLY: 366 * DAY_MS,
};
/** How far a wall-clock walk can drift from elapsed time across a clock change. */
const CLOCK_CHANGE_MS = 3 * 3_600_000;

export interface AgendaEvent {
  id: string;
  summary: string;
  start: string;
  end: string;
  allDay: boolean;
  busy: boolean;
}

export type WorkerAsk = { kind: 'load'; text: string } | { kind: 'day'; date: string; from: number; to: number };
export type WorkerRequest = WorkerAsk & { id: number };

export type WorkerReply =
  | { id: number; ok: true; name: string; timeZone: string }
  | { id: number; ok: true; events: AgendaEvent[]; complete: boolean; note?: string }
  | { id: number; ok: false; error: string };

interface Occurrence {
  /** Epoch ms of the start; for an all-day event, UTC midnight of its date. */
  at: number;
  /** The occurrence's own time as the calendar writes it (its recurrence id). */
  label: string;
  /** The time itself; made from the label when first needed (an all-day date's end). */
  time?: ICAL.Time;
}

/** One event of the calendar, with what its expansion needs read once and the rest read when first asked. */
class Series {
  readonly uid: string;
  readonly summary: string;
  readonly busy: boolean;
  readonly start: ICAL.Time;
  readonly allDay: boolean;
  readonly durationMs: number;
  readonly rules: ICAL.Recur[];
  /** The extra dates read so far, and how far the reading got (they are read a budget at a time). */
  private rdates: Occurrence[] = [];
  private rdateProperties?: ICAL.Property[];
  private rdateCursor = 0;
  private rdatesSorted = false;
  private exdates?: Set<number>;

  constructor(readonly event: ICAL.Event) {
    this.uid = event.uid;
    this.summary = event.summary ?? '';
    this.busy = String(event.component.getFirstPropertyValue('transp') ?? '').toUpperCase() !== 'TRANSPARENT';
    this.start = event.startDate;
    this.allDay = this.start.isDate;
    this.durationMs = Math.max(0, instant(event.endDate) - instant(this.start));
    this.rules = event.component.getAllProperties('rrule').map((p) => p.getFirstValue() as ICAL.Recur);
  }

  get recurring(): boolean {
    return this.rules.length > 0 || this.event.component.hasProperty('rdate');
  }

  /**
   * The extra dates, sorted by start; read at the first day that needs them, as far as that day's budget goes
   * (undefined until all are read: a later day goes on where this one stopped).
   */
  get extraDatesRead(): boolean {
    return this.rdatesSorted;
  }

  extraDates(budget: Budget): Occurrence[] | undefined {
    if (this.rdatesSorted) return this.rdates;
    this.rdateProperties ??= this.event.component.getAllProperties('rdate');
    for (; this.rdateCursor < this.rdateProperties.length; this.rdateCursor++) {
      if ((this.rdateCursor & 255) === 0 && !budget.inTime()) return undefined;
      this.rdates.push(...extraDatesOf(this.rdateProperties[this.rdateCursor]));
    }
    this.rdates.sort((a, b) => a.at - b.at);
    this.rdatesSorted = true;
    this.rdateProperties = undefined;
    return this.rdates;
  }

  excluded(at: number): boolean {
    if (this.exdates === undefined) {
      this.exdates = new Set<number>();
      for (const property of this.event.component.getAllProperties('exdate')) {
        for (const value of property.getValues() as ICAL.Time[]) if (value instanceof ICAL.Time) this.exdates.add(instant(value));
      }
    }
    return this.exdates.has(at);
  }
}

/**
 * The dates of one RDATE line. Dates and UTC times are read straight from their text (making a calendar time
 * of each costs a hundred times more, and a line or a calendar can hold a great many); times in a zone go
 * through the zone's rules.
 */
function extraDatesOf(property: ICAL.Property): Occurrence[] {
  const found: Occurrence[] = [];
  const raw = property.jCal.slice(3) as unknown[];
  const zoned = property.getParameter('tzid') !== undefined;
  raw.forEach((value, i) => {
    const text = typeof value === 'string' ? value : Array.isArray(value) && typeof value[0] === 'string' ? value[0] : undefined;
    if (text === undefined) return;
    const plain = zoned ? null : /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})Z)?$/.exec(text);
    if (plain !== null) {
      const [y, mo, d, h, mi, se] = plain.slice(1).map((n) => (n === undefined ? 0 : Number(n)));
      // The text is already the time's own form ("1980-01-02" or "1980-01-02T09:00:00Z").
      found.push({ at: Date.UTC(y, mo - 1, d, h, mi, se), label: text });
      return;
    }
    const hydrated = property.getValues()[i] as ICAL.Time | ICAL.Period | undefined;
    const time = hydrated instanceof ICAL.Period ? hydrated.start : hydrated;
    if (time instanceof ICAL.Time) found.push({ at: instant(time), label: time.toString(), time });
  });
  return found;
}

/** Epoch ms of a time; a date (all-day) counts as UTC midnight, the same in every zone. */
function instant(time: ICAL.Time): number {
  return time.isDate ? Date.UTC(time.year, time.month - 1, time.day) : time.toJSDate().getTime();
}

/**
 * Where to start walking a rule so that it reaches `target` in few steps but yields exactly the occurrences the
 * whole series has there. Only rules without a count (a count is counted from the first occurrence) and with a
 * period of fixed length move; the start moves by whole periods, so the rule's implicit parts (taken from the
 * start's hour, minute, second and weekday) stay as they were.
 */
function walkStart(rule: ICAL.Recur, start: ICAL.Time, target: number): { time: ICAL.Time; moved: boolean } {
  const period = PERIOD_MS[rule.freq];
  const stay = { time: start, moved: false };
  // Months and years keep the start's day of the month and month: a day that not every month (or year) has
  // would fall elsewhere once moved.
  if (period === undefined || rule.count || (start.isDate && period < DAY_MS)) return stay;
  if ((rule.freq === 'MONTHLY' && start.day > 28) || (rule.freq === 'YEARLY' && start.month === 2 && start.day === 29)) return stay;
  const interval = rule.interval || 1;
  const periods = Math.floor((target - instant(start)) / (period * interval));
  if (periods < 1) return stay;
  const time = start.clone();
  const count = periods * interval;
  if (rule.freq === 'YEARLY') time.year += count;
  else if (rule.freq === 'MONTHLY') {
    const months = start.year * 12 + (start.month - 1) + count;
    time.year = Math.floor(months / 12);
    time.month = (months % 12) + 1;
  } else if (rule.freq === 'WEEKLY') time.adjust(count * 7, 0, 0, 0);
  else if (rule.freq === 'DAILY') time.adjust(count, 0, 0, 0);
  else if (rule.freq === 'HOURLY') time.adjust(Math.floor(count / 24), count % 24, 0, 0);
  else if (rule.freq === 'MINUTELY') time.adjust(Math.floor(count / 1440), Math.floor((count % 1440) / 60), count % 60, 0);
  else time.adjust(Math.floor(count / 86400), Math.floor((count % 86400) / 3600), Math.floor((count % 3600) / 60), count % 60);
  return { time, moved: true };
}

class Budget {
  private readonly deadline: number;
  private left = DAY_OCCURRENCE_BUDGET;
  spent = false;

  constructor(ms = DAY_TIME_BUDGET_MS) {
    this.deadline = performance.now() + ms;
  }

  /** Whether the day still has time (reading, which costs time but yields no occurrence yet). */
  inTime(): boolean {
    if (!this.spent && performance.now() > this.deadline) this.spent = true;
    return !this.spent;
  }

  /** Counts one occurrence looked at; false once the day's budget is used up. */
  take(): boolean {
    if (this.spent) return false;
    if (--this.left < 0 || ((this.left & 63) === 0 && performance.now() > this.deadline)) this.spent = true;
    return !this.spent;
  }
}

let calendar: { series: Series[]; name: string; timeZone: string } | undefined;

function load(text: string): { name: string; timeZone: string } {
  const root = new ICAL.Component(ICAL.parse(text));
  for (const zone of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(zone);
  const name = String(root.getFirstPropertyValue('x-wr-calname') ?? 'Calendar');
  const timeZone = String(root.getFirstPropertyValue('x-wr-timezone') ?? 'UTC');
  const series = root
    .getAllSubcomponents('vevent')
    .map((v) => new ICAL.Event(v))
    .filter((e) => !e.isRecurrenceException() && e.startDate !== null)
    .map((e) => new Series(e));
  calendar = { series, name, timeZone };
  setImmediate(() => readAhead(series));
  return { name, timeZone };
}

/** Slice of the worker's time the extra dates are read in while no day is asked for. */
const READ_AHEAD_SLICE_MS = 20;

/** Reads the series' extra dates in short slices between the days asked for, so that days rarely wait for them. */
function readAhead(series: Series[]): void {
  if (calendar?.series !== series) return;
  const unread = series.find((s) => !s.extraDatesRead);
  if (unread === undefined) return;
  unread.extraDates(new Budget(READ_AHEAD_SLICE_MS));
  setImmediate(() => readAhead(series));
}

/** The events that overlap the day [from, to) (all-day ones: that date), earliest first. */
function day(date: string, from: number, to: number): { events: AgendaEvent[]; complete: boolean; note?: string } {
  if (calendar === undefined) throw new Error('no calendar is loaded');
  const budget = new Budget();
  const dateStart = Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  const found: (AgendaEvent & { at: number })[] = [];
  for (const series of calendar.series) {
    if (budget.spent || found.length >= MAX_DAY_EVENTS) break;
    // All-day events keep their calendar date in every zone; timed ones are compared as instants.
    const [lo, hi] = series.allDay ? [dateStart, dateStart + DAY_MS] : [from, to];
    const overlaps = (at: number) => {
      const end = at + series.durationMs;
      return at < hi && (end > lo || (end === at && at >= lo));
    };
    const add = (occurrence: Occurrence | undefined) => {
      const at = occurrence?.at ?? instant(series.start);
      const id = occurrence === undefined ? series.uid : `${series.uid}_${occurrence.label}`;
      const base = { id, summary: series.summary, busy: series.busy, allDay: series.allDay };
      if (series.allDay) {
        const first = occurrence === undefined ? series.start : (occurrence.time ?? ICAL.Time.fromDateString(occurrence.label.slice(0, 10)));
        const last = first.clone();
        last.adjust(Math.round(series.durationMs / DAY_MS), 0, 0, 0);
        found.push({ ...base, start: first.toString(), end: last.toString(), at: from });
      } else {
        found.push({ ...base, start: new Date(at).toISOString(), end: new Date(at + series.durationMs).toISOString(), at });
      }
    };
    if (!series.recurring) {
      if (overlaps(instant(series.start))) add(undefined);
      continue;
    }
    const seen = new Set<number>();
    const take = (occurrence: Occurrence) => {
      if (seen.has(occurrence.at) || series.excluded(occurrence.at)) return;
      seen.add(occurrence.at);
      if (overlaps(occurrence.at)) add(occurrence);
    };
    // The first start always counts, whatever the rules say.
    const first = instant(series.start);
    if (first < hi) take({ at: first, label: series.start.toString(), time: series.start });
    for (const rule of series.rules) {
      // Walk from a whole number of periods before the day, far enough back for the longest occurrence.
      const slack = series.start.zone === ICAL.Timezone.utcTimezone ? 0 : CLOCK_CHANGE_MS;
      const { time, moved } = walkStart(rule, series.start, lo - series.durationMs - 2 * (PERIOD_MS[rule.freq] ?? 0) * (rule.interval || 1) - slack);
      let iterator: ICAL.RecurIterator;
      try {
        iterator = rule.iterator(time);
      } catch {
        continue;
      }
      let skip = moved;
      for (let next = iterator.next(); next !== null && next !== undefined; next = iterator.next()) {
        if (!budget.take()) break;
        const at = instant(next);
        if (at >= hi) break;
        // A moved walk's own start is where it was put, not necessarily an occurrence (it lies well before the day).
        if (skip) {
          skip = false;
          continue;
        }
        take({ at, label: next.toString(), time: next });
      }
    }
    // Extra dates: only those that can reach the day are looked at.
    const extra = series.extraDates(budget);
    if (extra === undefined) continue;
    let low = 0;
    let high = extra.length;
    const earliest = lo - series.durationMs;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (extra[mid].at < earliest) low = mid + 1;
      else high = mid;
    }
    for (let i = low; i < extra.length && extra[i].at < hi; i++) {
      if (!budget.take()) break;
      take(extra[i]);
    }
  }
  found.sort((a, b) => a.at - b.at || a.id.localeCompare(b.id));
  const complete = !budget.spent && found.length < MAX_DAY_EVENTS;
  return {
    events: found.slice(0, MAX_DAY_EVENTS).map(({ at: _, ...e }) => e),
    complete,
    ...(complete ? {} : { note: INCOMPLETE_NOTE }),
  };
}

parentPort?.on('message', (request: WorkerRequest) => {
  let reply: WorkerReply;
  try {
    reply = request.kind === 'load' ? { id: request.id, ok: true, ...load(request.text) } : { id: request.id, ok: true, ...day(request.date, request.from, request.to) };
  } catch (error) {
    reply = { id: request.id, ok: false, error: request.kind === 'load' ? 'The calendar is not a valid iCalendar file.' : String((error as Error)?.message ?? error) };
  }
  parentPort!.postMessage(reply);
});
