// A draft plan of a working day: the calendar's busy events stay where they are, and the commitments the user
// named fill the free time between them in the order given.
import type { AgendaEvent } from '../calendar/calendarSource.js';
import { startOfDay } from '../calendar/zonedDay.js';

export interface Commitment {
  title: string;
  minutes: number;
}

interface Block {
  start: number;
  end: number;
  title: string;
  fixed: boolean;
}

const MAX_DRAFT_UNITS = 8000;
const clock = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;

export function planDay(input: {
  date: string;
  timeZone: string;
  /** Minutes after midnight. */
  workStart: number;
  workEnd: number;
  events: AgendaEvent[];
  commitments: Commitment[];
  complete: boolean;
}): string {
  const [year, month, day] = input.date.split('-').map(Number);
  const midnight = startOfDay(year, month, day, input.timeZone);
  const minuteOf = (iso: string) => Math.round((Date.parse(iso) - midnight) / 60_000);
  const busy: Block[] = input.events
    .filter((e) => !e.allDay && e.busy)
    .map((e) => ({ start: Math.max(0, minuteOf(e.start)), end: Math.min(24 * 60, minuteOf(e.end)), title: e.summary || 'Busy', fixed: true }))
    .filter((b) => b.end > b.start)
    .sort((a, b) => a.start - b.start);

  const placed: Block[] = [];
  const unplaced: Commitment[] = [];
  const taken = () => [...busy, ...placed].sort((a, b) => a.start - b.start);
  for (const commitment of input.commitments) {
    let at = input.workStart;
    let slot: number | undefined;
    for (const block of [...taken(), { start: input.workEnd, end: input.workEnd, title: '', fixed: true }]) {
      if (block.start - at >= commitment.minutes && at + commitment.minutes <= input.workEnd) {
        slot = at;
        break;
      }
      at = Math.max(at, block.end);
    }
    if (slot === undefined) unplaced.push(commitment);
    else placed.push({ start: slot, end: slot + commitment.minutes, title: commitment.title, fixed: false });
  }

  const lines = [`Plan for ${input.date} (${input.timeZone}), ${clock(input.workStart)}–${clock(input.workEnd)}`];
  const allDay = input.events.filter((e) => e.allDay).map((e) => e.summary || 'All-day event');
  if (allDay.length > 0) lines.push(`All day: ${allDay.join(', ')}`);
  for (const block of taken()) {
    if (block.end <= input.workStart || block.start >= input.workEnd) continue;
    lines.push(`${clock(block.start)}–${clock(block.end)} ${block.title}${block.fixed ? ' (calendar)' : ''}`);
  }
  if (placed.length === 0 && busy.length === 0) lines.push('Nothing planned yet.');
  for (const c of unplaced) lines.push(`Does not fit: ${c.title} (${c.minutes} min)`);
  if (!input.complete) lines.push('Some calendar events could not be read; check the day before relying on this plan.');
  const draft = lines.join('\n');
  return draft.length <= MAX_DRAFT_UNITS ? draft : draft.slice(0, MAX_DRAFT_UNITS - 1) + '…';
}
