// The agenda from an iCalendar file: status, the one calendar, and a day's events in the asked zone, with
// recurring events expanded and all-day events kept on their date.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess } from './inProcess.js';

const ICS = [
  'BEGIN:VCALENDAR',
  'VERSION:2.0',
  'PRODID:-//Tarsel tests//EN',
  'X-WR-CALNAME:Work',
  'X-WR-TIMEZONE:Europe/Berlin',
  'BEGIN:VEVENT',
  'UID:standup',
  'DTSTART:20260302T090000Z',
  'DTEND:20260302T091500Z',
  'RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=20',
  'SUMMARY:Stand-up',
  'END:VEVENT',
  'BEGIN:VEVENT',
  'UID:lunch',
  'DTSTART:20260304T113000Z',
  'DTEND:20260304T123000Z',
  'TRANSP:TRANSPARENT',
  'SUMMARY:Lunch',
  'END:VEVENT',
  'BEGIN:VEVENT',
  'UID:holiday',
  'DTSTART;VALUE=DATE:20260304',
  'DTEND;VALUE=DATE:20260305',
  'SUMMARY:Holiday',
  'END:VEVENT',
  'BEGIN:VEVENT',
  'UID:late',
  'DTSTART:20260304T230000Z',
  'DTEND:20260305T003000Z',
  'SUMMARY:Late call',
  'END:VEVENT',
  'END:VCALENDAR',
  '',
].join('\r\n');

test('a configured calendar: its status, the calendar, and days in different zones with every query value echoed', async () => {
  const file = path.join(tempDir('tarsel-calendar-'), 'work.ics');
  fs.writeFileSync(file, ICS);
  const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: file });
  try {
    const client = new Client(base);
    await client.signUp(uniqueEmail('calendar'));
    assert.deepEqual((await client.request('GET', '/api/calendar/status')).json, { configured: true, connected: true });
    assert.deepEqual((await client.request('GET', '/api/calendar/calendars')).json, {
      calendars: [{ id: 'local', summary: 'Work', timeZone: 'Europe/Berlin', primary: true }],
    });

    const day = async (date: string, timeZone: string) =>
      (await client.request('GET', `/api/calendar/day?calendarId=local&date=${date}&timeZone=${encodeURIComponent(timeZone)}`)).json;
    const utc = await day('2026-03-04', 'UTC');
    assert.deepEqual([utc.calendarId, utc.date, utc.timeZone, utc.complete], ['local', '2026-03-04', 'UTC', true]);
    assert.deepEqual(
      utc.events.map((e: any) => [e.summary, e.start, e.end, e.allDay, e.busy]),
      [
        ['Holiday', '2026-03-04', '2026-03-05', true, true],
        ['Stand-up', '2026-03-04T09:00:00.000Z', '2026-03-04T09:15:00.000Z', false, true],
        ['Lunch', '2026-03-04T11:30:00.000Z', '2026-03-04T12:30:00.000Z', false, false],
        ['Late call', '2026-03-04T23:00:00.000Z', '2026-03-05T00:30:00.000Z', false, true],
      ],
    );
    assert.equal(new Set(utc.events.map((e: any) => e.id)).size, 4);

    // In Tokyo the late call falls on the next day, and so does that day's stand-up; the holiday stays on its date.
    const tokyo = await day('2026-03-05', 'Asia/Tokyo');
    assert.deepEqual(tokyo.events.map((e: any) => e.summary), ['Late call', 'Stand-up']);
    assert.deepEqual((await day('2026-03-07', 'UTC')).events, [], 'no stand-up on a Saturday');

    for (const [query, status] of [
      ['calendarId=local&date=2026-02-30&timeZone=UTC', 400],
      ['calendarId=local&date=2026-3-4&timeZone=UTC', 400],
      ['calendarId=local&date=2026-03-04&timeZone=Mars%2FBase', 400],
      ['calendarId=other&date=2026-03-04&timeZone=UTC', 404],
    ] as const) {
      assert.equal((await client.request('GET', `/api/calendar/day?${query}`)).status, status, query);
    }

    fs.writeFileSync(file, 'not a calendar');
    assert.equal((await client.request('GET', '/api/calendar/day?calendarId=local&date=2026-03-04&timeZone=UTC')).status, 200, 'a read calendar is kept a while');
  } finally {
    await server.close();
  }
});

test('without a calendar the server says it offers none', async () => {
  const { server, base } = await startInProcess({});
  try {
    const client = new Client(base);
    await client.signUp(uniqueEmail('no-calendar'));
    assert.deepEqual((await client.request('GET', '/api/calendar/status')).json, { configured: false, connected: false });
    assert.deepEqual((await client.request('GET', '/api/calendar/calendars')).json, { calendars: [] });
    assert.equal((await client.request('GET', '/api/calendar/day?calendarId=local&date=2026-03-04&timeZone=UTC')).status, 404);
    assert.equal((await client.request('GET', '/api/calendar/status', { cookie: null })).status, 401);
  } finally {
    await server.close();
  }
});

