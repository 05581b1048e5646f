// A calendar whose time zone repeats every second (a file of a few hundred bytes): how long its first day takes
// to answer (reading the file included) and each later day, over a month of days. Fails unless every day shows
// the file's event where it belongs.
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { Client, tempDir, uniqueEmail } from '../test/helpers.js';
import { startInProcess } from '../test/inProcess.js';

const fixture = path.join(import.meta.dirname, '..', 'test', 'fixtures', 'calendars', 'zone-every-second.ics');
const file = path.join(tempDir('tarsel-bench-calendar-'), 'calendar.ics');
fs.copyFileSync(fixture, file);
const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: file });
const client = new Client(base);
await client.signUp(uniqueEmail('bench-calendar'));

async function day(date: string): Promise<{ ms: number; events: { summary: string; start: string }[] }> {
  const started = performance.now();
  const reply = await client.request('GET', `/api/calendar/day?calendarId=local&date=${date}&timeZone=America/New_York`);
  const ms = performance.now() - started;
  if (reply.status !== 200 || reply.json.complete !== true) throw new Error(`day ${date}: ${reply.status} ${reply.text}`);
  return { ms, events: reply.json.events };
}

const first = await day('2026-03-04');
if (JSON.stringify(first.events.map((e) => [e.summary, e.start])) !== JSON.stringify([['Review', '2026-03-04T08:00:00.000Z']])) {
  throw new Error(`the fixture's event is not shown: ${JSON.stringify(first.events)}`);
}
const later: number[] = [];
for (let d = 1; d <= 28; d++) {
  const date = `2026-02-${String(d).padStart(2, '0')}`;
  const { ms, events } = await day(date);
  if (events.length !== 0) throw new Error(`${date} shows ${JSON.stringify(events)}`);
  later.push(ms);
}
later.sort((a, b) => a - b);
console.log(`calendar with a zone repeating every second (${fs.statSync(file).size} bytes): first day ${first.ms.toFixed(1)} ms with the file read; later days median ${later[14].toFixed(1)} ms, slowest ${later.at(-1)!.toFixed(1)} ms`);
await server.close();
