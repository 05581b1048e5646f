// Routines run by the server's own scheduler under a clock the test advances: once and daily schedules,
// manual runs, cancelling, refused overlaps, and times missed while the server was stopped.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { ManualClock } from './manualClock.js';
import { nextRun, readSchedule, ScheduleError } from '../src/routines/schedule.js';
import { account, teammate } from './teammateHelpers.js';

const MINUTE = 60_000;
let fake: FakeProvider;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
});
after(() => fake.stop());

const providers = () => ({ OPENAI_API_KEY: 'sk-test-routines', OPENAI_BASE_URL: `${fake.base}/v1` });

async function withServer(clock: ManualClock, work: (s: InProcessServer) => Promise<void>, dataDir?: string): Promise<InProcessServer> {
  const started = await startInProcess({ clock }, providers(), dataDir);
  try {
    await work(started);
  } finally {
    await started.server.close();
  }
  return started;
}

const listing = async (client: Client) => (await client.request('GET', '/api/routines')).json;

test('a routine due in a minute runs when the clock gets there, in the teammate’s thread, and its reply reaches the stream', async () => {
  const clock = new ManualClock(Date.UTC(2026, 2, 4, 9, 0));
  await withServer(clock, async ({ base }) => {
    const { client, events } = await account(base, 'routine');
    const bot = await teammate(client, 'openai');
    const at = clock.now() + MINUTE;
    const created = await client.request('POST', '/api/routines', {
      body: { name: ' Morning report ', prompt: ' Summarise the inbox. ', botId: bot.id, runOn: 'agent', enabled: true, schedule: { type: 'once', at } },
    });
    assert.equal(created.status, 200, created.text);
    const routine = created.json.routine;
    assert.deepEqual({ ...routine, id: undefined }, {
      id: undefined, name: 'Morning report', prompt: 'Summarise the inbox.', botId: bot.id, enabled: true, schedule: { type: 'once', at }, nextRunAt: at,
    });

    const callsBefore = fake.calls.length;
    fake.push(chatReply(['Three new mails.']));
    clock.advance(MINUTE - 1);
    assert.equal(fake.calls.length, callsBefore, 'nothing runs before its time');
    assert.deepEqual((await listing(client)).runs, []);
    clock.advance(1);
    const prompt = await events.waitFor((f) => f.kind === 'message' && f.message.role === 'user' && f.threadId === bot.threadId, 'the prompt');
    assert.equal(prompt.message.text, 'Summarise the inbox.');
    await events.waitFor((f) => f.kind === 'message.patch' && f.threadId === bot.threadId && f.message.text === 'Three new mails.', 'the reply');
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the end of the run');

    const { routines, runs } = await listing(client);
    assert.equal(routines[0].nextRunAt, undefined, 'a once routine has no next run after it ran');
    assert.equal(runs.length, 1);
    const { id, finishedAt, ...run } = runs[0];
    assert.match(id, /^[A-Za-z0-9_-]{1,128}$/);
    assert.equal(finishedAt, clock.now());
    assert.deepEqual(run, {
      routineId: routine.id, routineName: 'Morning report', botId: bot.id, scheduledFor: at, status: 'completed', manual: false,
      threadId: bot.threadId, output: 'Three new mails.',
    });
    const why = (await client.request('GET', `/api/bots/${bot.id}/why`)).json.entries;
    assert.equal(why[0].intent, 'Routine “Morning report”: Summarise the inbox.');
    events.drop();
  });
});

test('the clock set back an hour and then right: nothing runs early or twice, and the due routine runs within a minute of the clock being right', async () => {
  const HOUR = 60 * MINUTE;
  const clock = new ManualClock(Date.UTC(2026, 2, 4, 9, 0));
  await withServer(clock, async ({ base }) => {
    const { client, events } = await account(base, 'clock-change');
    const bot = await teammate(client, 'openai');
    const at = clock.now() + 30 * MINUTE;
    const created = await client.request('POST', '/api/routines', {
      body: { name: 'Half past', prompt: 'Check the builds.', botId: bot.id, runOn: 'agent', enabled: true, schedule: { type: 'once', at } },
    });
    assert.equal(created.status, 200, created.text);
    const callsBefore = fake.calls.length;
    fake.push(chatReply(['All green.']));
    // The clock goes back an hour; the half hour passes, and more: it is still before the routine's time.
    clock.jump(-HOUR);
    for (let i = 0; i < 50; i++) clock.advance(MINUTE);
    assert.equal(fake.calls.length, callsBefore, 'nothing ran early');
    assert.deepEqual((await listing(client)).runs, []);
    // The clock is set right: the routine is due now (twenty minutes late).
    clock.jump(HOUR);
    clock.advance(MINUTE);
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed' && f.event.threadId === bot.threadId, 'the run');
    for (let i = 0; i < 120; i++) clock.advance(MINUTE);
    const { runs } = await listing(client);
    assert.deepEqual(runs.map((r: { scheduledFor: number; status: string }) => [r.scheduledFor, r.status]), [[at, 'completed']], 'one run, not two');
    events.drop();
  });
});