test('a calendar file that is not iCalendar is reported, not served', async () => {
  const file = path.join(tempDir('tarsel-calendar-'), 'broken.ics');
  fs.writeFileSync(file, 'BEGIN:VCALENDAR\r\nthis is not');
  const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: file });
  try {
    const client = new Client(base);
    await client.signUp(uniqueEmail('broken-calendar'));
    const reply = await client.request('GET', '/api/calendar/day?calendarId=local&date=2026-03-04&timeZone=UTC');
    assert.deepEqual([reply.status, reply.json], [502, { error: 'The calendar is not a valid iCalendar file.' }]);
    assert.equal((await client.request('GET', '/api/calendar/calendars')).status, 502);
  } finally {
    await server.close();
  }
});

// Series walked from near the asked day must give exactly what walking them from their first occurrence gives.
const SERIES: [string, string, string, string][] = [
  ['every third day', '20010507T080000Z', 'PT1H', 'FREQ=DAILY;INTERVAL=3'],
  ['every other week, three days', '19990106T173000Z', 'PT90M', 'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR'],
  ['every 7 hours on Mondays and Tuesdays', '20100301T001500Z', 'PT20M', 'FREQ=HOURLY;INTERVAL=7;BYDAY=MO,TU'],
  ['every 97 minutes in the morning', '20200202T090000Z', 'PT5M', 'FREQ=MINUTELY;INTERVAL=97;BYHOUR=9,10,11'],
  ['every 40,000 seconds', '19990101T000000Z', 'PT1S', 'FREQ=SECONDLY;INTERVAL=40000'],
  ['second Tuesday of the month', '19950110T120000Z', 'PT1H', 'FREQ=MONTHLY;BYDAY=2TU'],
  ['every fifth month', '20030315T070000Z', 'PT1H', 'FREQ=MONTHLY;INTERVAL=5'],
  ['last Monday of December', '19901231T100000Z', 'PT1H', 'FREQ=YEARLY;BYMONTH=12;BYDAY=-1MO'],
  ['first day of leap years', '19900101T090000Z', 'PT1H', 'FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYSETPOS=-366'],
  ['day 348 of the year', '19970101T060000Z', 'PT2H', 'FREQ=YEARLY;BYYEARDAY=348'],
  ['three days long, every fifth day', '20000101T120000Z', 'P3D', 'FREQ=DAILY;INTERVAL=5'],
  ['until a past day', '20200101T080000Z', 'PT1H', 'FREQ=DAILY;UNTIL=20261213T000000Z'],
];

test('a series walked from near the day gives what walking it from its start gives', async () => {
  const ICAL = (await import('ical.js')).default;
  const events = SERIES.map(([name, start, duration, rule], i) =>
    ['BEGIN:VEVENT', `UID:series-${i}`, `DTSTART:${start}`, `DURATION:${duration}`, `RRULE:${rule}`, `SUMMARY:${name}`, 'END:VEVENT'].join('\r\n'),
  );
  const text = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tarsel tests//EN', ...events, 'END:VCALENDAR', ''].join('\r\n');
  // Walked from the start here first (this is slow, and would hold up the server sharing this process).
  const root = new ICAL.Component(ICAL.parse(text));
  const dates = ['2026-12-13', '2026-12-14', '2028-01-01', '2027-02-28'];
  const expected = new Map<string, string[]>();
  for (const date of dates) {
    const from = Date.parse(`${date}T00:00:00Z`);
    const to = from + 86_400_000;
    const found: string[] = [];
    for (const component of root.getAllSubcomponents('vevent')) {
      const event = new ICAL.Event(component);
      const length = event.endDate.toJSDate().getTime() - event.startDate.toJSDate().getTime();
      const iterator = event.iterator();
      for (let next = iterator.next(), n = 0; next && n < 2_000_000; next = iterator.next(), n++) {
        const at = next.toJSDate().getTime();
        if (at >= to) break;
        if (at + length > from) found.push(`${event.summary} ${new Date(at).toISOString()}`);
      }
    }
    expected.set(date, found.sort());
  }
  assert.ok([...expected.values()].flat().length >= 20, 'too few occurrences to compare');

  const file = path.join(tempDir('tarsel-calendar-'), 'series.ics');
  fs.writeFileSync(file, text);
  const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: file });
  try {
    const client = new Client(base);
    await client.signUp(uniqueEmail('series'));
    for (const date of dates) {
      const day = (await client.request('GET', `/api/calendar/day?calendarId=local&date=${date}&timeZone=UTC`)).json;
      assert.equal(day.complete, true, date);
      assert.deepEqual(day.events.map((e: any) => `${e.summary} ${e.start}`).sort(), expected.get(date), date);
    }
  } finally {
    await server.close();
  }
});
