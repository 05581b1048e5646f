// Runs routines on their schedule inside the server process. A run is a user message with the routine's
// prompt in the teammate's own conversation, answered like any other, so its messages reach the event stream.
// Two runs of one routine never overlap: while one is active, a second is refused (a due time is recorded
// as missed, a manual start is refused). Times that passed while the server was stopped are recorded as
// missed once, not made up for.
import type { Clock, Timer } from '../clock.js';
import { newId, type BotRecord } from '../conversations/records.js';
import type { Workspace } from '../conversations/workspace.js';
import type { TeammateEngine, TurnHandle, TurnOutcome } from '../engine/teammateEngine.js';
import { ACTIVE_STATUSES, type Routine, type RoutineRun, type RoutineStore, type RunStatus } from './routineStore.js';
import { nextRun } from './schedule.js';
import { escapeAttachmentTags } from '../engine/attachments.js';

/**
 * The scheduler wakes at least this often. Timers count elapsed time, not the wall clock, so after the clock is
 * set right a wait computed from the wrong time would run out too late: a short one bounds how late a due
 * routine can be. Nothing runs early for it: every wake compares the due times with the clock again.
 */
const LONGEST_SLEEP_MS = 30 * 1000;
const OUTPUT_CHARS = 2000;

export const OVERLAP_SENTENCE = 'The previous run of this routine was still going.';
export const STOPPED_SENTENCE = 'The server stopped before this run could finish.';

export class RoutineScheduler {
  private timer?: Timer;
  /** Turns of active runs, by run id, so they can be cancelled. */
  private readonly handles = new Map<string, TurnHandle>();
  private stopped = false;

  constructor(
    private readonly store: RoutineStore,
    private readonly workspace: Workspace,
    private readonly engine: TeammateEngine,
    private readonly clock: Clock,
  ) {}

  /** Settles what the previous run of the server left behind, then waits for the next due routine. */
  start(): void {
    const now = this.clock.now();
    for (const run of this.store.activeRuns()) this.store.finish(run.id, 'failed', now, { error: STOPPED_SENTENCE });
    for (const routine of this.store.due(now)) {
      this.record(routine, routine.nextRunAt!, 'missed', { error: 'The server was not running at this time.' });
      this.store.setNextRun(routine.id, nextRun(routine.schedule, now));
    }
    this.arm();
  }

  /** The server is stopping: its runs end here as failed rather than as cancelled by the user. */
  stop(): void {
    this.stopped = true;
    this.timer?.cancel();
    for (const run of this.store.activeRuns()) this.store.finish(run.id, 'failed', this.clock.now(), { error: STOPPED_SENTENCE });
  }

  /** Call after any change to a routine: the next wake-up may have moved. */
  reschedule(): void {
    this.arm();
  }

  private arm(): void {
    this.timer?.cancel();
    if (this.stopped) return;
    const earliest = this.store.earliestNextRun();
    const wait = earliest === undefined ? LONGEST_SLEEP_MS : Math.min(Math.max(0, earliest - this.clock.now()), LONGEST_SLEEP_MS);
    this.timer = this.clock.setTimer(() => this.wake(), wait);
  }

  private wake(): void {
    const now = this.clock.now();
    for (const routine of this.store.due(now)) {
      const scheduledFor = routine.nextRunAt!;
      this.store.setNextRun(routine.id, nextRun(routine.schedule, now));
      if (this.store.activeRunOf(routine.id) !== undefined) {
        this.record(routine, scheduledFor, 'missed', { error: OVERLAP_SENTENCE });
        continue;
      }
      this.begin(routine, scheduledFor, false);
    }
    this.arm();
  }

  /** Starts a run now; undefined when a run of this routine is still active. */
  runNow(routine: Routine): RoutineRun | undefined {
    if (this.store.activeRunOf(routine.id) !== undefined) return undefined;
    return this.begin(routine, this.clock.now(), true);
  }

  /** Cancels an active run; false when it had already ended. */
  cancel(run: RoutineRun): boolean {
    if (!this.store.finish(run.id, 'cancelled', this.clock.now(), {})) return false;
    this.handles.get(run.id)?.cancel();
    this.handles.delete(run.id);
    return true;
  }

  /** Cancels the active run of a routine that is going away. */
  forget(routineId: string): void {
    const run = this.store.activeRunOf(routineId);
    if (run !== undefined) this.cancel(run);
    this.arm();
  }

  private newRun(routine: Routine, scheduledFor: number, status: RunStatus, manual: boolean): RoutineRun {
    return { id: newId('run'), routineId: routine.id, routineName: routine.name, botId: routine.botId, scheduledFor, status, manual };
  }

  /** A run that never started: recorded as ended. */
  private record(routine: Routine, scheduledFor: number, status: RunStatus, detail: { error?: string }): RoutineRun {
    const run: RoutineRun = { ...this.newRun(routine, scheduledFor, status, false), finishedAt: this.clock.now(), ...detail };
    this.store.insertRun(routine.userId, run);
    return run;
  }

  private begin(routine: Routine, scheduledFor: number, manual: boolean): RoutineRun {
    const { userId } = routine;
    const bot: BotRecord | undefined = this.workspace.store.bot(userId, routine.botId);
    const run: RoutineRun = { ...this.newRun(routine, scheduledFor, 'queued', manual), ...(bot !== undefined ? { threadId: bot.threadId } : {}) };
    this.store.insertRun(userId, run);
    if (bot === undefined) {
      this.store.finish(run.id, 'failed', this.clock.now(), { error: 'The routine’s teammate is no longer on your account.' });
      return { ...run, status: 'failed' };
    }
    // The prompt goes to the teammate as its user's message, never to a shell or a query.
    this.workspace.post(userId, bot.threadId, { role: 'user', kind: 'text', text: escapeAttachmentTags(routine.prompt) });
    const handle = this.engine.start(userId, bot, bot.threadId, undefined, {
      intent: `Routine “${routine.name}”: ${routine.prompt}`,
      started: () => this.store.setStatus(run.id, 'running'),
      waiting: (waiting) => this.store.setStatus(run.id, waiting ? 'waiting' : 'running'),
      ended: (outcome, detail) => {
        this.handles.delete(run.id);
        this.store.finish(run.id, statusOf(outcome), this.clock.now(), {
          ...(detail.text ? { output: detail.text.slice(0, OUTPUT_CHARS) } : {}),
          ...(detail.error ? { error: detail.error } : outcome === 'dropped' ? { error: 'The run could not start.' } : {}),
        });
      },
    });
    const current = this.store.run(userId, run.id) ?? run;
    if (ACTIVE_STATUSES.includes(current.status)) this.handles.set(run.id, handle);
    return current;
  }
}

function statusOf(outcome: TurnOutcome | 'dropped'): RunStatus {
  if (outcome === 'completed') return 'completed';
  if (outcome === 'aborted') return 'cancelled';
  return 'failed';
}
