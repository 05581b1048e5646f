// Routes of foreground calls and of a call's calendar connection, as the companion forwards them from a phone.
import type { Session } from '../auth/accountStore.js';
import { CALENDAR_ID, calendarDay, timeZoneName } from '../calendar/calendarRoutes.js';
import { CalendarUnavailable, type CalendarSource } from '../calendar/calendarSource.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { TeammateEngine } from '../engine/teammateEngine.js';
import { anything, declare, fields, headerFields, patterned, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { RouteContext, Router } from '../http/router.js';
import { requireBot } from '../teammates/botRoutes.js';
import { planDay, type Commitment } from './dayPlan.js';
import type { Calls, Enrollment } from './calls.js';

const LOWER_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const ANY_UUID = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
const TOKEN = /^[0-9a-f]{64}$/;
const CLOCK_TIME = /^([01][0-9]|2[0-3]):([0-5][0-9])$/;
const TRIM = /^[\s\u0085\u200b\ufeff]+|[\s\u0085\u200b\ufeff]+$/g;

/** A token the phone sends in a header: 64 lower-case hexadecimal digits, or no token at all. */
const token = anything().transform((value) => (typeof value === 'string' && TOKEN.test(value) ? value : undefined));
const CallToken = declare('callRoutes.CallToken', z.object({ 'x-tarsel-call-token': token }), 'headers');
const CalendarToken = declare('callRoutes.CalendarToken', z.object({ 'x-tarsel-calendar-token': token }), 'headers');

function receipt(enrollment: Enrollment, call: { botId: string; threadId: string; id: string }, issued?: { token: string }) {
  return {
    enrollment: {
      id: enrollment.id,
      code: enrollment.code,
      state: enrollment.state,
      expiresAt: enrollment.expiresAt,
      botId: call.botId,
      threadId: call.threadId,
      callId: call.id,
    },
    // Beside the enrollment, not inside it: a phone reads unknown keys of the enrollment as nothing, and would
    // lose the only copy of the token.
    ...(issued !== undefined && enrollment.grant !== undefined ? { issued: { token: issued.token, grant: enrollment.grant } } : {}),
  };
}

/** A time of day as minutes after midnight. */
const minutesOf = (what: string) =>
  patterned(`Give the ${what} as HH:MM.`, CLOCK_TIME).transform((time) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3)));

const BAD_TITLE = 'Give every commitment a title of up to 200 characters.';
const BAD_LENGTH = 'Give every commitment a length in whole minutes.';
const commitment = z
  .object(
    {
      title: text(BAD_TITLE)
        .refine((title) => title.trim() !== '' && title.length <= 200, refusal(BAD_TITLE))
        .transform((title) => title.trim()),
      minutes: z.int({ error: BAD_LENGTH }).min(1, { error: BAD_LENGTH }).max(24 * 60, { error: BAD_LENGTH }),
    },
    { error: BAD_TITLE },
  )
  .transform((c): Commitment => c);
const commitments = z
  .array(anything(), { error: 'List at most 50 commitments.' })
  .refine((list) => list.length <= 50, { ...refusal('List at most 50 commitments.'), abort: true })
  .pipe(z.array(commitment));

const PlaceCall = declare('callRoutes.PlaceCall', z.object({
  requestId: patterned('This call has no valid id.', LOWER_UUID),
  threadId: text('Name the conversation to call in.'),
}));
const CallMessage = declare('callRoutes.CallMessage', z.object({
  requestId: patterned('This message has no valid id.', LOWER_UUID),
  text: anything()
    .transform((value) => (typeof value === 'string' ? value.replace(TRIM, '') : ''))
    .refine((value) => value.length >= 1 && value.length <= 8000, refusal('Say something of up to 8,000 characters.')),
}));
const Enrollment = declare('callRoutes.Enrollment', z.object({ requestId: patterned('This calendar connection has no valid id.', ANY_UUID) }));
const DayToPlan = declare(
  'callRoutes.DayToPlan',
  z
    .object({
      date: calendarDay(),
      timeZone: timeZoneName(),
      workStart: minutesOf('start of the work day'),
      workEnd: minutesOf('end of the work day'),
    })
    .refine((day) => day.workEnd > day.workStart, refusal('The work day must end after it starts.')),
);
const Commitments = declare('callRoutes.Commitments', z.object({ commitments }));
/** The connection a phone asks about; the call knows which of its own it is, or refuses it as gone. */
const EnrollmentNamed = declare('callRoutes.EnrollmentNamed', z.object({ enrollmentId: anything() }));

