// The agenda from an iCalendar file: status, the one calendar, and a day's events in the asked zone, with
// recurring events expanded and all-day events kept on their date.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess } from './inProcess.js';
import { log } from '../src/log.js';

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

function calendarText(head: string[], events: string[][], zones: string[] = []): string {
  return [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Tarsel tests//EN',
    ...head,
    ...zones,
    ...events.flatMap((lines) => ['BEGIN:VEVENT', ...lines, 'END:VEVENT']),
    'END:VCALENDAR',
    '',
  ].join('\r\n');
}

/** A server reading `text` as its calendar; `day` lists a day's events as [summary, start, end] (and the ids). */
async function withCalendar(text: string, use: (day: (date: string, timeZone: string) => Promise<any>) => Promise<void>): Promise<void> {
  const file = path.join(tempDir('tarsel-calendar-'), 'cal.ics');
  fs.writeFileSync(file, text);
  const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: file });
  try {
    const client = new Client(base);
    await client.signUp(uniqueEmail('calendar'));
    await use(async (date, timeZone) => {
      const reply = await client.request('GET', `/api/calendar/day?calendarId=local&date=${date}&timeZone=${encodeURIComponent(timeZone)}`);
      assert.equal(reply.status, 200, reply.text);
      return reply.json;
    });
  } finally {
    await server.close();
  }
}

const times = (day: any) => day.events.map((e: any) => [e.summary, e.start, e.end]);

test('a zone the file only names is read from the system’s zones; floating times are in the calendar’s own zone', async () => {
  const text = calendarText(
    ['X-WR-CALNAME:Zones', 'X-WR-TIMEZONE:Europe/Berlin'],
    [
      ['UID:chicago', 'DTSTART;TZID=US/Central:20260304T090000', 'DTEND;TZID=US/Central:20260304T100000', 'SUMMARY:Chicago'],
      ['UID:kolkata', 'DTSTART;TZID="/example.org/2019_1/Asia/Kolkata":20260304T090000', 'DURATION:PT30M', 'SUMMARY:Kolkata'],
      ['UID:office', 'DTSTART;TZID=Office:20260304T090000', 'DTEND;TZID=Office:20260304T093000', 'SUMMARY:Office'],
      ['UID:floating', 'DTSTART:20260304T120000', 'DTEND:20260304T130000', 'SUMMARY:Floating'],
      // Ends at the UTC instant of its second occurrence, which must still count.
      ['UID:tokyo', 'DTSTART;TZID=Asia/Tokyo:20260304T090000', 'DURATION:PT1H', 'RRULE:FREQ=DAILY;UNTIL=20260305T000000Z', 'SUMMARY:Tokyo'],
      // Weekly at 09:00 Berlin time, before and after the clocks change on 29 March.
      ['UID:weekly', 'DTSTART;TZID=Europe/Berlin:20260323T090000', 'DURATION:PT1H', 'RRULE:FREQ=WEEKLY;COUNT=2', 'SUMMARY:Weekly'],
    ],
    // A zone the file defines keeps the file's own rules.
    ['BEGIN:VTIMEZONE', 'TZID:Office', 'BEGIN:STANDARD', 'DTSTART:19700101T000000', 'TZOFFSETFROM:+0300', 'TZOFFSETTO:+0300', 'END:STANDARD', 'END:VTIMEZONE'],
  );
  await withCalendar(text, async (day) => {
    assert.deepEqual(times(await day('2026-03-04', 'UTC')), [
      ['Tokyo', '2026-03-04T00:00:00.000Z', '2026-03-04T01:00:00.000Z'],
      ['Kolkata', '2026-03-04T03:30:00.000Z', '2026-03-04T04:00:00.000Z'],
      ['Office', '2026-03-04T06:00:00.000Z', '2026-03-04T06:30:00.000Z'],
      ['Floating', '2026-03-04T11:00:00.000Z', '2026-03-04T12:00:00.000Z'],
      ['Chicago', '2026-03-04T15:00:00.000Z', '2026-03-04T16:00:00.000Z'],
    ]);
    // The floating event stays at Berlin's noon for a viewer in Tokyo.
    assert.deepEqual(times(await day('2026-03-04', 'Asia/Tokyo')).find(([s]: string[]) => s === 'Floating'), ['Floating', '2026-03-04T11:00:00.000Z', '2026-03-04T12:00:00.000Z']);
    assert.deepEqual(times(await day('2026-03-05', 'UTC')), [['Tokyo', '2026-03-05T00:00:00.000Z', '2026-03-05T01:00:00.000Z']]);
    assert.deepEqual(times(await day('2026-03-06', 'UTC')), []);
    assert.deepEqual(times(await day('2026-03-23', 'UTC')), [['Weekly', '2026-03-23T08:00:00.000Z', '2026-03-23T09:00:00.000Z']]);
    assert.deepEqual(times(await day('2026-03-30', 'UTC')), [['Weekly', '2026-03-30T07:00:00.000Z', '2026-03-30T08:00:00.000Z']]);
  });
});

