// The routines page: list, create, change, delete, run now, and cancel a run.
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId } from '../conversations/records.js';
import { declareBuilt, fields, filledText, flag, readBy, refusal, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { Clock } from '../clock.js';
import type { RoutineScheduler } from './routineScheduler.js';
import type { Routine, RoutineStore } from './routineStore.js';
import { nextRun, readSchedule, ScheduleError, type Schedule } from './schedule.js';

const ROUTINE_GONE = 'That routine is no longer on your account.';
const MAX_PROMPT = 8000;

const CHOOSE_TEAMMATE = 'Choose a teammate of your account to run the routine.';
const ON_OR_OFF = 'Turn the routine on or off.';

/** The fields of a routine; the teammate must be one of the account's, which only the route can tell. */
function routineFields(isTeammate: (botId: string) => boolean, now: number) {
  return {
    botId: z.string({ error: CHOOSE_TEAMMATE }).refine(isTeammate, refusal(CHOOSE_TEAMMATE)),
    name: filledText('Give the routine a name.', 100, 'Keep the routine’s name to 100 characters.', 400),
    prompt: filledText('Say what the teammate should do.', MAX_PROMPT, 'Keep the routine’s instructions to 8,000 characters.', 4 * MAX_PROMPT),
    enabled: flag(ON_OR_OFF),
    schedule: readBy((value): Schedule => readSchedule(value, now), ScheduleError),
  };
}

const NewRoutine = declareBuilt('routineRoutes.NewRoutine', (isTeammate: (botId: string) => boolean, now: number) => {
  const routine = routineFields(isTeammate, now);
  return z.object({
    runOn: z.literal('agent', { error: 'Routines on this server run on the teammate.' }).optional(),
    enabled: routine.enabled.optional(),
    botId: routine.botId,
    name: routine.name,
    prompt: routine.prompt,
    schedule: routine.schedule,
  });
});

/** A change names only the fields it changes. */
const RoutineChange = declareBuilt('routineRoutes.RoutineChange', (isTeammate: (botId: string) => boolean, now: number) => {
  const routine = routineFields(isTeammate, now);
  return z.object({
    name: routine.name.optional(),
    prompt: routine.prompt.optional(),
    botId: routine.botId.optional(),
    enabled: routine.enabled.optional(),
    schedule: routine.schedule.optional(),
  });
});

/** The routine as the client reads it (`RoutineItem`). */
function view(routine: Routine) {
  const { userId: _, ...item } = routine;
  return item;
}

export function registerRoutineRoutes(
  router: Router<Session>,
  deps: { routines: RoutineStore; scheduler: RoutineScheduler; conversations: ConversationStore; clock: Clock },
): void {
  const { routines, scheduler, conversations, clock } = deps;

  const teammateOf = (session: Session) => (botId: string) => conversations.bot(session.userId, botId) !== undefined;
  const requireRoutine = (session: Session, id: string): Routine => {
    const routine = routines.routine(session.userId, id);
    if (routine === undefined) throw ApiError.sentence(404, ROUTINE_GONE);
    return routine;
  };

  router.authed('GET', '/api/routines', (ctx) => ({
    body: { routines: routines.routines(ctx.session.userId).map(view), runs: routines.runs(ctx.session.userId) },
  }));

  router.authed('POST', '/api/routines', async (ctx) => {
    const now = clock.now();
    const body = fields(NewRoutine(teammateOf(ctx.session), now), await ctx.body());
    const routine: Routine = {
      id: newId('r'),
      userId: ctx.session.userId,
      botId: body.botId,
      name: body.name,
      prompt: body.prompt,
      enabled: body.enabled !== false,
      schedule: body.schedule,
    };
    const next = nextRun(routine.schedule, now);
    if (next !== undefined) routine.nextRunAt = next;
    routines.insert(routine, now);
    scheduler.reschedule();
    return { body: { routine: view(routine) } };
  });

  router.authed('PATCH', '/api/routines/:id', async (ctx) => {
    const body = await ctx.body();
    const routine = requireRoutine(ctx.session, ctx.params.id);
    const now = clock.now();
    const change = fields(RoutineChange(teammateOf(ctx.session), now), body);
    if (change.name !== undefined) routine.name = change.name;
    if (change.prompt !== undefined) routine.prompt = change.prompt;
    if (change.botId !== undefined) routine.botId = change.botId;
    if (change.enabled !== undefined) routine.enabled = change.enabled;
    if (change.schedule !== undefined) routine.schedule = change.schedule;
    const next = nextRun(routine.schedule, now);
    if (next === undefined) delete routine.nextRunAt;
    else routine.nextRunAt = next;
    routines.save(routine);
    scheduler.reschedule();
    return { body: { routine: view(routine) } };
  });

  router.authed('DELETE', '/api/routines/:id', (ctx) => {
    const routine = requireRoutine(ctx.session, ctx.params.id);
    scheduler.forget(routine.id);
    routines.delete(ctx.session.userId, routine.id);
    return { body: { ok: true } };
  });

  router.authed('POST', '/api/routines/:id/run', async (ctx) => {
    await ctx.body();
    const routine = requireRoutine(ctx.session, ctx.params.id);
    const run = scheduler.runNow(routine);
    if (run === undefined) throw ApiError.sentence(409, 'This routine is already running. Wait for it to finish or cancel it.');
    return { body: { run } };
  });

  router.authed('POST', '/api/routine-runs/:runId/cancel', async (ctx) => {
    await ctx.body();
    const run = routines.run(ctx.session.userId, ctx.params.runId);
    if (run === undefined) throw ApiError.sentence(404, 'That run is no longer listed.');
    if (!scheduler.cancel(run)) throw ApiError.sentence(409, 'That run has already ended.');
    return { body: { run: routines.run(ctx.session.userId, run.id) } };
  });
}
