// The calendar's reading and expansion, on a worker thread of its own: a calendar's content comes from outside
// and a recurring series can ask for any amount of work, so none of it runs on the server's event loop. Each
// day's answer is bounded as well: only occurrences near the asked day are expanded, and a budget of
// occurrences and time ends the day with what was found and a note.
import { parentPort } from 'node:worker_threads';
import { performance } from 'node:perf_hooks';
import { createHash } from 'node:crypto';
import ICAL from 'ical.js';
import { cutCalendar } from './icsBlocks.js';
import { offsetMs, platformZone, wallClockToInstant } from './zonedDay.js';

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

export type WorkerAsk = { kind: 'load'; text: string } | { kind: 'day'; date: string; from: number; to: number; timeZone: string };
export type WorkerRequest = WorkerAsk & { id: number };

export type WorkerReply =
  | { id: number; ok: true; name: string; timeZone: string; skipped: Skipped }
  | { id: number; ok: true; events: AgendaEvent[]; complete: boolean; note?: string; skipped?: Skipped }
  | { id: number; ok: false; error: string };

/** Parts of the calendar left out because they could not be read: how many, and the line the first began on. */
export interface Skipped {
  count: number;
  line?: number;
}

/**
 * The zone a time is in. A zone the file defines is read with the file's rules; a zone the file only names is
 * read with the platform's (the name may carry a calendar program's prefix); a time with no zone ("floating")
 * is a wall-clock time in the calendar's own zone or, for a calendar without one, the viewer's.
 */
type FixedZone = { kind: 'utc' } | { kind: 'defined'; zone: ICAL.Timezone } | { kind: 'named'; name: string };
type ZoneRef = FixedZone | { kind: 'floating' };

const UTC_ZONE: FixedZone = { kind: 'utc' };
const FLOATING: ZoneRef = { kind: 'floating' };

/** How one day's answer reads floating times: the zone they are in, and a key for what was worked out with it. */
interface Reading {
  floating: FixedZone;
  key: string;
}

function zoneOf(time: ICAL.Time, property: ICAL.Property | null | undefined): ZoneRef {
  if (time.zone === ICAL.Timezone.utcTimezone) return UTC_ZONE;
  if (time.zone && time.zone !== ICAL.Timezone.localTimezone) return { kind: 'defined', zone: time.zone };
  const tzid = property?.getParameter('tzid');
  const name = typeof tzid === 'string' ? platformZone(tzid) : undefined;
  return name === undefined ? FLOATING : name === 'UTC' || name === 'Etc/UTC' ? UTC_ZONE : { kind: 'named', name };
}