test('a calendar without a zone of its own shows floating times at the viewer’s wall-clock time', async () => {
  const text = calendarText(
    [],
    [
      ['UID:floating', 'DTSTART:20260304T090000', 'DTEND:20260304T100000', 'SUMMARY:Floating'],
      ['UID:extra', 'DTSTART:20260301T180000', 'DURATION:PT1H', 'RDATE:20260304T180000', 'SUMMARY:Extra'],
      ['UID:named', 'DTSTART;TZID=Not/AZone:20260304T070000', 'DURATION:PT1H', 'SUMMARY:Unknown zone'],
      ['UID:allday', 'DTSTART;VALUE=DATE:20260304', 'SUMMARY:All day'],
    ],
  );
  await withCalendar(text, async (day) => {
    for (const [zone, floating, extra, unknown] of [
      ['UTC', '2026-03-04T09:00:00.000Z', '2026-03-04T18:00:00.000Z', '2026-03-04T07:00:00.000Z'],
      ['America/New_York', '2026-03-04T14:00:00.000Z', '2026-03-04T23:00:00.000Z', '2026-03-04T12:00:00.000Z'],
      ['Asia/Tokyo', '2026-03-04T00:00:00.000Z', '2026-03-04T09:00:00.000Z', '2026-03-03T22:00:00.000Z'],
    ]) {
      const found = times(await day('2026-03-04', zone));
      assert.deepEqual(found.find(([s]: string[]) => s === 'Floating')?.[1], floating, zone);
      assert.deepEqual(found.find(([s]: string[]) => s === 'Extra')?.[1], extra, zone);
      // A zone no one knows is read as a floating time, not as UTC.
      assert.deepEqual(found.find(([s]: string[]) => s === 'Unknown zone')?.[1], unknown, zone);
      assert.deepEqual(found.find(([s]: string[]) => s === 'All day'), ['All day', '2026-03-04', '2026-03-05'], zone);
    }
  });
});

