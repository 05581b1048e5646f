// The assistant's encrypted objects (event envelopes, key wraps, transcript segments), kept for each account in
// a folder of the data folder where a hosted server would use the user's Google Drive. The bytes are stored as
// they came and never opened. Key wraps and segments carry freshness: every change moves the family's
// revision, and a client that names the revision it saw gets the content as of that revision, or a 409.
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Session } from '../auth/accountStore.js';
import { type Db, inTransaction } from '../database.js';
import { anything, declare, declareBuilt, fields, headerFields, patterned, refusal, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import { readBody } from '../http/request.js';
import { RESPONDED, type RouteContext, type Router } from '../http/router.js';
import { writeFileAtomically } from '../settingsFile.js';

export const BASE = '/api/workspace/drive-visible/assistant-objects';
export const MAX_ENVELOPE_BYTES = 1_400_000;
export const KEY_WRAP_BYTES = 81;
export const MIN_SEGMENT_BYTES = 49;
export const MAX_SEGMENT_BYTES = 5_242_880;
const MAX_ENVELOPES = 10_000;
const MAX_SEGMENTS = 10_000;
const MAX_KEY_WRAPS = 1_000;

type Family = 'envelope' | 'key-wrap' | 'segment';

interface ObjectRow {
  object_key: string;
  file_id: string;
  sha256: string;
  md5: string;
  key_id: string | null;
  thread_id: string | null;
  segment_id: string | null;
  revision: string | null;
  previous_hash: string | null;
  created_at: number;
  created_rev: number;
  deleted_rev: number | null;
}

const OBJECT_ID = /^[A-Za-z0-9_-]{22}$/;
const HEX64 = /^[0-9a-f]{64}$/;
const TOKEN = /^[A-Za-z0-9_-]{43}$/;

const NO_REPLACEMENT = 'Name the replacement key wrap by its SHA-256.';
/** The wrap that stands in for the one deleted: another one. */
const Replacement = declareBuilt('assistantObjects.Replacement', (deleted: string) =>
  z.object({ replacementSha256: patterned(NO_REPLACEMENT, HEX64).refine((sha) => sha !== deleted, refusal(NO_REPLACEMENT)) }),
);

/** The clients' object id: the canonical unpadded base64url text of exactly 16 bytes. */
export function isObjectId(text: unknown): text is string {
  return typeof text === 'string' && OBJECT_ID.test(text) && Buffer.from(text, 'base64url').toString('base64url') === text;
}

/** A decimal revision: 1 to 2^64 − 1, canonical text. */
function isDecimalRevision(text: string): boolean {
  return /^[1-9][0-9]{0,19}$/.test(text) && BigInt(text) <= 18446744073709551615n;
}

/** The revision pair a client names when it read the family before (both headers, or neither). */
const VisiblePair = declare('assistantObjects.VisiblePair', z.object({ 'x-tarsel-visible-view': z.string().optional(), 'x-tarsel-visible-grant': z.string().optional() }), 'headers');
/** Blobs come as they are; the label is read before the bytes. */
const Octets = declare('assistantObjects.Octets', z.object({
  'content-type': z
    .string()
    .default('')
    .refine((type) => type.split(';')[0].toLowerCase() === 'application/octet-stream', refusal('Send the object as application/octet-stream.', 415)),
}), 'headers');
const NO_PREVIOUS = 'The segment names no previous hash.';
/** The segment a new one follows in its thread's chain: the hash of its blob, or "genesis" for the first. */
const Previous = declare('assistantObjects.Previous', z.object({
  'x-tarsel-assistant-previous-hash': text(NO_PREVIOUS).refine((hash) => hash === 'genesis' || HEX64.test(hash), refusal(NO_PREVIOUS)),
}), 'headers');
const NOT_ENVELOPE = 'That is not an assistant envelope.';
const sealed = anything().refine((part) => part !== undefined && part !== null, refusal(NOT_ENVELOPE));
/** An event envelope of version 2 with every part of its sealing; only the event id and hash are read here. */
const Envelope = declare('assistantObjects.Envelope', z.object(
  {
    v: z.literal(2, { error: NOT_ENVELOPE }),
    keyEpoch: sealed,
    accountScope: sealed,
    threadId: sealed,
    eventId: text(NOT_ENVELOPE).refine(isObjectId, refusal(NOT_ENVELOPE)),
    nonce: sealed,
    ciphertext: sealed,
    tag: sealed,
    ciphertextHash: text(NOT_ENVELOPE),
  },
  { error: NOT_ENVELOPE },
));

/** The JSON a stored-as-sent body holds, or nothing when it holds none. */
function parsedOrNothing(bytes: Buffer): unknown {
  try {
    return JSON.parse(bytes.toString('utf8'));
  } catch {
    return undefined;
  }
}

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');
const md5 = (bytes: Buffer) => createHash('md5').update(bytes).digest('hex');

/** A revision token: the revision number and a check of it for this account and family (43 characters). */
function viewToken(userId: string, family: Family, rev: number): string {
  const head = Buffer.alloc(8);
  head.writeBigUInt64BE(BigInt(rev));
  const check = createHash('sha256').update(`${userId}\0${family}\0${rev}`).digest().subarray(0, 24);
  return Buffer.concat([head, check]).toString('base64url');
}

/** The revision a token names, when it is one of this account's for that family. */
function revisionOf(userId: string, family: Family, token: string): number | undefined {
  if (!TOKEN.test(token)) return undefined;
  const bytes = Buffer.from(token, 'base64url');
  if (bytes.length !== 32) return undefined;
  const rev = Number(bytes.readBigUInt64BE(0));
  return Number.isSafeInteger(rev) && viewToken(userId, family, rev) === token ? rev : undefined;
}

/** The grant never changes here: the folder is this account's for as long as the account exists. */
const grantToken = (userId: string) => createHash('sha256').update(`${userId}\0local-folder-grant`).digest().toString('base64url');

const iso = (ms: number) => new Date(ms).toISOString();

export class AssistantObjects {
  private readonly s;

  constructor(
    private readonly db: Db,
    private readonly dataDir: string,
    private readonly now: () => number,
  ) {
    this.s = {
      rev: db.prepare<[string, string], { rev: number }>('SELECT rev FROM assistant_revisions WHERE user_id = ? AND family = ?'),
      // A new revision, and the family's count of live objects moved by the change (+1 stored, −1 removed):
      // the limit is checked against the count, not by counting the rows on every upload.
      bump: db.prepare<[string, string, number]>(
        `INSERT INTO assistant_revisions (user_id, family, rev, live) VALUES (?, ?, 1, ?)
          ON CONFLICT (user_id, family) DO UPDATE SET rev = rev + 1, live = live + excluded.live`,
      ),
      live: db.prepare<[string, string], ObjectRow>(
        'SELECT * FROM assistant_objects WHERE user_id = ? AND family = ? AND deleted_rev IS NULL ORDER BY created_at, rowid',
      ),
      createdAfter: db.prepare<[string, string, number], ObjectRow>(
        `SELECT * FROM assistant_objects WHERE user_id = ? AND family = ? AND created_rev > ? AND deleted_rev IS NULL
          ORDER BY created_rev, rowid`,
      ),
      // Every object that went after the revision, also one made after it: the client may know it from its
      // own upload's receipt.
      deletedAfter: db.prepare<[string, string, number], ObjectRow>(
        `SELECT * FROM assistant_objects WHERE user_id = ? AND family = ? AND deleted_rev > ? ORDER BY deleted_rev, rowid`,
      ),
      count: db.prepare<[string, string], { n: number }>('SELECT live AS n FROM assistant_revisions WHERE user_id = ? AND family = ?'),
      byKey: db.prepare<[string, string, string], ObjectRow>('SELECT * FROM assistant_objects WHERE user_id = ? AND family = ? AND object_key = ?'),
      segmentsAt: db.prepare<[string, string, string, string], ObjectRow>(
        `SELECT * FROM assistant_objects WHERE user_id = ? AND family = 'segment' AND thread_id = ? AND segment_id = ? AND revision = ?
          ORDER BY created_rev DESC, rowid DESC`,
      ),
      insert: db.prepare(
        `INSERT INTO assistant_objects (user_id, family, object_key, file_id, sha256, md5, key_id, thread_id, segment_id, revision, previous_hash, created_at, created_rev)
          VALUES (@user, @family, @key, @fileId, @sha256, @md5, @keyId, @threadId, @segmentId, @revision, @previousHash, @at, @rev)`,
      ),
      // A deleted object's row stays, under a key of its own, so that a change listing still names its
      // deletion after the same object is stored again.
      retire: db.prepare(
        `UPDATE assistant_objects SET object_key = object_key || char(0) || 'deleted' || char(0) || deleted_rev
          WHERE user_id = ? AND family = ? AND object_key = ?`,
      ),
      markDeleted: db.prepare('UPDATE assistant_objects SET deleted_rev = ? WHERE user_id = ? AND family = ? AND object_key = ?'),
    };
  }

  folder(userId: string): string {
    return path.join(this.dataDir, 'assistant', userId);
  }

  revision(userId: string, family: Family): number {
    return this.s.rev.get(userId, family)?.rev ?? 0;
  }

  pair(userId: string, family: Family, rev = this.revision(userId, family)) {
    return { viewRevision: viewToken(userId, family, rev), grantRevision: grantToken(userId) };
  }

  live(userId: string, family: Family): ObjectRow[] {
    return this.s.live.all(userId, family);
  }

  /**
   * What changed after the revision a client last listed: the live objects made since, and the objects deleted
   * since. Nothing when the token is not one of this account's for the family or
   * names a revision this server has not reached: the caller then lists everything.
   */
  changesSince(userId: string, family: Family, token: string): { created: ObjectRow[]; deleted: ObjectRow[] } | undefined {
    const rev = revisionOf(userId, family, token);
    if (rev === undefined || rev > this.revision(userId, family)) return undefined;
    return { created: this.s.createdAfter.all(userId, family, rev), deleted: this.s.deletedAfter.all(userId, family, rev) };
  }

  find(userId: string, family: Family, key: string): ObjectRow | undefined {
    return this.s.byKey.get(userId, family, key);
  }

  segmentsAt(userId: string, threadId: string, segmentId: string, revision: string): ObjectRow[] {
    return this.s.segmentsAt.all(userId, threadId, segmentId, revision);
  }

  /**
   * Stores an object: the file first (written whole, then renamed into place), then its row and the family's
   * new revision in one transaction. An object already stored under that key answers as a duplicate.
   */
  store(
    userId: string,
    family: Family,
    key: string,
    bytes: Buffer,
    fields: { keyId?: string; threadId?: string; segmentId?: string; revision?: string; previousHash?: string },
    limit: number,
  ): { row: ObjectRow; duplicate: boolean } {
    const known = this.find(userId, family, key);
    if (known !== undefined && known.deleted_rev === null) return { row: known, duplicate: true };
    if ((this.s.count.get(userId, family)?.n ?? 0) >= limit) throw ApiError.sentence(409, 'The assistant’s backup on this computer is full.');
    const folder = this.folder(userId);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    const fileId = `af_${randomBytes(18).toString('base64url')}`;
    const file = path.join(folder, fileId);
    writeFileAtomically(file, bytes);
    try {
      inTransaction(this.db, () => {
        if (known !== undefined) this.s.retire.run(userId, family, key);
        this.s.bump.run(userId, family, 1);
        this.s.insert.run({
          user: userId,
          family,
          key,
          fileId,
          sha256: sha256(bytes),
          md5: md5(bytes),
          keyId: fields.keyId ?? null,
          threadId: fields.threadId ?? null,
          segmentId: fields.segmentId ?? null,
          revision: fields.revision ?? null,
          previousHash: fields.previousHash ?? null,
          at: this.now(),
          rev: this.revision(userId, family),
        });
      });
    } catch (error) {
      fs.rmSync(file, { force: true });
      throw error;
    }
    return { row: this.find(userId, family, key)!, duplicate: false };
  }

  /** Marks the object deleted at a new revision, then removes its file. */
  remove(userId: string, family: Family, row: ObjectRow): void {
    inTransaction(this.db, () => {
      this.s.bump.run(userId, family, -1);
      this.s.markDeleted.run(this.revision(userId, family), userId, family, row.object_key);
    });
    fs.rmSync(path.join(this.folder(userId), row.file_id), { force: true });
  }

  read(userId: string, row: ObjectRow): Buffer | undefined {
    try {
      return fs.readFileSync(path.join(this.folder(userId), row.file_id));
    } catch {
      return undefined;
    }
  }

  /** Everything of an account (it is being deleted; its rows go with the account). */
  forget(userId: string): void {
    fs.rmSync(this.folder(userId), { recursive: true, force: true });
  }
}

/** The revision pair a request names, checked; undefined when the client sent none (a fresh client). */
function visiblePair(ctx: RouteContext<Session>, objects: AssistantObjects, family: Family): { view: string; grant: string; rev: number } | undefined {
  const { 'x-tarsel-visible-view': view, 'x-tarsel-visible-grant': grant } = headerFields(VisiblePair, ctx.req);
  if (view === undefined && grant === undefined) return undefined;
  const userId = ctx.session.userId;
  const rev = view !== undefined ? revisionOf(userId, family, view) : undefined;
  if (rev === undefined || rev > objects.revision(userId, family) || grant !== objects.pair(userId, family).grantRevision) {
    throw ApiError.sentence(409, 'The assistant’s backup changed since it was last read. It will be read again.');
  }
  return { view: view!, grant: grant!, rev };
}

function sendBlob(ctx: RouteContext<Session>, bytes: Buffer, pair: { viewRevision: string; grantRevision: string }): typeof RESPONDED {
  ctx.req.resume();
  ctx.res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': bytes.length,
    'Cache-Control': 'no-store',
    'X-Tarsel-Visible-View-Revision': pair.viewRevision,
    'X-Tarsel-Visible-Grant-Revision': pair.grantRevision,
  });
  ctx.res.end(bytes);
  return RESPONDED;
}

