// Routines and their runs, kept per account. Each change is one statement or one transaction.
import { type Db, inTransaction } from '../database.js';
import type { Schedule } from './schedule.js';

export interface Routine {
  id: string;
  userId: string;
  botId: string;
  name: string;
  prompt: string;
  enabled: boolean;
  schedule: Schedule;
  nextRunAt?: number;
}

export type RunStatus = 'queued' | 'running' | 'waiting' | 'completed' | 'failed' | 'cancelled' | 'missed';
export const ACTIVE_STATUSES: readonly RunStatus[] = ['queued', 'running', 'waiting'];

export interface RoutineRun {
  id: string;
  routineId: string;
  routineName: string;
  botId: string;
  scheduledFor: number;
  status: RunStatus;
  manual: boolean;
  threadId?: string;
  finishedAt?: number;
  output?: string;
  error?: string;
}

interface RoutineRow {
  id: string;
  user_id: string;
  bot_id: string;
  name: string;
  prompt: string;
  enabled: number;
  schedule_type: string;
  schedule_at: number | null;
  schedule_time: string | null;
  schedule_weekdays: string | null;
  next_run_at: number | null;
}

interface RunRow {
  id: string;
  user_id: string;
  routine_id: string;
  routine_name: string;
  bot_id: string;
  scheduled_for: number;
  status: RunStatus;
  manual: number;
  thread_id: string | null;
  finished_at: number | null;
  output: string | null;
  error: string | null;
}

function toRoutine(r: RoutineRow): Routine {
  const schedule: Schedule =
    r.schedule_type === 'once'
      ? { type: 'once', at: r.schedule_at ?? 0 }
      : { type: 'daily', time: r.schedule_time ?? '00:00', weekdays: (r.schedule_weekdays ?? '').split(',').filter((d) => d !== '').map(Number) };
  return {
    id: r.id,
    userId: r.user_id,
    botId: r.bot_id,
    name: r.name,
    prompt: r.prompt,
    enabled: r.enabled === 1,
    schedule,
    ...(r.next_run_at !== null ? { nextRunAt: r.next_run_at } : {}),
  };
}

export function toRun(r: RunRow): RoutineRun & { userId: string } {
  return {
    id: r.id,
    userId: r.user_id,
    routineId: r.routine_id,
    routineName: r.routine_name,
    botId: r.bot_id,
    scheduledFor: r.scheduled_for,
    status: r.status,
    manual: r.manual === 1,
    ...(r.thread_id !== null ? { threadId: r.thread_id } : {}),
    ...(r.finished_at !== null ? { finishedAt: r.finished_at } : {}),
    ...(r.output !== null ? { output: r.output } : {}),
    ...(r.error !== null ? { error: r.error } : {}),
  };
}

/** Runs listed with the routines. */
const RECENT_RUNS = 100;
/** Runs kept per account; older ones are forgotten. */
const KEEP_RUNS = 1000;

const ACTIVE_SQL = `('queued', 'running', 'waiting')`;

export class RoutineStore {
  private readonly s;

  constructor(private readonly db: Db) {
    this.s = {
      routinesOfUser: db.prepare<[string], RoutineRow>('SELECT * FROM routines WHERE user_id = ? ORDER BY created_at, rowid'),
      routine: db.prepare<[string, string], RoutineRow>('SELECT * FROM routines WHERE id = ? AND user_id = ?'),
      due: db.prepare<[number], RoutineRow>('SELECT * FROM routines WHERE enabled = 1 AND next_run_at IS NOT NULL AND next_run_at <= ? ORDER BY next_run_at'),
      earliest: db.prepare<[], { at: number | null }>('SELECT min(next_run_at) AS at FROM routines WHERE enabled = 1'),
      insert: db.prepare(
        `INSERT INTO routines (id, user_id, bot_id, name, prompt, enabled, schedule_type, schedule_at, schedule_time, schedule_weekdays, next_run_at, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      ),
      update: db.prepare(
        `UPDATE routines SET bot_id = ?, name = ?, prompt = ?, enabled = ?, schedule_type = ?, schedule_at = ?, schedule_time = ?,
         schedule_weekdays = ?, next_run_at = ? WHERE id = ? AND user_id = ?`,
      ),
      setNext: db.prepare('UPDATE routines SET next_run_at = ? WHERE id = ?'),
      delete: db.prepare('DELETE FROM routines WHERE id = ? AND user_id = ?'),
      runsOfUser: db.prepare<[string], RunRow>(`SELECT * FROM routine_runs WHERE user_id = ? ORDER BY position DESC LIMIT ${RECENT_RUNS}`),
      run: db.prepare<[string, string], RunRow>('SELECT * FROM routine_runs WHERE id = ? AND user_id = ?'),
      activeRuns: db.prepare<[], RunRow>(`SELECT * FROM routine_runs WHERE status IN ${ACTIVE_SQL}`),
      activeRunOf: db.prepare<[string], RunRow>(`SELECT * FROM routine_runs WHERE routine_id = ? AND status IN ${ACTIVE_SQL} LIMIT 1`),
      insertRun: db.prepare(
        `INSERT INTO routine_runs (id, user_id, routine_id, routine_name, bot_id, scheduled_for, status, manual, thread_id, finished_at, output, error)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      ),
      // A run that has ended keeps its end: only active runs change.
      setStatus: db.prepare(`UPDATE routine_runs SET status = ? WHERE id = ? AND status IN ${ACTIVE_SQL}`),
      finish: db.prepare(
        `UPDATE routine_runs SET status = ?, finished_at = ?, output = ?, error = ? WHERE id = ? AND status IN ${ACTIVE_SQL}`,
      ),
      deleteRunsOf: db.prepare('DELETE FROM routine_runs WHERE routine_id = ? AND user_id = ?'),
      trimRuns: db.prepare(
        `DELETE FROM routine_runs WHERE user_id = ? AND status NOT IN ${ACTIVE_SQL} AND position <=
          (SELECT position FROM routine_runs WHERE user_id = ? ORDER BY position DESC LIMIT 1 OFFSET ${KEEP_RUNS})`,
      ),
    };
  }