test('moved, renamed and cancelled instances of a series show at their new time with their new text, and not at the old one', async () => {
  const text = calendarText(
    ['X-WR-TIMEZONE:Europe/Berlin'],
    [
      // The moved instance comes before its series in the file.
      ['UID:planning', 'RECURRENCE-ID;TZID=Europe/Berlin:20260309T100000', 'DTSTART;TZID=Europe/Berlin:20260311T150000', 'DTEND;TZID=Europe/Berlin:20260311T160000', 'SUMMARY:Planning (moved)'],
      ['UID:planning', 'DTSTART;TZID=Europe/Berlin:20260302T100000', 'DTEND;TZID=Europe/Berlin:20260302T110000', 'RRULE:FREQ=WEEKLY;COUNT=4', 'SUMMARY:Planning'],
      // Renamed twice: the later sequence wins, whatever the order.
      ['UID:planning', 'SEQUENCE:2', 'RECURRENCE-ID;TZID=Europe/Berlin:20260316T100000', 'DTSTART;TZID=Europe/Berlin:20260316T100000', 'DTEND;TZID=Europe/Berlin:20260316T110000', 'SUMMARY:Planning with guests'],
      ['UID:planning', 'SEQUENCE:1', 'RECURRENCE-ID;TZID=Europe/Berlin:20260316T100000', 'DTSTART;TZID=Europe/Berlin:20260316T100000', 'DTEND;TZID=Europe/Berlin:20260316T110000', 'SUMMARY:Planning (old name)'],
      ['UID:planning', 'RECURRENCE-ID:20260323T090000Z', 'DTSTART;TZID=Europe/Berlin:20260323T100000', 'DTEND;TZID=Europe/Berlin:20260323T110000', 'STATUS:CANCELLED', 'SUMMARY:Planning'],
      // An instance whose series is not in the file is shown as it is.
      ['UID:elsewhere', 'RECURRENCE-ID:20260310T080000Z', 'DTSTART:20260310T120000Z', 'DTEND:20260310T123000Z', 'SUMMARY:Shared instance'],
    ],
  );
  await withCalendar(text, async (day) => {
    const utc = async (date: string) => (await day(date, 'UTC')).events.map((e: any) => [e.id, e.summary, e.start, e.end]);
    assert.deepEqual(await utc('2026-03-02'), [['planning_2026-03-02T10:00:00', 'Planning', '2026-03-02T09:00:00.000Z', '2026-03-02T10:00:00.000Z']]);
    assert.deepEqual(await utc('2026-03-09'), []);
    assert.deepEqual(await utc('2026-03-10'), [['elsewhere_2026-03-10T08:00:00Z', 'Shared instance', '2026-03-10T12:00:00.000Z', '2026-03-10T12:30:00.000Z']]);
    assert.deepEqual(await utc('2026-03-11'), [['planning_2026-03-09T10:00:00', 'Planning (moved)', '2026-03-11T14:00:00.000Z', '2026-03-11T15:00:00.000Z']]);
    assert.deepEqual(await utc('2026-03-16'), [['planning_2026-03-16T10:00:00', 'Planning with guests', '2026-03-16T09:00:00.000Z', '2026-03-16T10:00:00.000Z']]);
    assert.deepEqual(await utc('2026-03-23'), []);
  });
});

test('events without a UID get ids of their own that stay the same from one reading to the next', async () => {
  const dentist = ['DTSTART:20260304T070000Z', 'DTEND:20260304T080000Z', 'SUMMARY:Dentist'];
  const text = calendarText([], [dentist, ['DTSTART:20260304T070000Z', 'DTEND:20260304T073000Z', 'SUMMARY:Gym'], dentist, ['UID:kept', 'DTSTART:20260304T070000Z', 'SUMMARY:Kept']]);
  const read = async () => {
    let ids: string[] = [];
    await withCalendar(text, async (day) => {
      const found = await day('2026-03-04', 'UTC');
      assert.deepEqual(found.events.map((e: any) => e.summary).sort(), ['Dentist', 'Dentist', 'Gym', 'Kept']);
      ids = found.events.map((e: any) => e.id);
    });
    return ids;
  };
  const first = await read();
  assert.ok(first.every((id) => typeof id === 'string' && id !== ''), JSON.stringify(first));
  assert.equal(new Set(first).size, 4, JSON.stringify(first));
  assert.ok(first.includes('kept'));
  assert.deepEqual(await read(), first);
});

