// The read-only agenda: offered when the server has an iCalendar file or address (ZUV_CALENDAR_ICS); one
// calendar, and a day of it as the desktop asks for it.
import type { Session } from '../auth/accountStore.js';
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

  router.authed('GET', '/api/calendar/day', async (ctx) => {
    const calendarId = ctx.query.get('calendarId') ?? '';
    const date = ctx.query.get('date') ?? '';
    const timeZone = ctx.query.get('timeZone') ?? '';
    if (source === undefined || calendarId !== CALENDAR_ID) throw ApiError.sentence(404, 'That calendar is not on this server.');
    if (!validDate(date)) throw ApiError.sentence(400, 'Give the day as YYYY-MM-DD.');
    if (timeZone.length > 100 || !isTimeZone(timeZone)) throw ApiError.sentence(400, 'That time zone is not known.');
    const { events, complete, note } = await source.day(date, timeZone).catch(unavailable);
    return { body: { calendarId, date, timeZone, complete, events, ...(note !== undefined ? { note } : {}) } };
  });
}