  routines(userId: string): Routine[] {
    return this.s.routinesOfUser.all(userId).map(toRoutine);
  }

  routine(userId: string, id: string): Routine | undefined {
    const row = this.s.routine.get(id, userId);
    return row && toRoutine(row);
  }

  /** Enabled routines whose next run is due at `now`, earliest first. */
  due(now: number): Routine[] {
    return this.s.due.all(now).map(toRoutine);
  }

  earliestNextRun(): number | undefined {
    return this.s.earliest.get()?.at ?? undefined;
  }

  insert(routine: Routine, createdAt: number): void {
    this.s.insert.run(routine.id, routine.userId, routine.botId, routine.name, routine.prompt, routine.enabled ? 1 : 0, ...scheduleColumns(routine), routine.nextRunAt ?? null, createdAt);
  }

  save(routine: Routine): void {
    this.s.update.run(routine.botId, routine.name, routine.prompt, routine.enabled ? 1 : 0, ...scheduleColumns(routine), routine.nextRunAt ?? null, routine.id, routine.userId);
  }

  setNextRun(routineId: string, at: number | undefined): void {
    this.s.setNext.run(at ?? null, routineId);
  }

  /** Removes the routine and its runs. */
  delete(userId: string, id: string): void {
    inTransaction(this.db, () => {
      this.s.deleteRunsOf.run(id, userId);
      this.s.delete.run(id, userId);
    });
  }

  runs(userId: string): RoutineRun[] {
    return this.s.runsOfUser.all(userId).map(publicRun);
  }

  run(userId: string, id: string): RoutineRun | undefined {
    const row = this.s.run.get(id, userId);
    return row && publicRun(row);
  }

  activeRuns(): (RoutineRun & { userId: string })[] {
    return this.s.activeRuns.all().map(toRun);
  }

  activeRunOf(routineId: string): RoutineRun | undefined {
    const row = this.s.activeRunOf.get(routineId);
    return row && publicRun(row);
  }

  insertRun(userId: string, run: RoutineRun): void {
    inTransaction(this.db, () => {
      this.s.insertRun.run(
        run.id, userId, run.routineId, run.routineName, run.botId, run.scheduledFor, run.status, run.manual ? 1 : 0,
        run.threadId ?? null, run.finishedAt ?? null, run.output ?? null, run.error ?? null,
      );
      this.s.trimRuns.run(userId, userId);
    });
  }

  setStatus(runId: string, status: RunStatus): void {
    this.s.setStatus.run(status, runId);
  }

  /** Ends an active run; false when it had already ended. */
  finish(runId: string, status: RunStatus, finishedAt: number, detail: { output?: string; error?: string }): boolean {
    return this.s.finish.run(status, finishedAt, detail.output ?? null, detail.error ?? null, runId).changes > 0;
  }
}

function publicRun(row: RunRow): RoutineRun {
  const { userId: _, ...run } = toRun(row);
  return run;
}

function scheduleColumns(routine: Routine): [string, number | null, string | null, string | null] {
  const s = routine.schedule;
  return s.type === 'once' ? ['once', s.at, null, null] : ['daily', null, s.time, s.weekdays.join(',')];
}