test('an event written wrongly is left out with one line in the log; the rest of the calendar is shown', async (t) => {
  const warnings = t.mock.method(log, 'warn');
  const text = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Tarsel tests//EN',
    'X-WR-CALNAME:Mixed',
    'this line is not a property',
    'BEGIN:VEVENT',
    'UID:good-1',
    'DTSTART:20260304T080000Z',
    'SUMMARY:First good',
    'END:VEVENT',
    'BEGIN:VEVENT',
    'UID:bad-start',
    'DTSTART:garbage',
    'SUMMARY:Bad start',
    'END:VEVENT',
    'BEGIN:VEVENT',
    'UID:bad-rule',
    'DTSTART:20260304T090000Z',
    'RRULE:FREQ=SOMETIMES',
    'SUMMARY:Bad rule',
    'END:VEVENT',
    'BEGIN:VEVENT',
    'UID:bad-line',
    'DTSTART:20260304T100000Z',
    'not a property either',
    'SUMMARY:Bad line',
    'END:VEVENT',
    // Its extra date is read only when a day needs it: the series is then left out from that day on.
    'BEGIN:VEVENT',
    'UID:bad-extra',
    'DTSTART:20260303T103000Z',
    'RRULE:FREQ=DAILY;COUNT=5',
    'RDATE:garbage',
    'SUMMARY:Bad extra date',
    'END:VEVENT',
    'BEGIN:VEVENT',
    'UID:unended',
    'DTSTART:20260304T110000Z',
    'SUMMARY:Never ends',
    'BEGIN:VEVENT',
    'UID:good-2',
    'DTSTART:20260304T120000Z',
    'SUMMARY:Second good',
    'BEGIN:VALARM',
    'ACTION:DISPLAY',
    'TRIGGER:-PT5M',
    'END:VALARM',
    'END:VEVENT',
    'END:VCALENDAR',
    '',
  ].join('\r\n');
  await withCalendar(text, async (day) => {
    const found = await day('2026-03-04', 'UTC');
    // The line that is not a property costs that line; its event is shown.
    assert.deepEqual([found.complete, found.events.map((e: any) => e.summary)], [true, ['First good', 'Bad line', 'Second good']]);
    await day('2026-03-05', 'UTC');
  });
  const lines = warnings.mock.calls.map((c) => String(c.arguments[0])).filter((l) => l.includes('calendar'));
  assert.deepEqual(lines, [
    '[server] the calendar has 4 part(s) that could not be read (the first at line 11); the rest is shown',
    '[server] the calendar has 1 more event(s) whose repeats could not be read; they are left out',
  ]);
});

/** Days of a calendar fixture (test/fixtures/calendars), each as [summary, start, end, allDay] with the answer's completeness. */
async function fixtureDays(name: string, asks: [string, string][]): Promise<{ complete: boolean; events: [string, string, string, boolean][] }[]> {
  const days: { complete: boolean; events: [string, string, string, boolean][] }[] = [];
  await withCalendar(fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'calendars', name), 'utf8'), async (day) => {
    for (const [date, timeZone] of asks) {
      const result = await day(date, timeZone);
      days.push({ complete: result.complete, events: result.events.map((e: any) => [e.summary, e.start, e.end, e.allDay]) });
    }
  });
  return days;
}
const fixtureDay = async (name: string, date: string, timeZone: string) => (await fixtureDays(name, [[date, timeZone]]))[0];

test('what real exporters write: each file is read as it means, in a zone other than UTC too', async () => {
  const cases: [string, string, string, { complete: boolean; events: [string, string, string, boolean][] }][] = [
    // A zone whose rule repeats every second: the rule is left out, the zone and its event are read.
    ['zone-every-second.ics', '2026-03-04', 'America/New_York', { complete: true, events: [['Review', '2026-03-04T08:00:00.000Z', '2026-03-04T09:00:00.000Z', false]] }],
    // The calendar's last line misspelled: what it holds is read all the same.
    ['misspelled-end.ics', '2026-03-04', 'Europe/Berlin', { complete: true, events: [['Dinner', '2026-03-04T18:00:00.000Z', '2026-03-04T20:00:00.000Z', false]] }],
    // "VALUE=DATE" over a date and a time: the time is kept; a real date stays all-day.
    ['date-with-time.ics', '2026-03-04', 'America/New_York', {
      complete: true,
      events: [['Party day', '2026-03-04', '2026-03-05', true], ['Opening talk', '2026-03-04T11:00:00.000Z', '2026-03-04T12:30:00.000Z', false]],
    }],
    // A line cut from the one above it costs that line, not its event.
    ['malformed-line.ics', '2026-03-04', 'Asia/Tokyo', { complete: true, events: [['Retro', '2026-03-04T14:00:00.000Z', '2026-03-04T15:00:00.000Z', false]] }],
  ];
  const read = [];
  for (const [name, date, zone] of cases) read.push([name, await fixtureDay(name, date, zone).catch((error: Error) => error.message)]);
  assert.deepEqual(read, cases.map(([name, , , expected]) => [name, expected]));
  // The other event of the file with the cut line is there as well.
  assert.deepEqual((await fixtureDay('malformed-line.ics', '2026-03-04', 'UTC')).events.map(([s]) => s), ['Retro', 'Demo']);
});

