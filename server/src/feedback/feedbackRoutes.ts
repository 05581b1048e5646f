// Feedback kept on this server: each account's submissions, and the feature requests of every account of
// the server as the public list, with one vote per account.
import { randomBytes } from 'node:crypto';
import type { Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import { type Db, inTransaction } from '../database.js';
import { graphemeCount } from '../conversations/text.js';
import { anything, declare, fields, oneOf, queryFields, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

/** Submissions one account may make in an hour. */
const SUBMISSIONS_PER_HOUR = 10;
const HOUR_MS = 3600 * 1000;

interface RequestRow {
  id: string;
  title: string;
  body: string;
  status: string;
  created_at: number;
  votes: number;
  mine: number;
}

/** Text trimmed, of `min` to `max` characters and four bytes a character; one sentence for all that is wrong. */
function feedbackText(what: string, min: number, max: number) {
  const sentence = min > 1 ? `Use a ${what} of ${min} to ${max} characters.` : `Write a ${what} of up to ${max.toLocaleString('en-US')} characters.`;
  return anything()
    .transform((value) => (typeof value === 'string' ? value.trim() : ''))
    .refine((value) => {
      const length = graphemeCount(value);
      return length >= min && length <= max && Buffer.byteLength(value) <= 4 * max;
    }, refusal(sentence));
}

const Listing = declare('feedbackRoutes.Listing', z.object({ sort: oneOf('Sort the requests by top or new.', ['top', 'new']).default('top') }), 'query');

const Feedback = declare('feedbackRoutes.Feedback', z.object({
  kind: z.enum(['request', 'bug'], { error: 'Say whether this is a request or a bug.' }),
  title: feedbackText('title', 3, 120),
  body: feedbackText('description', 1, 4000),
  // The page is a hint for whoever reads the feedback: one that cannot be kept is left out.
  page: anything().transform((page) => (typeof page === 'string' && page.length <= 100 ? page : '')),
  appVersion: text('The app version is not valid.').max(100, { error: 'The app version is not valid.' }).optional(),
}));

export function registerFeedbackRoutes(router: Router<Session>, deps: { db: Db; clock: Clock }): void {
  const { db, clock } = deps;
  const s = {
    insert: db.prepare(
      'INSERT INTO feedback (id, user_id, kind, title, body, page, app_version, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    ),
    recent: db.prepare<[string, number], { n: number }>('SELECT COUNT(*) AS n FROM feedback WHERE user_id = ? AND created_at > ?'),
    requests: (order: string) =>
      db.prepare<[string], RequestRow>(
        `SELECT f.id, f.title, f.body, f.status, f.created_at,
                (SELECT COUNT(*) FROM feedback_votes v WHERE v.feedback_id = f.id) AS votes,
                EXISTS (SELECT 1 FROM feedback_votes v WHERE v.feedback_id = f.id AND v.user_id = ?) AS mine
           FROM feedback f WHERE f.kind = 'request' ORDER BY ${order} LIMIT 200`,
      ),
    mine: db.prepare<[string], { id: string; kind: string; title: string; status: string; created_at: number }>(
      'SELECT id, kind, title, status, created_at FROM feedback WHERE user_id = ? ORDER BY created_at DESC, rowid DESC',
    ),
    request: db.prepare<[string], { id: string }>(`SELECT id FROM feedback WHERE id = ? AND kind = 'request'`),
    vote: db.prepare('INSERT OR IGNORE INTO feedback_votes (feedback_id, user_id) VALUES (?, ?)'),
    unvote: db.prepare('DELETE FROM feedback_votes WHERE feedback_id = ? AND user_id = ?'),
    votes: db.prepare<[string], { n: number }>('SELECT COUNT(*) AS n FROM feedback_votes WHERE feedback_id = ?'),
  };
  const byTop = s.requests('votes DESC, f.created_at DESC, f.rowid DESC');
  const byNew = s.requests('f.created_at DESC, f.rowid DESC');

  router.authed('POST', '/api/feedback', async (ctx) => {
    const userId = ctx.session.userId;
    const { kind, title, body: text, page, appVersion } = fields(Feedback, await ctx.body());
    const now = clock.now();
    const id = `fb_${randomBytes(12).toString('base64url')}`;
    db.transaction(() => {
      if (s.recent.get(userId, now - HOUR_MS)!.n >= SUBMISSIONS_PER_HOUR) {
        throw ApiError.sentence(429, 'Too many submissions — try again in a little while.');
      }
      s.insert.run(id, userId, kind, title, text, page, appVersion ?? null, 'open', now);
    }).immediate();
    return { body: { id } };
  });

  router.authed('GET', '/api/feedback/requests', (ctx) => {
    const { sort } = queryFields(Listing, ctx.query);
    const rows = (sort === 'top' ? byTop : byNew).all(ctx.session.userId);
    return {
      body: {
        requests: rows.map((r) => ({ id: r.id, title: r.title, body: r.body, status: r.status, votes: r.votes, votedByMe: r.mine === 1, createdAt: r.created_at })),
      },
    };
  });

  router.authed('POST', '/api/feedback/:id/vote', async (ctx) => {
    await ctx.body();
    const id = ctx.params.id;
    if (!/^[A-Za-z0-9_-]{1,100}$/.test(id) || s.request.get(id) === undefined) throw ApiError.sentence(404, 'That request is no longer listed.');
    const userId = ctx.session.userId;
    const votedByMe = inTransaction(db, () => {
      if (s.vote.run(id, userId).changes > 0) return true;
      s.unvote.run(id, userId);
      return false;
    });
    return { body: { votes: s.votes.get(id)!.n, votedByMe } };
  });

  router.authed('GET', '/api/feedback/mine', (ctx) => ({
    body: {
      items: s.mine.all(ctx.session.userId).map((r) => ({ id: r.id, kind: r.kind, title: r.title, status: r.status, createdAt: r.created_at })),
    },
  }));
}
