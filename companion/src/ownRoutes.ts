// Routes the companion answers itself: its health, pairing, the watch's credential, credential migrations,
// a device unpairing itself and the storage receipt.
import { createHash, timingSafeEqual } from 'node:crypto';
import type { DeviceContext } from './deviceApi.js';
import { newDeviceId, newDeviceToken, tokenHash, TOKEN_FORM, type DeviceRecord, type MigrationRecord, type Role } from './devices.js';
import { ApiError, declare, fields, jsonObject, patterned, readBody, sendJson, z } from './http.js';
import {
  BAD_GENERATION,
  GENERATION_TAKEN,
  MIGRATION_CONFLICT,
  MIGRATION_GONE,
  MIGRATION_NEW_TOKEN,
  OLDER_GENERATION,
  PAIR_CODE_EXPIRED,
  PAIR_CODE_INVALID,
  PAIR_INCOMPLETE,
  PAIR_NOT_VERIFIED,
  PAIR_TOO_MANY,
  PHONE_ONLY,
  SIGNED_OUT,
  UNREACHABLE,
  WATCH_ONLY,
} from './sentences.js';
import { UpstreamUnreachable } from './upstream.js';

const MAX_BODY = 64 * 1024;
const INVITATION_TOKEN = /^zuv_pair_[A-Za-z0-9_-]{43}$/;
const TOKEN_43 = /^[A-Za-z0-9_-]{43}$/;
const HOST_ID = /^[a-f0-9]{64}$/;
const UUID = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
const LOWER_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const PHONE_DEVICE_ID = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,199}$/;
const MAX_NAME = 80;

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/**
 * A pairing as the phone sends it, refused (403) for the first group with a part missing or malformed: the
 * code, then what the computer showed, then what the phone says of itself.
 */
const Pairing = declare('companion.ownRoutes.Pairing', z.object({
  credential: patterned(PAIR_CODE_INVALID, INVITATION_TOKEN),
  hostId: patterned(PAIR_NOT_VERIFIED, HOST_ID),
  challengeId: patterned(PAIR_NOT_VERIFIED, UUID),
  hostProof: patterned(PAIR_NOT_VERIFIED, TOKEN_43),
  access: z.enum(['full', 'approvals'], { error: PAIR_NOT_VERIFIED }),
  deviceProof: patterned(PAIR_INCOMPLETE, TOKEN_43),
  receiptId: patterned(PAIR_INCOMPLETE, TOKEN_43),
  deviceId: patterned(PAIR_INCOMPLETE, PHONE_DEVICE_ID),
  deviceName: z.unknown().optional(),
}));

const generation = z.number({ error: BAD_GENERATION }).refine((value) => Number.isSafeInteger(value) && value >= 1, { error: BAD_GENERATION });
const Generation = declare('companion.ownRoutes.Generation', z.object({ generation }));
/** A watch credential the phone chose itself; none asks the companion to make one. */
const Candidate = declare('companion.ownRoutes.Candidate', z.object({ candidateToken: patterned('This watch credential is not valid.', TOKEN_FORM).optional() }));
const BAD_WATCH_TOKEN = 'The new watch credential is not valid.';
/** New credentials a phone stages: its own, and its watch's exactly when a watch takes part. */
const Staging = declare(
  'companion.ownRoutes.Staging',
  z
    .object({
      migrationId: patterned('This migration has no valid id.', LOWER_UUID),
      generation,
      phoneToken: patterned('The new phone credential is not valid.', TOKEN_FORM),
      watchExpected: z.boolean({ error: 'Say whether a watch takes part in this migration.' }),
      watchToken: z.unknown().optional(),
    })
    .refine(
      ({ watchExpected, watchToken }) => (watchExpected ? typeof watchToken === 'string' && TOKEN_FORM.test(watchToken) : watchToken === undefined),
      { error: BAD_WATCH_TOKEN },
    )
    .transform(({ watchToken, ...staged }) => ({ ...staged, watchToken: watchToken as string | undefined })),
);

function sameText(a: string, b: string): boolean {
  const da = createHash('sha256').update(a).digest();
  const db = createHash('sha256').update(b).digest();
  return timingSafeEqual(da, db);
}

export function publicDevice(d: DeviceRecord) {
  return { id: d.id, name: d.name, createdAt: d.createdAt, lastSeenAt: d.lastSeenAt };
}

/** The device's name as listed: trimmed and cut to 80 characters as a person counts them. */
export function deviceName(value: unknown): string {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  let name = '';
  let count = 0;
  for (const { segment } of segmenter.segment(trimmed)) {
    if (++count > MAX_NAME) break;
    name += segment;
  }
  return name.trim() === '' ? 'Phone' : name;
}

async function body(ctx: DeviceContext): Promise<Record<string, unknown>> {
  return jsonObject(await readBody(ctx.req, MAX_BODY));
}

export function health(ctx: DeviceContext): void {
  ctx.req.resume();
  sendJson(ctx.res, 200, { app: 'tarsel', pid: process.pid, messageSendVersion: 1, approvalActionVersion: 1 });
}