/** Epoch ms of a wall-clock date and time read as UTC (years before 100 too, which Date.UTC would move). */
function utcMs(year: number, month: number, day: number, hour = 0, minute = 0, second = 0): number {
  if (year >= 100) return Date.UTC(year, month - 1, day, hour, minute, second);
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

function wallOf(time: ICAL.Time): number {
  return time.isDate ? utcMs(time.year, time.month, time.day) : utcMs(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

/** Epoch ms of a wall-clock time (as if it were UTC) in a zone. */
function wallIn(wall: number, zone: FixedZone): number {
  if (zone.kind === 'utc') return wall;
  if (zone.kind === 'named') return wallClockToInstant(wall, zone.name);
  const d = new Date(wall);
  const time = ICAL.Time.fromData(
    { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(), hour: d.getUTCHours(), minute: d.getUTCMinutes(), second: d.getUTCSeconds(), isDate: false },
    zone.zone,
  );
  return time.toUnixTime() * 1000;
}

/** Epoch ms of a time; a date (all-day) counts as UTC midnight, the same in every zone. */
function instantOf(time: ICAL.Time, zone: ZoneRef, reading: Reading): number {
  if (time.isDate) return wallOf(time);
  const fixed = zone.kind === 'floating' ? reading.floating : zone;
  if (fixed.kind === 'defined' && time.zone === fixed.zone) return time.toUnixTime() * 1000;
  return wallIn(wallOf(time), fixed);
}

interface Occurrence {
  /** Epoch ms of the start (for an all-day event, UTC midnight of its date); for a floating one, its wall clock. */
  at: number;
  /** Whether `at` is a wall-clock time still to be read in the day's floating zone. */
  floating?: boolean;
  /** The occurrence's own time as the calendar writes it (its recurrence id). */
  label: string;
  /** The time itself; made from the label when first needed (an all-day date's end). */
  time?: ICAL.Time;
}

/** What one series works out for one way of reading floating times, kept until the next day reads them otherwise. */
interface SeriesView {
  key: string;
  startAt: number;
  durationMs: number;
  exdates?: Set<number>;
  moved?: Set<number>;
}

/** A moved or renamed instance: the time of the occurrence it stands for, in that occurrence's zone. */
interface Replaced {
  time: ICAL.Time;
  zone: ZoneRef;
}

/** One event of the calendar, with what its expansion needs read once and the rest read when first asked. */
class Series {
  readonly summary: string;
  readonly busy: boolean;
  readonly start: ICAL.Time;
  readonly startZone: ZoneRef;
  readonly allDay: boolean;
  readonly rules: ICAL.Recur[];
  readonly recurring: boolean;
  /** Instances of this series that were moved, renamed or cancelled: those occurrences are not shown. */
  readonly replaced: Replaced[] = [];
  /** Set once expanding it failed: it is left out from then on (and `reported` once that was said). */
  broken = false;
  reported = false;
  private readonly end: ICAL.Time;
  private readonly endZone: ZoneRef;
  private view?: SeriesView;
  /** The extra dates read so far, and how far the reading got (they are read a budget at a time). */
  private rdates: Occurrence[] = [];
  private rdateProperties?: ICAL.Property[];
  private rdateCursor = 0;
  private rdatesSorted = false;
  /** Whether any extra date is floating (its place among the others is then known only to within a day). */
  floatingRdates = false;

  /**
   * `id`: the event's UID, or one derived from its text; for a moved instance, the id of the occurrence it
   * replaces, so that the instance keeps the identity the occurrence had.
   */
  constructor(
    readonly event: ICAL.Event,
    readonly id: string,
    instance: boolean,
  ) {
    this.summary = event.summary ?? '';
    this.busy = String(event.component.getFirstPropertyValue('transp') ?? '').toUpperCase() !== 'TRANSPARENT';
    const start = event.startDate ?? (instance ? event.recurrenceId : null);
    if (start === null || !Number.isFinite(start.year) || !Number.isFinite(start.toUnixTime())) throw new Error('no start');
    this.start = start;
    this.startZone = zoneOf(start, event.component.getFirstProperty('dtstart') ?? event.component.getFirstProperty('recurrence-id'));
    this.allDay = start.isDate;
    const end = event.startDate === null ? start : event.endDate;
    if (!Number.isFinite(end.toUnixTime())) throw new Error('no end');
    this.end = end;
    // An end given as a duration is counted on from the start, in the start's zone.
    this.endZone = event.component.hasProperty('dtend') ? zoneOf(end, event.component.getFirstProperty('dtend')) : this.startZone;
    // A moved instance stands for itself alone, whatever rules it repeats.
    this.rules = instance ? [] : event.component.getAllProperties('rrule').map((p) => p.getFirstValue() as ICAL.Recur);
    // The rules are walked in the start's wall clock; an end given in UTC is moved onto that clock, which for a
    // zone the file only names the rules' library cannot do.
    const startZone = this.startZone;
    if (startZone.kind === 'named') {
      for (const rule of this.rules) {
        if (rule.until?.zone !== ICAL.Timezone.utcTimezone || rule.until.isDate) continue;
        const until = rule.until.toUnixTime() * 1000;
        const wall = new Date(until + offsetMs(until, startZone.name));
        rule.until = ICAL.Time.fromData({
          year: wall.getUTCFullYear(), month: wall.getUTCMonth() + 1, day: wall.getUTCDate(),
          hour: wall.getUTCHours(), minute: wall.getUTCMinutes(), second: wall.getUTCSeconds(), isDate: false,
        });
      }
    }
    this.recurring = !instance && (this.rules.length > 0 || event.component.hasProperty('rdate'));
  }

  /** The start, length, exclusions and moved instances as this reading of floating times places them. */
  at(reading: Reading): SeriesView {
    if (this.view?.key === reading.key) return this.view;
    const startAt = instantOf(this.start, this.startZone, reading);
    const durationMs = Math.max(0, instantOf(this.end, this.endZone, reading) - startAt);
    this.view = { key: reading.key, startAt, durationMs };
    return this.view;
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
      for (const found of extraDatesOf(this.rdateProperties[this.rdateCursor])) {
        if (found.floating) this.floatingRdates = true;
        this.rdates.push(found);
      }
    }
    this.rdates.sort((a, b) => a.at - b.at);
    this.rdatesSorted = true;
    this.rdateProperties = undefined;
    return this.rdates;
  }

  excluded(at: number, reading: Reading): boolean {
    const view = this.at(reading);
    if (view.exdates === undefined) {
      view.exdates = new Set<number>();
      const floatingSeries = this.startZone.kind === 'floating' && !this.allDay;
      for (const property of this.event.component.getAllProperties('exdate')) {
        for (const value of property.getValues() as ICAL.Time[]) {
          if (!(value instanceof ICAL.Time)) continue;
          const zone = zoneOf(value, property);
          view.exdates.add(instantOf(value, zone, reading));
          // Exporters write the exclusions of a floating series in UTC with the occurrence's own wall clock:
          // that wall clock is the occurrence excluded, wherever the series is read.
          if (floatingSeries && zone.kind === 'utc' && !value.isDate) view.exdates.add(wallIn(wallOf(value), reading.floating));
        }
      }
    }
    return view.exdates.has(at);
  }

  /** Whether the occurrence at that instant was moved, renamed or cancelled by an instance of its own. */
  moved(at: number, reading: Reading): boolean {
    if (this.replaced.length === 0) return false;
    const view = this.at(reading);
    view.moved ??= new Set(this.replaced.map((r) => instantOf(r.time, r.zone, reading)));
    return view.moved.has(at);
  }
}

/**
 * The dates of one RDATE line. Dates and UTC times are read straight from their text (making a calendar time
 * of each costs a hundred times more, and a line or a calendar can hold a great many); times in a zone go
 * through the zone's rules, and floating ones keep their wall clock until a day reads them.
 */
function extraDatesOf(property: ICAL.Property): Occurrence[] {
  const found: Occurrence[] = [];
  const raw = property.jCal.slice(3) as unknown[];
  const zoned = property.getParameter('tzid') !== undefined;
  raw.forEach((value, i) => {
    const text = typeof value === 'string' ? value : Array.isArray(value) && typeof value[0] === 'string' ? value[0] : undefined;
    if (text === undefined) return;
    const plain = zoned ? null : /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})(Z?))?$/.exec(text);
    if (plain !== null) {
      const timed = plain[4] !== undefined;
      const at = utcMs(Number(plain[1]), Number(plain[2]), Number(plain[3]), timed ? Number(plain[4]) : 0, timed ? Number(plain[5]) : 0, timed ? Number(plain[6]) : 0);
      // The text is already the time's own form ("1980-01-02" or "1980-01-02T09:00:00Z").
      const occurrence: Occurrence = { at, label: text };
      if (timed && plain[7] !== 'Z') occurrence.floating = true;
      found.push(occurrence);
      return;
    }
    const hydrated = property.getValues()[i] as ICAL.Time | ICAL.Period | undefined;
    const time = hydrated instanceof ICAL.Period ? hydrated.start : hydrated;
    if (!(time instanceof ICAL.Time)) return;
    const zone = zoneOf(time, property);
    if (zone.kind === 'floating' && !time.isDate) found.push({ at: wallOf(time), floating: true, label: time.toString(), time });
    else found.push({ at: instantOf(time, zone, NO_FLOATING), label: time.toString(), time });
  });
  return found;
}

