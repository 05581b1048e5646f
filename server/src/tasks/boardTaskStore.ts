// Task-board entries per account: what a teammate was asked, where it stands, and when it last changed.
import type { Db } from '../database.js';

export type BoardStatus = 'queued' | 'in_progress' | 'needs_review' | 'failed' | 'cancelled';

export interface BoardTask {
  id: string;
  botId: string;
  title: string;
  source: string;
  status: BoardStatus;
  steps: { text: string; done: boolean }[];
  artifacts: string[];
  sendBacks: number;
  createdAt: number;
  updatedAt: number;
}

interface Row {
  id: string;
  bot_id: string;
  title: string;
  source: string;
  status: BoardStatus;
  thread_id: string | null;
  created_at: number;
  updated_at: number;
}

const toTask = (r: Row): BoardTask & { threadId?: string } => ({
  id: r.id,
  botId: r.bot_id,
  title: r.title,
  source: r.source,
  status: r.status,
  steps: [],
  artifacts: [],
  sendBacks: 0,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
  ...(r.thread_id !== null ? { threadId: r.thread_id } : {}),
});

/** Entries the board lists, newest first. */
const LISTED = 200;

export class BoardTaskStore {
  private readonly s;

  constructor(db: Db) {
    this.s = {
      ofUser: db.prepare<[string], Row>(`SELECT * FROM board_tasks WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ${LISTED}`),
      insert: db.prepare(
        'INSERT INTO board_tasks (id, user_id, bot_id, title, source, status, thread_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      ),
      setStatus: db.prepare('UPDATE board_tasks SET status = ?, updated_at = ? WHERE id = ?'),
      runningIn: db.prepare<[string, string], Row>(
        `SELECT * FROM board_tasks WHERE user_id = ? AND thread_id = ? AND status = 'in_progress' ORDER BY created_at DESC LIMIT 1`,
      ),
      forReview: db.prepare<[string], Row>(`SELECT * FROM board_tasks WHERE user_id = ? AND status = 'needs_review' ORDER BY updated_at`),
    };
  }

  /** The board's entries, without where they run. */
  tasks(userId: string): BoardTask[] {
    return this.s.ofUser.all(userId).map((row) => {
      const { threadId: _, ...task } = toTask(row);
      return task;
    });
  }

  insert(userId: string, task: BoardTask, threadId: string | undefined): void {
    this.s.insert.run(task.id, userId, task.botId, task.title, task.source, task.status, threadId ?? null, task.createdAt, task.updatedAt);
  }

  setStatus(taskId: string, status: BoardStatus, at: number): void {
    this.s.setStatus.run(status, at, taskId);
  }

  /** The task running in that thread now, if any (its open cards belong to it). */
  runningIn(userId: string, threadId: string): string | undefined {
    return this.s.runningIn.get(userId, threadId)?.id;
  }

  awaitingReview(userId: string): BoardTask[] {
    return this.s.forReview.all(userId).map(toTask);
  }
}
