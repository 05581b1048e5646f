// When a routine runs: once at a moment, or daily at a time of the server machine's local day on chosen
// weekdays (0 = Sunday … 6 = Saturday).
export type Schedule = { type: 'once'; at: number } | { type: 'daily'; time: string; weekdays: number[] };

const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];
const TIME = /^([01][0-9]|2[0-3]):([0-5][0-9])$/;

export class ScheduleError extends Error {}

/** A schedule from a request body; a once schedule must lie after `now`. */
export function readSchedule(value: unknown, now: number): Schedule {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new ScheduleError('Choose when the routine runs.');
  const v = value as Record<string, unknown>;
  if (v.type === 'once') {
    // Rounded before it is compared: a moment less than a millisecond ahead would round onto `now` and never come.
    const at = typeof v.at === 'number' ? Math.round(v.at) : NaN;
    if (!Number.isSafeInteger(at) || at <= 0) throw new ScheduleError('Choose the moment the routine runs.');
    if (at <= now) throw new ScheduleError('Choose a moment in the future.');
    return { type: 'once', at };
  }
  if (v.type === 'daily') {
    if (typeof v.time !== 'string' || !TIME.test(v.time)) throw new ScheduleError('Give the time of day as HH:MM.');
    let weekdays = ALL_DAYS;
    if (v.weekdays !== undefined && v.weekdays !== null) {
      const days = v.weekdays;
      if (!Array.isArray(days) || days.some((d) => !Number.isInteger(d) || d < 0 || d > 6)) {
        throw new ScheduleError('Weekdays are numbers from 0 (Sunday) to 6 (Saturday).');
      }
      if (days.length === 0) throw new ScheduleError('Choose at least one weekday.');
      weekdays = [...new Set(days as number[])].sort((a, b) => a - b);
    }
    return { type: 'daily', time: v.time, weekdays };
  }
  throw new ScheduleError('A routine runs once or daily.');
}

/** The first moment of the schedule strictly after `after`, or undefined when there is none. */
export function nextRun(schedule: Schedule, after: number): number | undefined {
  if (schedule.type === 'once') return schedule.at > after ? schedule.at : undefined;
  const [hours, minutes] = schedule.time.split(':').map(Number);
  const start = new Date(after);
  // Eight days always hold the next allowed weekday, whatever the clock changes on the way.
  for (let offset = 0; offset <= 8; offset++) {
    const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + offset, hours, minutes, 0, 0);
    if (day.getTime() > after && schedule.weekdays.includes(day.getDay())) return day.getTime();
  }
  return undefined;
}
