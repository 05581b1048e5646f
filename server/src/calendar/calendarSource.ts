// The agenda this server offers: one iCalendar file or address on this machine (ZUV_CALENDAR_ICS), read with
// ical.js, its recurring events expanded, and a day's events given in the asked time zone.
import fs from 'node:fs/promises';
import ICAL from 'ical.js';
import { startOfDay } from './zonedDay.js';

export const MAX_CALENDAR_BYTES = 10 * 1024 * 1024;
/** A calendar is read again at most this often. */
const REFRESH_MS = 5 * 60 * 1000;
/** Occurrences looked at per recurring event before the day counts as not completely read. */
const MAX_OCCURRENCES = 20_000;

export interface AgendaEvent {
  id: string;
  summary: string;
  start: string;
  end: string;
  allDay: boolean;
  busy: boolean;
}

export class CalendarUnavailable extends Error {}

interface Loaded {
  at: number;
  name: string;
  timeZone: string;
  events: ICAL.Event[];
}

export class CalendarSource {
  private loaded?: Loaded;

  constructor(
    /** An absolute file path or an http(s) address. */
    private readonly location: string,
    private readonly now: () => number,
  ) {}

  private async read(): Promise<string> {
    if (/^https?:\/\//i.test(this.location)) {
      let res: Response;
      try {
        res = await fetch(this.location, { signal: AbortSignal.timeout(20_000) });
      } catch {
        throw new CalendarUnavailable('The calendar address could not be reached.');
      }
      if (!res.ok) throw new CalendarUnavailable(`The calendar address answered with an error (${res.status}).`);
      const bytes = Buffer.from(await res.arrayBuffer());
      if (bytes.length > MAX_CALENDAR_BYTES) throw new CalendarUnavailable('The calendar is larger than 10 MB.');
      return bytes.toString('utf8');
    }
    try {
      const stat = await fs.stat(this.location);
      if (stat.size > MAX_CALENDAR_BYTES) throw new CalendarUnavailable('The calendar is larger than 10 MB.');
      return await fs.readFile(this.location, 'utf8');
    } catch (error) {
      if (error instanceof CalendarUnavailable) throw error;
      throw new CalendarUnavailable('The calendar file could not be read.');
    }
  }

  async calendar(): Promise<Loaded> {
    if (this.loaded !== undefined && this.now() - this.loaded.at < REFRESH_MS) return this.loaded;
    const text = await this.read();
    let root: ICAL.Component;
    try {
      root = new ICAL.Component(ICAL.parse(text));
    } catch {
      throw new CalendarUnavailable('The calendar is not a valid iCalendar file.');
    }
    for (const zone of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(zone);
    const name = String(root.getFirstPropertyValue('x-wr-calname') ?? 'Calendar');
    const timeZone = String(root.getFirstPropertyValue('x-wr-timezone') ?? 'UTC');
    const events = root.getAllSubcomponents('vevent').map((v) => new ICAL.Event(v)).filter((e) => !e.isRecurrenceException());
    this.loaded = { at: this.now(), name, timeZone, events };
    return this.loaded;
  }

  /** The events that overlap that day in that zone, earliest first; `complete` false when a series was too long to follow. */
  async day(date: string, timeZone: string): Promise<{ events: AgendaEvent[]; complete: boolean }> {
    const { events } = await this.calendar();
    const [year, month, day] = date.split('-').map(Number);
    const from = startOfDay(year, month, day, timeZone);
    const next = new Date(Date.UTC(year, month - 1, day + 1));
    const to = startOfDay(next.getUTCFullYear(), next.getUTCMonth() + 1, next.getUTCDate(), timeZone);
    const found: (AgendaEvent & { at: number })[] = [];
    let complete = true;
    for (const event of events) {
      const take = (start: ICAL.Time, end: ICAL.Time, occurrence?: string) => {
        const allDay = start.isDate;
        const id = occurrence === undefined ? event.uid : `${event.uid}_${occurrence}`;
        const base = { id, summary: event.summary ?? '', busy: String(event.component.getFirstPropertyValue('transp') ?? '').toUpperCase() !== 'TRANSPARENT' };
        if (allDay) {
          // All-day dates are calendar dates, the same in every zone.
          const first = start.toString();
          const last = end.toString();
          if (first <= date && date < (last > first ? last : `${first}~`)) found.push({ ...base, start: first, end: last, allDay: true, at: from });
          return;
        }
        const startMs = start.toJSDate().getTime();
        const endMs = Math.max(startMs, end.toJSDate().getTime());
        if (startMs < to && (endMs > from || (endMs === startMs && startMs >= from))) {
          found.push({ ...base, start: new Date(startMs).toISOString(), end: new Date(endMs).toISOString(), allDay: false, at: startMs });
        }
      };
      if (!event.isRecurring()) {
        take(event.startDate, event.endDate);
        continue;
      }
      const iterator = event.iterator();
      let seen = 0;
      for (let time = iterator.next(); time !== undefined && time !== null; time = iterator.next()) {
        if (++seen > MAX_OCCURRENCES) {
          complete = false;
          break;
        }
        const details = event.getOccurrenceDetails(time);
        if (!details.startDate.isDate && details.startDate.toJSDate().getTime() >= to) break;
        if (details.startDate.isDate && details.startDate.toString() > date) break;
        take(details.startDate, details.endDate, details.recurrenceId.toString());
      }
    }
    found.sort((a, b) => a.at - b.at || a.id.localeCompare(b.id));
    return { events: found.map(({ at: _, ...e }) => e), complete };
  }
}