test('daily routines: the next run in local time on the chosen weekdays, kept current as runs pass; bad schedules refused', async () => {
  // A Wednesday, 10:00 local time.
  const clock = new ManualClock(new Date(2026, 2, 4, 10, 0).getTime());
  await withServer(clock, async ({ base }) => {
    const { client, events } = await account(base, 'daily');
    const bot = await teammate(client, 'openai');
    const create = (schedule: unknown, extra: Record<string, unknown> = {}) =>
      client.request('POST', '/api/routines', { body: { name: 'Stand-up', prompt: 'Post the plan.', botId: bot.id, runOn: 'agent', enabled: true, schedule, ...extra } });
    const cases: [unknown, number][] = [
      [{ type: 'daily', time: '09:30', weekdays: [1, 2, 3, 4, 5] }, new Date(2026, 2, 5, 9, 30).getTime()],
      [{ type: 'daily', time: '10:30', weekdays: [3] }, new Date(2026, 2, 4, 10, 30).getTime()],
      [{ type: 'daily', time: '08:00', weekdays: [0, 6] }, new Date(2026, 2, 7, 8, 0).getTime()],
      [{ type: 'daily', time: '10:00' }, new Date(2026, 2, 5, 10, 0).getTime()],
    ];
    for (const [schedule, next] of cases) {
      const reply = await create(schedule);
      assert.equal(reply.status, 200, reply.text);
      assert.equal(reply.json.routine.nextRunAt, next, JSON.stringify(schedule));
    }
    assert.deepEqual((await create({ type: 'daily', time: '07:00' })).json.routine.schedule.weekdays, [0, 1, 2, 3, 4, 5, 6]);

    const refused: [unknown, Record<string, unknown>?][] = [
      [{ type: 'once', at: clock.now() - 1 }],
      [{ type: 'daily', time: '24:00' }],
      [{ type: 'daily', time: '9:30' }],
      [{ type: 'daily', time: '09:30', weekdays: [7] }],
      [{ type: 'daily', time: '09:30', weekdays: [] }],
      [{ type: 'weekly', time: '09:30' }],
      [{ type: 'daily', time: '09:30' }, { name: '  ' }],
      [{ type: 'daily', time: '09:30' }, { prompt: '' }],
      [{ type: 'daily', time: '09:30' }, { botId: 'b_not_mine' }],
      [{ type: 'daily', time: '09:30' }, { runOn: 'cloud' }],
    ];
    for (const [schedule, extra] of refused) {
      const reply = await create(schedule, extra);
      assert.equal(reply.status, 400, JSON.stringify([schedule, extra]));
      assert.equal(typeof reply.json.error, 'string');
    }

    // The Wednesday-only routine runs at 10:30 and moves on to next Wednesday.
    const wednesday = (await listing(client)).routines[1];
    fake.push(chatReply(['Plan posted.']));
    clock.advance(30 * MINUTE);
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the run');
    const after = (await listing(client)).routines.find((r: any) => r.id === wednesday.id);
    assert.equal(after.nextRunAt, new Date(2026, 2, 11, 10, 30).getTime());

    // Switched off, it does not run; changed schedules move the next run.
    const off = await client.request('PATCH', `/api/routines/${wednesday.id}`, { body: { enabled: false } });
    assert.equal(off.json.routine.enabled, false);
    const moved = await client.request('PATCH', `/api/routines/${wednesday.id}`, { body: { schedule: { type: 'daily', time: '11:00', weekdays: [3] } } });
    assert.equal(moved.json.routine.nextRunAt, new Date(2026, 2, 4, 11, 0).getTime());
    const calls = fake.calls.length;
    clock.advance(31 * MINUTE);
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(fake.calls.length, calls, 'a switched-off routine does not run');
    events.drop();
  });
});

test('a once moment is rounded to the millisecond before it is compared: one that rounds onto now is refused, every accepted one comes', () => {
  const now = Date.UTC(2026, 2, 4, 9, 0);
  const cases: [number, number | 'refused'][] = [
    [now + 0.4, 'refused'],
    [now + 0.49, 'refused'],
    [now, 'refused'],
    [now + 0.5, now + 1],
    [now + 0.6, now + 1],
    [now + 1, now + 1],
    [0.4, 'refused'],
  ];
  for (const [at, expected] of cases) {
    if (expected === 'refused') {
      assert.throws(() => readSchedule({ type: 'once', at }, now), ScheduleError, String(at - now));
      continue;
    }
    const schedule = readSchedule({ type: 'once', at }, now);
    assert.deepEqual(schedule, { type: 'once', at: expected }, String(at - now));
    assert.equal(nextRun(schedule, now), expected, 'an accepted moment has a next run');
  }
});

