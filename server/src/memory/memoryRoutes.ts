// A teammate's memory (text, topic notes, history and rollback) and its activity (why it did what it did,
// and the audit of permission answers).
import type { Session } from '../auth/accountStore.js';
import type { ConversationStore } from '../conversations/conversationStore.js';
import { MEMORY_TURN_BYTES } from '../engine/teammateEngine.js';
import { anything, declare, fields, patterned, queryFields, refusal, refuse, text, wholeNumber, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';
import { requireBot } from '../teammates/botRoutes.js';
import { AUDIT_CURSOR, type ActivityStore } from './activityStore.js';
import { VERSION_ID, type MemoryStore } from './memoryStore.js';
import { secretIn } from './secrets.js';

export const MAX_MEMORY_BYTES = 262_144;
/** Lines of memory a turn reads, for the budget the memory sheet shows beside the bytes. */
const BUDGET_LINES = Math.floor(MEMORY_TURN_BYTES / 40);

/** A memory or topic text the server will keep: text, within the size limit, and free of credentials. */
const MemoryText = declare('memoryRoutes.MemoryText', z.object({
  text: text('The memory must be text.')
    .refine((value) => Buffer.byteLength(value) <= MAX_MEMORY_BYTES, { ...refusal('The memory is larger than 256 KB.', 422), abort: true })
    .superRefine((value, check) => {
      const secret = secretIn(value);
      if (secret !== undefined) refuse(check, `It looks like it holds ${secret}. Keep secrets out of memory.`, 422);
    }),
}));

/** The version a rollback names; anything else names no kept version. */
const Rollback = declare('memoryRoutes.Rollback', z.object({ id: anything() }));

/** How many entries a page of the activity holds: 50 unless asked, and never more than `max`. */
const limit = (max: number) => wholeNumber(`The limit must be a whole number from 1 to ${max}.`, 4, 1, max).default(50);
const Why = declare('memoryRoutes.Why', z.object({ limit: limit(100) }), 'query');
/** A page of the audit: its size, and the cursor of the page before it. */
const Audit = declare('memoryRoutes.Audit', z.object({ limit: limit(200), before: patterned('That page of the audit is not valid. Reload it.', AUDIT_CURSOR).optional() }), 'query');

export function registerMemoryRoutes(
  router: Router<Session>,
  deps: { store: ConversationStore; memory: MemoryStore; activity: ActivityStore },
): void {
  const { store, memory, activity } = deps;

  router.authed('GET', '/api/bots/:id/memory', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const text = memory.text(bot.id);
    const bytes = Buffer.byteLength(text);
    return {
      body: {
        text,
        truncated: bytes > MEMORY_TURN_BYTES,
        usage: { lines: text === '' ? 0 : text.split('\n').length, bytes },
        budget: { lines: BUDGET_LINES, bytes: MEMORY_TURN_BYTES },
        topics: memory.topics(bot.id),
      },
    };
  });

  router.authed('PUT', '/api/bots/:id/memory', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { text } = fields(MemoryText, body);
    memory.replace(bot.id, text, 'user-edit');
    return { body: { truncated: Buffer.byteLength(text) > MEMORY_TURN_BYTES } };
  });

  router.authed('GET', '/api/bots/:id/memory/topics/:name', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const text = memory.topic(bot.id, ctx.params.name);
    if (text === undefined) throw ApiError.sentence(404, 'That memory note does not exist.');
    return { body: { text } };
  });

  router.authed('PUT', '/api/bots/:id/memory/topics/:name', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    memory.setTopic(bot.id, ctx.params.name, fields(MemoryText, body).text);
    return { body: { ok: true } };
  });

  router.authed('GET', '/api/bots/:id/memory/history', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const versions = memory.versions(bot.id).map((v) => ({ id: v.id, at: new Date(v.at).toISOString(), origin: v.origin, bytes: v.bytes }));
    return { body: { versions } };
  });

  router.authed('GET', '/api/bots/:id/memory/history/:versionId', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const text = memory.version(bot.id, ctx.params.versionId);
    if (text === undefined) throw ApiError.sentence(404, 'That memory version is no longer kept.');
    return { body: { text } };
  });

  router.authed('POST', '/api/bots/:id/memory/rollback', async (ctx) => {
    const body = await ctx.body();
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { id } = fields(Rollback, body);
    const text = typeof id === 'string' && VERSION_ID.test(id) ? memory.rollback(bot.id, id) : undefined;
    if (text === undefined) throw ApiError.sentence(404, 'That memory version is no longer kept.');
    return { body: { text } };
  });

  router.authed('GET', '/api/bots/:id/why', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    return { body: { entries: activity.why(bot.id, queryFields(Why, ctx.query).limit) } };
  });

  router.authed('GET', '/api/bots/:id/audit', (ctx) => {
    const bot = requireBot(store, ctx.session, ctx.params.id);
    const { limit, before } = queryFields(Audit, ctx.query);
    return { body: activity.audit(bot.id, limit, before) };
  });
}