test('a floating series excludes the occurrences its UTC exclusions name by their wall clock, for a viewer in any zone', async () => {
  const zones = ['UTC', 'America/New_York', 'Asia/Kolkata'];
  const dates = ['2026-03-03', '2026-03-04', '2026-03-05'];
  const days = await fixtureDays('floating-exdate.ics', zones.flatMap((zone) => dates.map((date): [string, string] => [date, zone])));
  const shown = zones.map((zone, z) => [zone, ...dates.map((_, d) => days[z * dates.length + d].events.length)]);
  assert.deepEqual(shown, zones.map((zone) => [zone, 1, 0, 1]));
});

test('a calendar address with a user and password sends them as Basic authorization, to its own server only, and never logs them', async (t) => {
  const lines: string[] = [];
  for (const level of ['info', 'warn', 'error'] as const) t.mock.method(log, level, (line: unknown) => void lines.push(String(line)));
  const ics = fs.readFileSync(path.join(import.meta.dirname, 'fixtures', 'calendars', 'misspelled-end.ics'), 'utf8');
  const seen: [string, string, string | undefined][] = [];
  // Another server, where the calendar's own server sends the second reading.
  const elsewhere = http.createServer((req, res) => {
    seen.push(['elsewhere', req.url ?? '', req.headers.authorization]);
    res.end(ics);
  });
  await new Promise<void>((resolve) => elsewhere.listen(0, '127.0.0.2', resolve));
  let moved = false;
  const own = http.createServer((req, res) => {
    seen.push(['own', req.url ?? '', req.headers.authorization]);
    if (req.url === '/cal.ics') {
      res.writeHead(302, { Location: moved ? `http://127.0.0.2:${(elsewhere.address() as AddressInfo).port}/cal.ics` : '/calendars/cal.ics' });
      res.end();
      return;
    }
    if (req.headers.authorization !== `Basic ${Buffer.from('reader:p@ss wörd').toString('base64')}`) {
      res.writeHead(401, { 'WWW-Authenticate': 'Basic realm="cal"' });
      res.end();
      return;
    }
    res.end(ics);
  });
  await new Promise<void>((resolve) => own.listen(0, '127.0.0.1', resolve));
  const address = `http://reader:p%40ss%20w%C3%B6rd@127.0.0.1:${(own.address() as AddressInfo).port}/cal.ics`;
  const readDay = async () => {
    const { server, base } = await startInProcess({}, {}, undefined, { calendarIcs: address });
    try {
      const client = new Client(base);
      await client.signUp(uniqueEmail('calendar-basic'));
      const reply = await client.request('GET', '/api/calendar/day?calendarId=local&date=2026-03-04&timeZone=UTC');
      return [reply.status, reply.json.events?.map((e: any) => e.summary) ?? reply.json];
    } finally {
      await server.close();
    }
  };
  try {
    assert.deepEqual(await readDay(), [200, ['Dinner']]);
    // Read again through a redirect to another server: the password stays with its own.
    moved = true;
    assert.deepEqual(await readDay(), [200, ['Dinner']]);
  } finally {
    own.close();
    elsewhere.close();
  }
  const basic = `Basic ${Buffer.from('reader:p@ss wörd').toString('base64')}`;
  assert.deepEqual(seen, [
    ['own', '/cal.ics', basic],
    ['own', '/calendars/cal.ics', basic],
    ['own', '/cal.ics', basic],
    ['elsewhere', '/cal.ics', undefined],
  ]);
  assert.deepEqual(lines.filter((line) => /p@ss|p%40ss|w%C3%B6rd|wörd/.test(line) || line.includes(basic.slice(6))), []);
});