export function storageReceipt(ctx: DeviceContext): void {
  ctx.req.resume();
  const local = ctx.companion.upstream.settings.kind === 'local';
  sendJson(ctx.res, 200, { version: 1, storageDestination: local ? 'computerOnly' : 'unknown' });
}

interface Verified {
  accountId: string;
  session?: { id: string; cookieName: string; cookieValue: string };
}

/** Asks the account server whether the invitation's proof is genuine; it names the account the phone joins. */
async function verifyProof(ctx: DeviceContext, proof: { hostProof: string; hostId: string; challengeId: string; access: string }, name: string): Promise<Verified> {
  const upstream = ctx.companion.upstream;
  const local = upstream.settings.kind === 'local';
  const cookie = local ? undefined : upstream.hostedCookie;
  if (!local && cookie === undefined) throw ApiError.sentence(502, SIGNED_OUT);
  let answer;
  try {
    answer = await upstream.json(
      'POST',
      '/api/companion/pairing-proofs/verify',
      {
        proof: proof.hostProof,
        hostId: proof.hostId,
        challengeId: proof.challengeId,
        deviceKind: 'ios',
        access: proof.access,
        deviceName: name,
        // Only the local server makes a session, and only it may see the key that marks it.
        ...(local && ctx.companion.sessionKey !== undefined ? { companionKey: ctx.companion.sessionKey } : {}),
      },
      cookie,
    );
  } catch (error) {
    if (error instanceof UpstreamUnreachable) throw ApiError.sentence(502, UNREACHABLE);
    throw error;
  }
  if (answer.status === 401) throw ApiError.sentence(502, SIGNED_OUT);
  if (answer.status >= 500 || (answer.status >= 300 && answer.status < 400)) throw ApiError.sentence(502, UNREACHABLE);
  const accountId = answer.json?.accountId;
  if (answer.status !== 200 || typeof accountId !== 'string' || accountId === '') throw ApiError.sentence(403, PAIR_NOT_VERIFIED);
  if (!local) return { accountId };
  const s = answer.json.session;
  if (typeof s?.id !== 'string' || typeof s?.cookieName !== 'string' || typeof s?.cookieValue !== 'string' || s.cookieName === '' || s.cookieValue === '') {
    throw ApiError.sentence(403, PAIR_NOT_VERIFIED);
  }
  return { accountId, session: { id: s.id, cookieName: s.cookieName, cookieValue: s.cookieValue } };
}

export async function pair(ctx: DeviceContext): Promise<void> {
  const { companion } = ctx;
  // Counted before the body is read: nothing of an address past its limit is looked at, let alone sent on.
  const attempt = companion.attempts.begin(companion.invitations.serial, ctx.req.socket.remoteAddress ?? '');
  if (attempt === undefined) {
    ctx.req.resume();
    throw ApiError.sentence(429, PAIR_TOO_MANY);
  }
  try {
    await pairDevice(ctx);
    attempt.done();
  } catch (error) {
    // A refused or malformed attempt counts; the account server being out of reach does not.
    if (error instanceof ApiError && error.status >= 400 && error.status < 500) attempt.fail();
    else attempt.done();
    throw error;
  }
}

async function pairDevice(ctx: DeviceContext): Promise<void> {
  const { companion } = ctx;
  const { credential, hostId, challengeId, hostProof, access, deviceId: phoneDeviceId, deviceName: named } = fields(Pairing, await body(ctx), 403);

  const open = companion.invitations.peek();
  if (open === undefined || !sameText(open.token, credential)) throw ApiError.sentence(403, PAIR_CODE_INVALID);
  // From here on the invitation is spent, whatever the outcome.
  companion.invitations.take();
  if (open.expiresAt <= companion.now()) throw ApiError.sentence(403, PAIR_CODE_EXPIRED);
  const fingerprint = companion.identity.fingerprint;
  if (hostId !== fingerprint || open.hostId !== fingerprint || challengeId !== open.challengeId || !sameText(hostProof, open.hostProof) || access !== open.access) {
    throw ApiError.sentence(403, PAIR_NOT_VERIFIED);
  }
  const name = deviceName(named);
  const token = newDeviceToken();
  // From the verification (which may make a session) to the phone's record, no reconciliation runs between.
  const { record, replaced } = await companion.withSessions(async () => {
    const verified = await verifyProof(ctx, open, name);
    const now = companion.now();
    const record: DeviceRecord = {
      id: newDeviceId(),
      name,
      createdAt: now,
      lastSeenAt: now,
      access,
      role: 'phone',
      phoneDeviceId,
      tokenHash: tokenHash(token),
      accountOrigin: companion.upstream.key,
      accountId: verified.accountId,
      ...(verified.session ? { session: verified.session } : {}),
    };
    return { record, replaced: companion.devices.addPhone(record) };
  });
  await companion.forget(replaced);
  sendJson(ctx.res, 200, { token, device: publicDevice(record), serverName: companion.options.serverName });
}

