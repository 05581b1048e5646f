// The read-only agenda: offered when the server has an iCalendar file or address (ZUV_CALENDAR_ICS); one
// calendar, and a day of it as the desktop asks for it.
import type { Session } from '../auth/accountStore.js';
import { anything, declareBuilt, queryFields, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { CalendarUnavailable, type CalendarSource } from './calendarSource.js';
import { isTimeZone } from './zonedDay.js';

export const CALENDAR_ID = 'local';

export function validDate(text: string): boolean {
  const match = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  if (match === null) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

const BAD_DAY = 'Give the day as YYYY-MM-DD.';
const BAD_ZONE = 'That time zone is not known.';
/** A day of the calendar as YYYY-MM-DD, one that is on it. */
export const calendarDay = () => text(BAD_DAY).refine(validDate, refusal(BAD_DAY));
/** A time zone by its IANA name. */
export const timeZoneName = () => text(BAD_ZONE).refine((zone) => zone.length <= 100 && isTimeZone(zone), refusal(BAD_ZONE));

/** A day of the one calendar; without a calendar source there is none to read. */
const Day = declareBuilt('calendarRoutes.Day', (hasCalendar: boolean) =>
  z.object({
    calendarId: anything().refine((id) => hasCalendar && id === CALENDAR_ID, refusal('That calendar is not on this server.', 404)),
    date: calendarDay(),
    timeZone: timeZoneName(),
  }),
  'query',
);

export function registerCalendarRoutes(router: Router<Session>, source: CalendarSource | undefined): void {
  const unavailable = (error: unknown): never => {
    if (error instanceof CalendarUnavailable) throw ApiError.sentence(502, error.message);
    throw error;
  };

  router.authed('GET', '/api/calendar/status', () => ({ body: { configured: source !== undefined, connected: source !== undefined } }));

  router.authed('GET', '/api/calendar/calendars', async () => {
    if (source === undefined) return { body: { calendars: [] } };
    const calendar = await source.calendar().catch(unavailable);
    return { body: { calendars: [{ id: CALENDAR_ID, summary: calendar.name, timeZone: calendar.timeZone, primary: true }] } };
  });

  const day = Day(source !== undefined);

  router.authed('GET', '/api/calendar/day', async (ctx) => {
    const { date, timeZone } = queryFields(day, ctx.query);
    const { events, complete, note } = await source!.day(date, timeZone).catch(unavailable);
    return { body: { calendarId: CALENDAR_ID, date, timeZone, complete, events, ...(note !== undefined ? { note } : {}) } };
  });
}
