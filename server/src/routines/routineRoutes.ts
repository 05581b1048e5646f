// The routines page: list, create, change, delete, run now, and cancel a run.
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { newId } from '../conversations/records.js';
import { graphemeCount } from '../conversations/text.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import type { Clock } from '../clock.js';
import type { RoutineScheduler } from './routineScheduler.js';
import type { Routine, RoutineStore } from './routineStore.js';
import { nextRun, readSchedule, ScheduleError, type Schedule } from './schedule.js';

const ROUTINE_GONE = 'That routine is no longer on your account.';
const MAX_PROMPT = 8000;

function routineName(value: unknown): string {
  const name = typeof value === 'string' ? value.trim() : '';
  if (name === '') throw ApiError.sentence(400, 'Give the routine a name.');
  if (graphemeCount(name) > 100 || Buffer.byteLength(name) > 400) throw ApiError.sentence(400, 'Keep the routine’s name to 100 characters.');
  return name;
}

function routinePrompt(value: unknown): string {
  const prompt = typeof value === 'string' ? value.trim() : '';
  if (prompt === '') throw ApiError.sentence(400, 'Say what the teammate should do.');
  if (graphemeCount(prompt) > MAX_PROMPT || Buffer.byteLength(prompt) > 4 * MAX_PROMPT) {
    throw ApiError.sentence(400, 'Keep the routine’s instructions to 8,000 characters.');
  }
  return prompt;
}

function schedule(value: unknown, now: number): Schedule {
  try {
    return readSchedule(value, now);
  } catch (error) {
    if (error instanceof ScheduleError) throw ApiError.sentence(400, error.message);
    throw error;
  }
}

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

  const teammateOf = (session: Session, botId: unknown): string => {
    if (typeof botId !== 'string' || conversations.bot(session.userId, botId) === undefined) {
      throw ApiError.sentence(400, 'Choose a teammate of your account to run the routine.');
    }
    return botId;
  };
  const requireRoutine = (session: Session, id: string): Routine => {
    const routine = routines.routine(session.userId, id);
    if (routine === undefined) throw ApiError.sentence(404, ROUTINE_GONE);
    return routine;
  };

  router.authed('GET', '/api/routines', (ctx) => ({
    body: { routines: routines.routines(ctx.session.userId).map(view), runs: routines.runs(ctx.session.userId) },
  }));

  router.authed('POST', '/api/routines', async (ctx) => {
    const body = await ctx.body();
    if (body.runOn !== undefined && body.runOn !== 'agent') throw ApiError.sentence(400, 'Routines on this server run on the teammate.');
    if (body.enabled !== undefined && typeof body.enabled !== 'boolean') throw ApiError.sentence(400, 'Turn the routine on or off.');
    const now = clock.now();
    const routine: Routine = {
      id: newId('r'),
      userId: ctx.session.userId,
      botId: teammateOf(ctx.session, body.botId),
      name: routineName(body.name),
      prompt: routinePrompt(body.prompt),
      enabled: body.enabled !== false,
      schedule: schedule(body.schedule, now),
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
    if (body.name !== undefined) routine.name = routineName(body.name);
    if (body.prompt !== undefined) routine.prompt = routinePrompt(body.prompt);
    if (body.botId !== undefined) routine.botId = teammateOf(ctx.session, body.botId);
    if (body.enabled !== undefined) {
      if (typeof body.enabled !== 'boolean') throw ApiError.sentence(400, 'Turn the routine on or off.');
      routine.enabled = body.enabled;
    }
    if (body.schedule !== undefined) routine.schedule = schedule(body.schedule, now);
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
