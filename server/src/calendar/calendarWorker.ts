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
export const DAY_TIME_BUDGET_MS = 250;
/** The most events one day's answer lists. */
export const MAX_DAY_EVENTS = 1000;
export const INCOMPLETE_NOTE = 'This day may be missing events: the calendar repeats more events than Tarsel reads for one day.';

const DAY_MS = 86_400_000;
/** Lengths of the periods whose series can start anywhere a whole number of periods later without changing. */
const PERIOD_MS: Record<string, number> = { SECONDLY: 1000, MINUTELY: 60_000, HOURLY: 3_600_000, DAILY: DAY_MS, WEEKLY: 7 * DAY_MS };

export interface AgendaEvent {
  id: string;
  summary: string;
  start: string;
  end: string;
  allDay: boolean;
  busy: boolean;
}

export type WorkerRequest =
  | { id: number; kind: 'load'; text: string }
  | { id: number; kind: 'day'; date: string; from: number; to: number };

export type WorkerReply =
  | { id: number; ok: true; name: string; timeZone: string }
  | { id: number; ok: true; events: AgendaEvent[]; complete: boolean; note?: string }
  | { id: number; ok: false; error: string };

interface Occurrence {
  /** Epoch ms of the start; for an all-day event, UTC midnight of its date. */
  at: number;
  /** The occurrence's own time as the calendar writes it (its recurrence id). */
  label: string;
  time: ICAL.Time;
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
  private rdates?: Occurrence[];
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

  /** The extra dates, sorted by start, read at the first day that needs them. */
  extraDates(): Occurrence[] {
    if (this.rdates === undefined) {
      const found: Occurrence[] = [];
      for (const property of this.event.component.getAllProperties('rdate')) {
        for (const value of property.getValues() as (ICAL.Time | ICAL.Period)[]) {
          const time = value instanceof ICAL.Period ? value.start : value;
          if (time instanceof ICAL.Time) found.push({ at: instant(time), label: time.toString(), time });
        }
      }
      this.rdates = found.sort((a, b) => a.at - b.at);
    }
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
  if (period === undefined || rule.count || (start.isDate && period < DAY_MS)) {
    return { time: start, moved: false };
  }
  const step = period * (rule.interval || 1);
  const periods = Math.floor((target - instant(start)) / step);
  if (periods < 1) return { time: start, moved: false };
  const time = start.clone();
  const count = periods * (rule.interval || 1);
  if (rule.freq === 'WEEKLY') time.adjust(count * 7, 0, 0, 0);
  else if (rule.freq === 'DAILY') time.adjust(count, 0, 0, 0);
  else if (rule.freq === 'HOURLY') time.adjust(Math.floor(count / 24), count % 24, 0, 0);
  else if (rule.freq === 'MINUTELY') time.adjust(Math.floor(count / 1440), Math.floor((count % 1440) / 60), count % 60, 0);
  else time.adjust(Math.floor(count / 86400), Math.floor((count % 86400) / 3600), Math.floor((count % 3600) / 60), count % 60);
  return { time, moved: true };
}

class Budget {
  private readonly deadline = performance.now() + DAY_TIME_BUDGET_MS;
  private left = DAY_OCCURRENCE_BUDGET;
  spent = false;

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
  return { name, timeZone };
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
        const first = occurrence?.time ?? series.start;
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
      const { time, moved } = walkStart(rule, series.start, lo - series.durationMs - 2 * (PERIOD_MS[rule.freq] ?? 0) * (rule.interval || 1) - 2 * DAY_MS);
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
    const extra = series.extraDates();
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