/** For times that are known not to float. */
const NO_FLOATING: Reading = { floating: UTC_ZONE, key: 'utc' };

/**
 * Where to start walking a rule so that it reaches `target` in few steps but yields exactly the occurrences the
 * whole series has there. Only rules without a count (a count is counted from the first occurrence) and with a
 * period of fixed length move; the start moves by whole periods, so the rule's implicit parts (taken from the
 * start's hour, minute, second and weekday) stay as they were.
 */
function walkStart(rule: ICAL.Recur, start: ICAL.Time, startAt: number, target: number): { time: ICAL.Time; moved: boolean } {
  const period = PERIOD_MS[rule.freq];
  const stay = { time: start, moved: false };
  // Months and years keep the start's day of the month and month: a day that not every month (or year) has
  // would fall elsewhere once moved.
  if (period === undefined || rule.count || (start.isDate && period < DAY_MS)) return stay;
  if ((rule.freq === 'MONTHLY' && start.day > 28) || (rule.freq === 'YEARLY' && start.month === 2 && start.day === 29)) return stay;
  const interval = rule.interval || 1;
  const periods = Math.floor((target - startAt) / (period * interval));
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

interface Calendar {
  series: Series[];
  name: string;
  timeZone: string;
  /** The zone floating times are in, when the calendar names one that is known; else each viewer's own. */
  floating?: FixedZone;
}

let calendar: Calendar | undefined;

class InvalidCalendar extends Error {}

/** The one component an isolated part's text holds. */
function component(text: string, name: string): ICAL.Component {
  const parsed = ICAL.parse(text) as unknown[];
  const root = new ICAL.Component(parsed as unknown as any[]);
  if (root.name !== name) throw new Error(`not a ${name}`);
  return root;
}

/** A part's lines with their continuations joined on (the form in which each is one property). */
function unfolded(text: string): string[] {
  return text.replace(/\r?\n[ \t]/g, '').split(/\r?\n/);
}

/** Properties that place an event in time: one of them unreadable leaves the event out, as it cannot be placed. */
const PLACING = new Set(['DTSTART', 'DTEND', 'DURATION', 'RRULE', 'RDATE', 'EXDATE', 'RECURRENCE-ID']);
/** A time property whose parameters say "a date" while its value is a date and a time. */
const DATE_WITH_TIME = /^(DTSTART|DTEND|RECURRENCE-ID|EXDATE|RDATE)((?:;[^:;"]*)*):(\d{8}T\d{6}Z?(?:,\d{8}T\d{6}Z?)*)$/i;

/**
 * An event's component. Exporters write a date-time under "VALUE=DATE" (the time is then what they meant, so
 * the parameter goes); and a line that is not a property at all costs that line, not the event, unless it is one
 * of those that place the event. `dropped` counts the lines left out, by their number within the part.
 */
function eventComponent(text: string): { event: ICAL.Component; dropped: number[] } {
  let source = text;
  if (/VALUE=DATE[;:]/i.test(text)) {
    source = unfolded(text)
      .map((line) => {
        const m = DATE_WITH_TIME.exec(line);
        if (m === null || !/;VALUE=DATE(?=;|$)/i.test(m[2])) return line;
        return `${m[1]}${m[2].replace(/;VALUE=DATE(?=;|$)/i, '')}:${m[3]}`;
      })
      .join('\r\n');
  }
  try {
    return { event: component(source, 'vevent'), dropped: [] };
  } catch (error) {
    const dropped: number[] = [];
    const kept = unfolded(source).filter((line, index) => {
      if (line === '' || /^(BEGIN|END):/i.test(line)) return true;
      try {
        ICAL.parse.property(line);
        return true;
      } catch {
        const name = (/^[A-Za-z0-9-]+/.exec(line)?.[0] ?? '').toUpperCase();
        if (PLACING.has(name)) throw error;
        dropped.push(index);
        return false;
      }
    });
    if (dropped.length === 0) throw error;
    return { event: component(kept.join('\r\n'), 'vevent'), dropped };
  }
}

/** Onsets one rule of a time zone may give in a year: real zones change twice a year at most. */
const ZONE_ONSETS_PER_YEAR = 4;
/** Years of onsets looked at to judge a zone's rule. */
const ZONE_YEARS_CHECKED = 3;

/**
 * Takes out of a zone the rules that would give more onsets than any real zone has: the zone's library walks
 * every onset from the rule's start to the year asked for, so one rule "every second" is billions of steps on
 * every day asked for. A rule taken out leaves its observance as one onset at its start. Answers how many went.
 */
function boundZoneRules(zone: ICAL.Component): number {
  let removed = 0;
  for (const observance of zone.getAllSubcomponents()) {
    for (const property of observance.getAllProperties('rrule')) {
      if (!zoneRuleFits(property.getFirstValue() as ICAL.Recur, observance.getFirstPropertyValue('dtstart'))) {
        observance.removeProperty(property);
        removed++;
      }
    }
  }
  return removed;
}

function zoneRuleFits(rule: ICAL.Recur, start: unknown): boolean {
  if (rule.freq !== 'YEARLY' || !(start instanceof ICAL.Time)) return false;
  const limit = ZONE_ONSETS_PER_YEAR * ZONE_YEARS_CHECKED;
  try {
    const iterator = rule.iterator(start);
    let count = 0;
    for (let next = iterator.next(); next; next = iterator.next()) {
      if (next.year >= start.year + ZONE_YEARS_CHECKED) return true;
      if (++count > limit) return false;
    }
    return true;
  } catch {
    return false;
  }
}

function load(text: string): { name: string; timeZone: string; skipped: Skipped } {
  const cut = cutCalendar(text);
  if (cut === undefined) throw new InvalidCalendar();
  const skipped: Skipped = { count: cut.broken.length, ...(cut.broken.length > 0 ? { line: cut.broken[0].line } : {}) };
  const skip = (line: number) => {
    skipped.count++;
    if (skipped.line === undefined || line < skipped.line) skipped.line = line;
  };

  // The calendar's own lines, each on its own: a line written wrongly there costs only that line.
  const properties = new Map<string, string>();
  for (const line of cut.properties) {
    try {
      const property = new ICAL.Property(ICAL.parse.property(line));
      const value = property.getFirstValue();
      if (typeof value === 'string' && !properties.has(property.name)) properties.set(property.name, value);
    } catch {
      // Not a property: ignored.
    }
  }

  // Zones the file defines replace whatever an earlier file defined.
  ICAL.TimezoneService.reset();
  for (const part of cut.parts) {
    if (part.name !== 'VTIMEZONE') continue;
    try {
      const definition = component(part.text, 'vtimezone');
      if (boundZoneRules(definition) > 0) skip(part.line);
      const zone = new ICAL.Timezone(definition);
      if (typeof zone.tzid !== 'string' || zone.tzid === '') throw new Error('no TZID');
      ICAL.TimezoneService.register(zone);
    } catch {
      skip(part.line);
    }
  }

  const name = properties.get('x-wr-calname') ?? 'Calendar';
  const timeZone = properties.get('x-wr-timezone') ?? 'UTC';
  let floating: FixedZone | undefined;
  if (properties.has('x-wr-timezone')) {
    const defined = ICAL.TimezoneService.get(timeZone);
    const named = platformZone(timeZone);
    floating = defined !== undefined ? (defined === ICAL.Timezone.utcTimezone ? UTC_ZONE : { kind: 'defined', zone: defined }) : named !== undefined ? { kind: 'named', name: named } : undefined;
  }

  const series: Series[] = [];
  const masters = new Map<string, Series[]>();
  /** Moved instances by event and by the occurrence they replace: the one of the highest sequence wins. */
  const instances = new Map<string, { event: ICAL.Event; uid: string; sequence: number; line: number }>();
  const derived = new Map<string, number>();
  for (const part of cut.parts) {
    if (part.name !== 'VEVENT') continue;
    try {
      const { event: read, dropped } = eventComponent(part.text);
      for (const index of dropped) skip(part.line + index);
      const event = new ICAL.Event(read);
      let uid = typeof event.uid === 'string' && event.uid !== '' ? event.uid : undefined;
      if (uid === undefined) {
        // Without a UID the event is known by its text: the same text again (a copy) gets a count after it.
        const hash = createHash('sha256').update(part.text).digest('hex').slice(0, 24);
        const seen = derived.get(hash) ?? 0;
        derived.set(hash, seen + 1);
        uid = `ics-${hash}${seen > 0 ? `-${seen + 1}` : ''}`;
      }
      if (event.component.hasProperty('recurrence-id')) {
        const recurrenceId = event.recurrenceId;
        if (!Number.isFinite(recurrenceId.toUnixTime())) throw new Error('bad recurrence id');
        const key = `${uid}\n${recurrenceId.toString()}`;
        const sequence = Number(event.component.getFirstPropertyValue('sequence') ?? 0) || 0;
        const before = instances.get(key);
        if (before === undefined || sequence >= before.sequence) instances.set(key, { event, uid, sequence, line: part.line });
        continue;
      }
      if (event.component.getFirstProperty('dtstart') === null) throw new Error('no start');
      const made = new Series(event, uid, false);
      series.push(made);
      masters.set(uid, [...(masters.get(uid) ?? []), made]);
    } catch {
      skip(part.line);
    }
  }
  for (const { event, uid, line } of instances.values()) {
    try {
      const recurrenceId = event.recurrenceId;
      const replaced = { time: recurrenceId, zone: zoneOf(recurrenceId, event.component.getFirstProperty('recurrence-id')) };
      for (const master of masters.get(uid) ?? []) master.replaced.push(replaced);
      // A cancelled instance only takes its occurrence away.
      if (String(event.component.getFirstPropertyValue('status') ?? '').toUpperCase() === 'CANCELLED') continue;
      series.push(new Series(event, `${uid}_${recurrenceId.toString()}`, true));
    } catch {
      skip(line);
    }
  }
  calendar = { series, name, timeZone, ...(floating !== undefined ? { floating } : {}) };
  setImmediate(() => readAhead(series));
  return { name, timeZone, skipped };
}

/** Slice of the worker's time the extra dates are read in while no day is asked for. */
const READ_AHEAD_SLICE_MS = 20;

/** Reads the series' extra dates in short slices between the days asked for, so that days rarely wait for them. */
function readAhead(series: Series[]): void {
  if (calendar?.series !== series) return;
  const unread = series.find((s) => !s.broken && !s.extraDatesRead);
  if (unread === undefined) return;
  try {
    unread.extraDates(new Budget(READ_AHEAD_SLICE_MS));
  } catch {
    unread.broken = true;
  }
  setImmediate(() => readAhead(series));
}

/** The events that overlap the day [from, to) (all-day ones: that date), earliest first. */
function day(date: string, from: number, to: number, timeZone: string): { events: AgendaEvent[]; complete: boolean; note?: string; skipped?: Skipped } {
  if (calendar === undefined) throw new Error('no calendar is loaded');
  const budget = new Budget();
  const floating: FixedZone = calendar.floating ?? (platformZone(timeZone) === undefined ? UTC_ZONE : { kind: 'named', name: platformZone(timeZone)! });
  const reading: Reading = { floating, key: floating.kind === 'utc' ? 'utc' : floating.kind === 'named' ? `named:${floating.name}` : `defined:${floating.zone.tzid}` };
  const dateStart = utcMs(Number(date.slice(0, 4)), Number(date.slice(5, 7)), Number(date.slice(8, 10)));
  const found: (AgendaEvent & { at: number })[] = [];
  let broken = 0;
  for (const series of calendar.series) {
    if (budget.spent || found.length >= MAX_DAY_EVENTS) break;
    if (series.broken) {
      // Found broken while reading ahead: said once, with the next day's answer.
      if (!series.reported) broken++;
      series.reported = true;
      continue;
    }
    const before = found.length;
    try {
      expand(series, reading, budget, dateStart, from, to, found);
    } catch {
      // A series whose rules fail partway is left out from now on, with what it added to this day.
      found.length = before;
      series.broken = true;
      series.reported = true;
      broken++;
    }
  }
  found.sort((a, b) => a.at - b.at || a.id.localeCompare(b.id) || a.summary.localeCompare(b.summary));
  // Ids are unique within a day even where a calendar repeats a UID.
  const ids = new Map<string, number>();
  for (const event of found) {
    const seen = ids.get(event.id) ?? 0;
    ids.set(event.id, seen + 1);
    if (seen > 0) event.id = `${event.id}-${seen + 1}`;
  }
  const complete = !budget.spent && found.length < MAX_DAY_EVENTS;
  return {
    events: found.slice(0, MAX_DAY_EVENTS).map(({ at: _, ...e }) => e),
    complete,
    ...(complete ? {} : { note: INCOMPLETE_NOTE }),
    ...(broken > 0 ? { skipped: { count: broken } } : {}),
  };
}

/** Adds the occurrences of one series that overlap the day to `found`. */
function expand(series: Series, reading: Reading, budget: Budget, dateStart: number, from: number, to: number, found: (AgendaEvent & { at: number })[]): void {
  const view = series.at(reading);
  // All-day events keep their calendar date in every zone; timed ones are compared as instants.
  const [lo, hi] = series.allDay ? [dateStart, dateStart + DAY_MS] : [from, to];
  const overlaps = (at: number) => {
    const end = at + view.durationMs;
    return at < hi && (end > lo || (end === at && at >= lo));
  };
  const add = (occurrence: Occurrence | undefined, at: number) => {
    const id = occurrence === undefined ? series.id : `${series.id}_${occurrence.label}`;
    const base = { id, summary: series.summary, busy: series.busy, allDay: series.allDay };
    if (series.allDay) {
      const first = occurrence === undefined ? series.start : (occurrence.time ?? ICAL.Time.fromDateString(occurrence.label.slice(0, 10)));
      const last = first.clone();
      last.adjust(Math.round(view.durationMs / DAY_MS), 0, 0, 0);
      found.push({ ...base, start: first.toString(), end: last.toString(), at: from });
    } else {
      found.push({ ...base, start: new Date(at).toISOString(), end: new Date(at + view.durationMs).toISOString(), at });
    }
  };
  if (!series.recurring) {
    if (overlaps(view.startAt)) add(undefined, view.startAt);
    return;
  }
  const seen = new Set<number>();
  const take = (occurrence: Occurrence, at: number) => {
    if (seen.has(at) || series.excluded(at, reading) || series.moved(at, reading)) return;
    seen.add(at);
    if (overlaps(at)) add(occurrence, at);
  };
  // The first start always counts, whatever the rules say.
  if (view.startAt < hi) take({ at: view.startAt, label: series.start.toString(), time: series.start }, view.startAt);
  for (const rule of series.rules) {
    // Walk from a whole number of periods before the day, far enough back for the longest occurrence.
    const slack = series.startZone.kind === 'utc' ? 0 : CLOCK_CHANGE_MS;
    const { time, moved } = walkStart(rule, series.start, view.startAt, lo - view.durationMs - 2 * (PERIOD_MS[rule.freq] ?? 0) * (rule.interval || 1) - slack);
    let iterator: ICAL.RecurIterator;
    try {
      iterator = rule.iterator(time);
    } catch {
      continue;
    }
    let skip = moved;
    for (let next = iterator.next(); next !== null && next !== undefined; next = iterator.next()) {
      if (!budget.take()) break;
      const at = instantOf(next, series.startZone, reading);
      if (at >= hi) break;
      // A moved walk's own start is where it was put, not necessarily an occurrence (it lies well before the day).
      if (skip) {
        skip = false;
        continue;
      }
      take({ at, label: next.toString(), time: next }, at);
    }
  }
  // Extra dates: only those that can reach the day are looked at (floating ones are placed to within a day).
  const extra = series.extraDates(budget);
  if (extra === undefined) return;
  const spread = series.floatingRdates ? DAY_MS : 0;
  let low = 0;
  let high = extra.length;
  const earliest = lo - view.durationMs - spread;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (extra[mid].at < earliest) low = mid + 1;
    else high = mid;
  }
  for (let i = low; i < extra.length && extra[i].at < hi + spread; i++) {
    if (!budget.take()) break;
    const occurrence = extra[i];
    take(occurrence, occurrence.floating ? wallIn(occurrence.at, reading.floating) : occurrence.at);
  }
}

parentPort?.on('message', (request: WorkerRequest) => {
  let reply: WorkerReply;
  try {
    reply =
      request.kind === 'load'
        ? { id: request.id, ok: true, ...load(request.text) }
        : { id: request.id, ok: true, ...day(request.date, request.from, request.to, request.timeZone) };
  } catch (error) {
    reply = { id: request.id, ok: false, error: request.kind === 'load' ? 'The calendar is not a valid iCalendar file.' : String((error as Error)?.message ?? error) };
  }
  parentPort!.postMessage(reply);
});
