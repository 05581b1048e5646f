// The account's cross-device index of teammates: one record per teammate as the devices write it, kept with
// a deleted mark rather than forgotten, and a change ping to the account's streams after every write.
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Clock } from '../clock.js';
import type { Db } from '../database.js';
import type { Workspace } from '../conversations/workspace.js';
import { anything, declare, declareBuilt, fields, queryFields, readBy, refusal, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

export interface AccountBot {
  schemaVersion: '0.1';
  type: 'bot-index-record';
  botId: string;
  name: string;
  avatar?: string;
  model: { provider: string; id: string };
  needsComputer?: boolean;
  updatedAt: string;
  deleted: boolean;
}

const MAX_TEXT_BYTES = 4096;
const MAX_RECORDS = 1000;

export class IndexRecordError extends Error {}

/** A record is put under its own id. */
const IndexRecord = declareBuilt('botIndex.IndexRecord', (indexId: string) =>
  readBy(readAccountBot, IndexRecordError).refine((r) => r.botId === indexId, refusal('The record’s id is not the one in the address.')),
);

/** A deletion may say when it was made on the device; a time that cannot be kept is the server's own. */
const Deletion = declare('botIndex.Deletion', z.object({ updatedAt: anything().transform((at) => (typeof at === 'string' && at !== '' && at.length <= 64 ? at : undefined)) }), 'query');

function text(value: unknown, what: string, optional = false): string | undefined {
  if (optional && (value === undefined || value === null)) return undefined;
  if (typeof value !== 'string' || value === '' || Buffer.byteLength(value) > MAX_TEXT_BYTES) throw new IndexRecordError(`The record’s ${what} is missing or not valid.`);
  return value;
}

/** A record exactly as the devices write it; anything else is refused. Only the listed keys are kept. */
export function readAccountBot(value: unknown): AccountBot {
  const o = value as Record<string, unknown> | null;
  if (o === null || typeof o !== 'object' || Array.isArray(o)) throw new IndexRecordError('The record must be an object.');
  if (o.schemaVersion !== '0.1' || o.type !== 'bot-index-record') throw new IndexRecordError('This is not a bot-index record this server reads.');
  const model = o.model as Record<string, unknown> | null;
  if (model === null || typeof model !== 'object' || Array.isArray(model)) throw new IndexRecordError('The record’s model is missing.');
  if (o.needsComputer !== undefined && o.needsComputer !== null && typeof o.needsComputer !== 'boolean') throw new IndexRecordError('needsComputer must be on or off.');
  if (typeof o.deleted !== 'boolean') throw new IndexRecordError('The record must say whether it was deleted.');
  const avatar = text(o.avatar, 'avatar', true);
  return {
    schemaVersion: '0.1',
    type: 'bot-index-record',
    botId: text(o.botId, 'id')!,
    name: text(o.name, 'name')!,
    ...(avatar !== undefined ? { avatar } : {}),
    model: { provider: text(model.provider, 'model provider')!, id: text(model.id, 'model id')! },
    ...(typeof o.needsComputer === 'boolean' ? { needsComputer: o.needsComputer } : {}),
    updatedAt: text(o.updatedAt, 'update time')!,
    deleted: o.deleted,
  };
}

export function registerBotIndexRoutes(
  router: Router<Session>,
  deps: { db: Db; accounts: AccountStore; workspace: Workspace; clock: Clock },
): void {
  const { db, accounts, workspace, clock } = deps;
  const s = {
    all: db.prepare<[string], { record: string }>('SELECT record FROM account_bots WHERE user_id = ? ORDER BY bot_id'),
    one: db.prepare<[string, string], { record: string }>('SELECT record FROM account_bots WHERE user_id = ? AND bot_id = ?'),
    count: db.prepare<[string], { n: number }>('SELECT COUNT(*) AS n FROM account_bots WHERE user_id = ?'),
    upsert: db.prepare('INSERT INTO account_bots (user_id, bot_id, record) VALUES (?, ?, ?) ON CONFLICT (user_id, bot_id) DO UPDATE SET record = excluded.record'),
  };

  /** Tells the account's devices that the index changed, naming the device that changed it. */
  const ping = (session: Session) => {
    const device = session.deviceId === null ? undefined : accounts.devicesOfUser(session.userId).find((d) => d.id === session.deviceId);
    workspace.announceAccountChange(session.userId, {
      schemaVersion: '0.1',
      type: 'change-ping',
      scope: 'bot-index',
      fromDeviceId: device?.installId ?? 'server',
      at: new Date(clock.now()).toISOString(),
    });
  };

  router.authed('GET', '/api/account/bots', (ctx) => ({
    body: { bots: s.all.all(ctx.session.userId).map((r) => readAccountBot(JSON.parse(r.record))) },
  }));

  router.authed('PUT', '/api/account/bots/:indexId', async (ctx) => {
    const body = await ctx.body();
    const record = fields(IndexRecord(ctx.params.indexId), body);
    const userId = ctx.session.userId;
    db.transaction(() => {
      if (s.one.get(userId, record.botId) === undefined && s.count.get(userId)!.n >= MAX_RECORDS) {
        throw ApiError.sentence(409, 'The teammate index of this account is full.');
      }
      s.upsert.run(userId, record.botId, JSON.stringify(record));
    }).immediate();
    ping(ctx.session);
    return { body: { ok: true } };
  });

  router.authed('DELETE', '/api/account/bots/:indexId', (ctx) => {
    const userId = ctx.session.userId;
    const row = s.one.get(userId, ctx.params.indexId);
    if (row === undefined) throw ApiError.sentence(404, 'That teammate is not in the index.');
    const { updatedAt } = queryFields(Deletion, ctx.query);
    const record: AccountBot = { ...readAccountBot(JSON.parse(row.record)), deleted: true, updatedAt: updatedAt ?? new Date(clock.now()).toISOString() };
    s.upsert.run(userId, record.botId, JSON.stringify(record));
    ping(ctx.session);
    return { body: { ok: true } };
  });
}