function requireRole(ctx: DeviceContext, role: Role): DeviceRecord {
  const device = ctx.caller.device;
  if (device.role !== role) throw ApiError.sentence(403, role === 'phone' ? PHONE_ONLY : WATCH_ONLY);
  return device;
}

/** A phone asks for its watch's credential: made here, or chosen by the phone (then repeatable). */
export async function watchChild(ctx: DeviceContext): Promise<void> {
  const b = await body(ctx);
  const phone = requireRole(ctx, 'phone');
  const { generation } = fields(Generation, b);
  const { devices, options } = ctx.companion;
  const current = devices.childrenOf(phone.id)[0];
  if (current?.generation !== undefined && generation < current.generation) throw ApiError.sentence(409, OLDER_GENERATION);
  const now = ctx.companion.now();
  const { candidateToken } = fields(Candidate, b);
  if (candidateToken === undefined) {
    const token = newDeviceToken();
    const watch = devices.setWatch(phone, generation, tokenHash(token), now);
    sendJson(ctx.res, 200, { token, device: publicDevice(watch), serverName: options.serverName });
    return;
  }
  const hash = tokenHash(candidateToken);
  let watch = current;
  if (current?.generation === generation) {
    if (current.tokenHash !== hash) throw ApiError.sentence(409, GENERATION_TAKEN);
  } else {
    watch = devices.setWatch(phone, generation, hash, now);
  }
  sendJson(ctx.res, 200, { device: publicDevice(watch!), serverName: options.serverName, acknowledged: watch!.acknowledged === true });
}

export async function acknowledgeWatch(ctx: DeviceContext): Promise<void> {
  const b = await body(ctx);
  const watch = requireRole(ctx, 'watch');
  const { generation } = fields(Generation, b);
  const acknowledged = ctx.companion.devices.acknowledgeWatch(watch, generation);
  sendJson(ctx.res, 200, { acknowledged, generation });
}

function receipt(m: MigrationRecord) {
  return {
    migrationId: m.id,
    generation: m.generation,
    status: m.status,
    watchExpected: m.watchExpected,
    phoneAcknowledged: m.phoneAcknowledged,
    watchAcknowledged: m.watchAcknowledged,
  };
}

/** A phone stages new credentials for itself (and its watch); the old ones work until every role confirmed the new. */
export async function stageMigration(ctx: DeviceContext): Promise<void> {
  const b = await body(ctx);
  const phone = requireRole(ctx, 'phone');
  const { devices } = ctx.companion;
  const { migrationId, generation, phoneToken, watchExpected, watchToken } = fields(Staging, b);
  const staged: MigrationRecord = {
    id: migrationId,
    phoneId: phone.id,
    generation,
    phoneTokenHash: tokenHash(phoneToken),
    ...(watchToken !== undefined ? { watchTokenHash: tokenHash(watchToken) } : {}),
    watchExpected,
    phoneAcknowledged: false,
    watchAcknowledged: false,
    status: 'staged',
  };
  const known = devices.migration(staged.id);
  if (known !== undefined) {
    const same =
      known.phoneId === staged.phoneId &&
      known.generation === staged.generation &&
      known.phoneTokenHash === staged.phoneTokenHash &&
      known.watchTokenHash === staged.watchTokenHash &&
      known.watchExpected === staged.watchExpected;
    if (!same) throw ApiError.sentence(409, MIGRATION_CONFLICT);
    sendJson(ctx.res, 200, receipt(known));
    return;
  }
  if (staged.watchExpected) devices.ensureWatchFor(phone, ctx.companion.now());
  devices.stageMigration(staged);
  sendJson(ctx.res, 200, receipt(staged));
}

export async function acknowledgeMigration(ctx: DeviceContext, role: Role): Promise<void> {
  ctx.req.resume();
  const { devices } = ctx.companion;
  const migration = devices.migration(ctx.params.id.toLowerCase());
  const device = requireRole(ctx, role);
  const phoneId = role === 'phone' ? device.id : device.parentId;
  if (migration === undefined || migration.phoneId !== phoneId) throw ApiError.sentence(404, MIGRATION_GONE);
  if (role === 'watch' && !migration.watchExpected) throw ApiError.sentence(409, 'This migration expects no watch.');
  const expected = role === 'phone' ? migration.phoneTokenHash : migration.watchTokenHash;
  if (ctx.caller.presented !== expected) throw ApiError.sentence(403, MIGRATION_NEW_TOKEN);
  devices.acknowledgeMigration(migration, role);
  sendJson(ctx.res, 200, receipt(migration));
}

/** A device unpairs itself (a phone takes its watch along). */
export async function revokeSelf(ctx: DeviceContext): Promise<void> {
  ctx.req.resume();
  const removed = ctx.companion.devices.remove(ctx.caller.device.id);
  await ctx.companion.forget(removed);
  sendJson(ctx.res, 200, { revoked: removed.length > 0 });
}