test('manual runs: started at once, a second one refused while the first runs, cancelled on request; deleting a routine', async () => {
  const clock = new ManualClock(Date.now());
  await withServer(clock, async ({ base }) => {
    const { client, events } = await account(base, 'manual');
    const bot = await teammate(client, 'openai');
    const routine = (
      await client.request('POST', '/api/routines', {
        body: { name: 'Digest', prompt: 'Write the digest.', botId: bot.id, runOn: 'agent', enabled: true, schedule: { type: 'daily', time: '06:00' } },
      })
    ).json.routine;
    fake.push(chatReply(['Working on'], undefined, { hold: true }));
    const started = await client.request('POST', `/api/routines/${routine.id}/run`, { body: {} });
    assert.equal(started.status, 200, started.text);
    assert.equal(started.json.run.manual, true);
    assert.ok(['queued', 'running'].includes(started.json.run.status));
    await events.waitFor((f) => f.kind === 'message' && f.message.text === 'Working on', 'the reply starting');

    const second = await client.request('POST', `/api/routines/${routine.id}/run`, { body: {} });
    assert.equal(second.status, 409);

    const cancelled = await client.request('POST', `/api/routine-runs/${started.json.run.id}/cancel`, { body: {} });
    assert.equal(cancelled.status, 200, cancelled.text);
    assert.equal(cancelled.json.run.status, 'cancelled');
    await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.aborted', 'the stopped turn');
    assert.equal((await client.request('POST', `/api/routine-runs/${started.json.run.id}/cancel`, { body: {} })).status, 409);
    assert.equal((await listing(client)).runs[0].status, 'cancelled', 'the turn’s end does not overwrite the cancel');

    const stranger = new Client(base);
    await stranger.signUp(uniqueEmail('stranger'));
    for (const [method, path] of [['PATCH', `/api/routines/${routine.id}`], ['DELETE', `/api/routines/${routine.id}`], ['POST', `/api/routines/${routine.id}/run`], ['POST', `/api/routine-runs/${started.json.run.id}/cancel`]]) {
      assert.equal((await stranger.request(method, path, { body: {} })).status, 404, `${method} ${path}`);
      assert.equal((await client.request(method, path, { body: {}, origin: 'https://evil.example' })).status, 403);
    }
    assert.deepEqual((await client.request('DELETE', `/api/routines/${routine.id}`)).json, { ok: true });
    assert.deepEqual(await listing(client), { routines: [], runs: [] });
    events.drop();
  });
});

test('after a restart, a time that passed while the server was stopped is recorded once as missed, and nothing runs for it', async () => {
  const clock = new ManualClock(new Date(2026, 2, 4, 10, 0).getTime());
  let email = '';
  let ids: string[] = [];
  const first = await withServer(clock, async ({ base }) => {
    const client = new Client(base);
    email = uniqueEmail('missed');
    await client.signUp(email);
    const bot = await teammate(client, 'openai');
    const make = async (schedule: unknown) =>
      (await client.request('POST', '/api/routines', { body: { name: 'R', prompt: 'Go.', botId: bot.id, runOn: 'agent', enabled: true, schedule } })).json.routine.id;
    ids = [await make({ type: 'once', at: clock.now() + MINUTE }), await make({ type: 'daily', time: '10:05' })];
  });
  // Three days pass with the server stopped.
  clock.advance(3 * 24 * 60 * MINUTE);
  const calls = fake.calls.length;
  await withServer(
    clock,
    async ({ base }) => {
      const client = new Client(base);
      assert.equal((await client.signIn(email)).status, 200);
      const { routines, runs } = await listing(client);
      assert.deepEqual(
        runs.map((r: any) => [r.routineId, r.status, r.scheduledFor]).sort(),
        [
          [ids[0], 'missed', new Date(2026, 2, 4, 10, 1).getTime()],
          [ids[1], 'missed', new Date(2026, 2, 4, 10, 5).getTime()],
        ].sort(),
      );
      assert.equal(routines.find((r: any) => r.id === ids[0]).nextRunAt, undefined);
      assert.equal(routines.find((r: any) => r.id === ids[1]).nextRunAt, new Date(2026, 2, 7, 10, 5).getTime());
      assert.equal(fake.calls.length, calls, 'no catch-up run');
    },
    first.dataDir,
  );
});