export function registerCallRoutes(
  router: Router<Session>,
  deps: { calls: Calls; store: ConversationStore; engine: TeammateEngine; calendar: CalendarSource | undefined },
): void {
  const { calls, store, engine, calendar } = deps;

  const callOf = (ctx: RouteContext<Session>) => {
    requireBot(store, ctx.session, ctx.params.id);
    return calls.find(ctx.session.userId, ctx.params.id, ctx.params.callId, headerFields(CallToken, ctx.req)['x-tarsel-call-token']);
  };

  router.authed('POST', '/api/bots/:id/calls', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const token = headerFields(CallToken, ctx.req)['x-tarsel-call-token'];
    if (token === undefined) throw ApiError.sentence(403, 'This call carries no valid call token.');
    const { requestId, threadId } = fields(PlaceCall, body);
    return { body: { call: calls.place(ctx.session.userId, bot, requestId, threadId, token) } };
  });

  router.authed('GET', '/api/bots/:id/calls/:callId', (ctx) => ({ body: { call: callOf(ctx).record } }));

  router.authed('POST', '/api/bots/:id/calls/:callId/accept', async (ctx) => {
    await ctx.body();
    return { body: { call: calls.accept(callOf(ctx)) } };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/end', async (ctx) => {
    await ctx.body();
    return { body: { call: calls.hangUp(callOf(ctx)) } };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/messages', async (ctx) => {
    const body = await ctx.body();
    const call = callOf(ctx);
    const { requestId, text } = fields(CallMessage, body);
    return { body: { call: calls.say(call, requestId, text) } };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/calendar-enrollment', async (ctx) => {
    const body = await ctx.body();
    const call = callOf(ctx);
    const { requestId } = fields(Enrollment, body);
    if (calendar === undefined) throw ApiError.sentence(409, 'This computer has no calendar to connect.');
    const label = await calendar.calendar().then(
      (c) => c.name || 'This computer’s calendar',
      () => 'This computer’s calendar',
    );
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const enrollment = calls.enroll(call, requestId, label, (code) =>
      engine.askUser(ctx.session.userId, bot, call.record.threadId, {
        title: 'Let this call use your calendar?',
        subtitle: `The phone on a call with ${bot.name} asks to plan with your calendar. Allow it only if the phone shows the code ${code}.`,
        options: ['Allow', 'Deny'],
      }),
    );
    return { body: receipt(enrollment, call.record) };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/calendar-enrollment-status', async (ctx) => {
    const body = await ctx.body();
    const call = callOf(ctx);
    const enrollment = calls.enrollment(call, fields(EnrollmentNamed, body).enrollmentId);
    // The token goes out once, on the read that finds the connection ready; only its hash stays.
    if (enrollment.state === 'ready' && enrollment.pendingToken !== undefined) {
      const token = enrollment.pendingToken;
      delete enrollment.pendingToken;
      enrollment.state = 'consumed';
      return { body: receipt(enrollment, call.record, { token }) };
    }
    return { body: receipt(enrollment, call.record) };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/calendar-enrollment-cancel', async (ctx) => {
    const body = await ctx.body();
    const call = callOf(ctx);
    calls.cancelEnrollment(calls.enrollment(call, fields(EnrollmentNamed, body).enrollmentId));
    return { body: { ok: true } };
  });

  router.authed('POST', '/api/bots/:id/calls/:callId/prepare-calendar', async (ctx) => {
    const body = await ctx.body();
    const call = callOf(ctx);
    const grant = calls.grantFor(call, headerFields(CalendarToken, ctx.req)['x-tarsel-calendar-token']);
    const { date, timeZone, workStart, workEnd } = fields(DayToPlan, body);
    const { commitments: wanted } = fields(Commitments, body);
    if (calendar === undefined || grant.calendarId !== CALENDAR_ID) throw ApiError.sentence(409, 'This computer has no calendar to connect.');
    const day = await calendar.day(date, timeZone).catch((error: unknown) => {
      if (error instanceof CalendarUnavailable) throw ApiError.sentence(502, error.message);
      throw error;
    });
    const draft = planDay({ date, timeZone, workStart, workEnd, events: day.events, commitments: wanted, complete: day.complete });
    return { body: { draft, date, timeZone, calendarId: grant.calendarId } };
  });
}