async function octets(ctx: RouteContext<Session>, limit: number): Promise<Buffer> {
  headerFields(Octets, ctx.req);
  return readBody(ctx.req, limit);
}

/** The key id a wrap or segment blob carries (bytes 5–20), after its four-letter mark and version 1. */
function blobKeyId(bytes: Buffer, mark: string): string | undefined {
  if (bytes.length < 21 || bytes.subarray(0, 4).toString('latin1') !== mark || bytes[4] !== 1) return undefined;
  return bytes.subarray(5, 21).toString('base64url');
}

export function registerAssistantObjectRoutes(router: Router<Session>, objects: AssistantObjects): void {
  // This server keeps the assistant's objects itself, so the account's "Drive" is always there ("connected"),
  // but it cannot connect a Google Drive at all ("available" false): the Account tab then offers no connect or
  // disconnect that could only fail.
  router.authed('GET', '/api/workspace/drive-visible/status', () => ({ body: { available: false, connected: true, scope: 'local' } }));
  const noGoogle = () => {
    throw ApiError.sentence(409, 'This Tarsel server keeps the assistant’s backup on this computer and cannot connect Google Drive.');
  };
  for (const route of ['consent/native', 'complete', 'cancel', 'disconnect']) router.authed('POST', `/api/workspace/drive-visible/${route}`, noGoogle);

  // Key wraps

  router.authed('GET', `${BASE}/key-wraps`, (ctx) => {
    const userId = ctx.session.userId;
    const keyWraps = objects.live(userId, 'key-wrap').map((r) => ({ keyId: r.key_id!, sha256: r.sha256, fileId: r.file_id, createdTime: iso(r.created_at) }));
    return { body: { status: 'ready', keyWraps, ...objects.pair(userId, 'key-wrap') } };
  });

  router.authed('POST', `${BASE}/key-wraps`, async (ctx) => {
    const userId = ctx.session.userId;
    // A wrap is made by a client that listed none of its key: one that listed before another wrap arrived
    // must read again, or two devices would bind the account to two data keys.
    const seen = visiblePair(ctx, objects, 'key-wrap');
    if (seen !== undefined && seen.rev < objects.revision(userId, 'key-wrap')) {
      ctx.req.resume();
      throw ApiError.sentence(409, 'The assistant’s backup changed since it was last read. It will be read again.');
    }
    const bytes = await octets(ctx, KEY_WRAP_BYTES);
    const keyId = blobKeyId(bytes, 'TTRK');
    if (bytes.length !== KEY_WRAP_BYTES || keyId === undefined) throw ApiError.sentence(400, 'That is not a key wrap.');
    const digest = sha256(bytes);
    const { row, duplicate } = objects.store(userId, 'key-wrap', `${keyId}/${digest}`, bytes, { keyId }, MAX_KEY_WRAPS);
    return { body: { status: 'stored', fileId: row.file_id, sha256: digest, duplicate, ...objects.pair(userId, 'key-wrap') } };
  });

  router.authed('GET', `${BASE}/key-wraps/:keyId/:sha256`, (ctx) => {
    const userId = ctx.session.userId;
    const seen = visiblePair(ctx, objects, 'key-wrap');
    const row = objects.find(userId, 'key-wrap', `${ctx.params.keyId}/${ctx.params.sha256}`);
    const rev = seen?.rev ?? objects.revision(userId, 'key-wrap');
    if (row === undefined || row.created_rev > rev) throw ApiError.sentence(404, 'That key wrap is not stored.');
    if (row.deleted_rev !== null && row.deleted_rev <= rev) throw ApiError.sentence(404, 'That key wrap is not stored.');
    const bytes = row.deleted_rev === null ? objects.read(userId, row) : undefined;
    if (bytes === undefined) throw ApiError.sentence(409, 'The assistant’s backup changed since it was last read. It will be read again.');
    return sendBlob(ctx, bytes, seen === undefined ? objects.pair(userId, 'key-wrap') : { viewRevision: seen.view, grantRevision: seen.grant });
  });

  // A wrap goes only once the replacement the client stored and read back is here.
  router.authed('DELETE', `${BASE}/key-wraps/:keyId/:sha256`, async (ctx) => {
    const body = await ctx.body();
    const userId = ctx.session.userId;
    visiblePair(ctx, objects, 'key-wrap');
    const { keyId, sha256: digest } = ctx.params;
    const { replacementSha256: replacement } = fields(Replacement(digest), body);
    const row = objects.find(userId, 'key-wrap', `${keyId}/${digest}`);
    if (row === undefined || row.deleted_rev !== null) throw ApiError.sentence(404, 'That key wrap is not stored.');
    const stand = objects.find(userId, 'key-wrap', `${keyId}/${replacement}`);
    if (stand === undefined || stand.deleted_rev !== null) throw ApiError.sentence(409, 'The replacement key wrap is not stored yet.');
    objects.remove(userId, 'key-wrap', row);
    return { body: { deleted: true, ...objects.pair(userId, 'key-wrap') } };
  });

  // Transcript segments

  // The whole listing, or with `changesSince` (the viewRevision of a listing the client read before) only what
  // changed after it: `segments` holds the live segments stored since, `removedSegments` the segments deleted
  // since ({fileId, threadId, segmentId, revision}; also those stored after the token, which the client may know
  // from its upload's receipt; it passes over file ids it never knew), and `changesSince` repeats the token, which
  // is how the client tells this answer from a whole one. A token that is not this account's, is malformed or
  // names a revision not reached yet is answered with the whole listing (no `changesSince`), as is a client
  // that sends none: nothing is ever missed, at worst everything is listed again.
  router.authed('GET', `${BASE}/segments`, (ctx) => {
    const userId = ctx.session.userId;
    const entry = (r: ObjectRow) => ({
      threadId: r.thread_id!,
      segmentId: r.segment_id!,
      revision: r.revision!,
      keyId: r.key_id!,
      ...(r.previous_hash !== null ? { previousHash: r.previous_hash } : {}),
      sha256: r.sha256,
      fileId: r.file_id,
      createdTime: iso(r.created_at),
    });
    const since = ctx.query.get('changesSince');
    const changes = since === null ? undefined : objects.changesSince(userId, 'segment', since);
    if (changes !== undefined) {
      const removedSegments = changes.deleted.map((r) => ({ fileId: r.file_id, threadId: r.thread_id!, segmentId: r.segment_id!, revision: r.revision! }));
      return { body: { status: 'ready', segments: changes.created.map(entry), removedSegments, ...objects.pair(userId, 'segment'), changesSince: since } };
    }
    return { body: { status: 'ready', segments: objects.live(userId, 'segment').map(entry), ...objects.pair(userId, 'segment') } };
  });

  const segmentPath = (ctx: RouteContext<Session>) => {
    const { threadId, segmentId, revision } = ctx.params;
    if (!isObjectId(threadId) || !isObjectId(segmentId) || !isDecimalRevision(revision)) throw ApiError.sentence(404, 'Not found.');
    return { threadId, segmentId, revision };
  };

  router.authed('POST', `${BASE}/segments/:threadId/:segmentId/:revision`, async (ctx) => {
    const userId = ctx.session.userId;
    const { threadId, segmentId, revision } = segmentPath(ctx);
    visiblePair(ctx, objects, 'segment');
    const { 'x-tarsel-assistant-previous-hash': previous } = headerFields(Previous, ctx.req);
    const bytes = await octets(ctx, MAX_SEGMENT_BYTES);
    const keyId = blobKeyId(bytes, 'TTRS');
    if (bytes.length < MIN_SEGMENT_BYTES || keyId === undefined) throw ApiError.sentence(400, 'That is not a transcript segment.');
    const digest = sha256(bytes);
    const { row, duplicate } = objects.store(
      userId,
      'segment',
      `${threadId}/${segmentId}/${revision}/${digest}`,
      bytes,
      { keyId, threadId, segmentId, revision, ...(previous !== 'genesis' ? { previousHash: previous } : {}) },
      MAX_SEGMENTS,
    );
    return { body: { status: 'stored', fileId: row.file_id, sha256: digest, duplicate, ...objects.pair(userId, 'segment') } };
  });

  // The newest upload of that path as of the revision the client saw.
  router.authed('GET', `${BASE}/segments/:threadId/:segmentId/:revision`, (ctx) => {
    const userId = ctx.session.userId;
    const { threadId, segmentId, revision } = segmentPath(ctx);
    const seen = visiblePair(ctx, objects, 'segment');
    const rev = seen?.rev ?? objects.revision(userId, 'segment');
    const row = objects.segmentsAt(userId, threadId, segmentId, revision).find((r) => r.created_rev <= rev && (r.deleted_rev === null || r.deleted_rev > rev));
    if (row === undefined) throw ApiError.sentence(404, 'That segment is not stored.');
    const bytes = objects.read(userId, row);
    if (bytes === undefined) throw ApiError.sentence(409, 'The assistant’s backup changed since it was last read. It will be read again.');
    return sendBlob(ctx, bytes, seen === undefined ? objects.pair(userId, 'segment') : { viewRevision: seen.view, grantRevision: seen.grant });
  });

  // Event envelopes (the older form): JSON files stored under their event id.

  router.authed('GET', BASE, (ctx) => {
    const list = objects.live(ctx.session.userId, 'envelope').map((r) => ({ fileId: r.file_id, eventId: r.object_key, createdTime: iso(r.created_at), md5Checksum: r.md5 }));
    return { body: { status: 'ready', objects: list } };
  });

  router.authed('POST', BASE, async (ctx) => {
    const userId = ctx.session.userId;
    const bytes = await readBody(ctx.req, MAX_ENVELOPE_BYTES);
    const { eventId, ciphertextHash } = fields(Envelope, parsedOrNothing(bytes));
    const known = objects.find(userId, 'envelope', eventId);
    if (known !== undefined && known.deleted_rev === null && known.sha256 !== sha256(bytes)) {
      throw ApiError.sentence(409, 'A different envelope is already stored for this event.');
    }
    const { row, duplicate } = objects.store(userId, 'envelope', eventId, bytes, {}, MAX_ENVELOPES);
    return { body: { status: 'stored', fileId: row.file_id, eventId, createdTime: iso(row.created_at), ciphertextHash, duplicate } };
  });

  router.authed('GET', `${BASE}/:eventId`, (ctx) => {
    const userId = ctx.session.userId;
    const row = isObjectId(ctx.params.eventId) ? objects.find(userId, 'envelope', ctx.params.eventId) : undefined;
    const bytes = row === undefined || row.deleted_rev !== null ? undefined : objects.read(userId, row);
    if (bytes === undefined) throw ApiError.sentence(404, 'That envelope is not stored.');
    ctx.req.resume();
    ctx.res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
    ctx.res.end(bytes);
    return RESPONDED;
  });
}
