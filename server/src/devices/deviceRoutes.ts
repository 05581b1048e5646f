// The account's devices: registered app installs (by install id) and the sessions that belong to no install,
// plus the account's Zinda devices.
import os from 'node:os';
import type { AccountStore, Session } from '../auth/accountStore.js';
import type { Db } from '../database.js';
import { declare, headerFields, patterned, text, z } from '../http/body.js';
import { ApiError } from '../http/respond.js';
import type { Router } from '../http/router.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const DESKTOP_USER_AGENT = 'tarsel-mac';

function canonicalUuid(text: string | undefined): string | undefined {
  const lower = text?.toLowerCase();
  return lower !== undefined && UUID.test(lower) ? lower : undefined;
}

const NO_INSTALL = 'This app did not send a valid install id.';
/** The install a registration names (its id in any case), and the app the request came from. */
const Registration = declare('deviceRoutes.Registration', z.object({
  'x-tarsel-install-id': text(NO_INSTALL)
    .transform((id) => id.toLowerCase())
    .pipe(patterned(NO_INSTALL, UUID)),
  'user-agent': z.string().optional(),
}), 'headers');

/** This machine's platform word: the desktop app that talks to a local server runs on the same machine. */
function hostPlatform(): string {
  switch (process.platform) {
    case 'darwin':
      return 'macos';
    case 'win32':
      return 'windows';
    default:
      return process.platform;
  }
}

export function platformOf(userAgent: string | null): string {
  if (userAgent === null) return 'unknown';
  if (userAgent === DESKTOP_USER_AGENT) return hostPlatform();
  if (/iPhone|iPad|iPod/.test(userAgent)) return 'ios';
  if (/Android/.test(userAgent)) return 'android';
  if (/Macintosh|Mac OS X/.test(userAgent)) return 'macos';
  if (/Windows/.test(userAgent)) return 'windows';
  if (/Linux|X11/.test(userAgent)) return 'linux';
  return 'unknown';
}

function sessionDeviceName(userAgent: string | null): string {
  if (userAgent === DESKTOP_USER_AGENT) return 'Tarsel desktop app';
  if (userAgent !== null && /Mozilla\//.test(userAgent)) return 'Web browser';
  return 'Signed-in session';
}

interface ZindaRow {
  id: string;
  name: string;
  host_kind: string;
  host_id: string;
  public_key_fingerprint: string;
  capabilities: string;
  created_at: number;
  last_seen_at: number;
  revoked_at: number | null;
}

export function registerDeviceRoutes(router: Router<Session>, store: AccountStore, db: Db): void {
  router.authed('POST', '/api/devices/register', async (ctx) => {
    await ctx.body();
    const { 'x-tarsel-install-id': installId, 'user-agent': sentBy } = headerFields(Registration, ctx.req);
    const userAgent = ctx.session.userAgent ?? sentBy ?? null;
    const desktop = userAgent === DESKTOP_USER_AGENT;
    const device = store.registerInstall(
      ctx.session,
      installId,
      desktop ? `Tarsel on ${os.hostname()}` : 'Tarsel app',
      platformOf(userAgent),
    );
    return { body: { ok: true, deviceId: device.id } };
  });

  router.authed('GET', '/api/devices', (ctx) => {
    const installs = store.devicesOfUser(ctx.session.userId).map((d) => ({
      id: d.id,
      name: d.name,
      platform: d.platform,
      lastSeenAt: d.lastSeenAt,
      identity: 'install',
      installId: d.installId,
    }));
    const loose = store
      .sessionsOfUser(ctx.session.userId)
      .filter((s) => s.deviceId === null)
      .map((s) => ({
        id: s.id,
        name: sessionDeviceName(s.userAgent),
        platform: platformOf(s.userAgent),
        lastSeenAt: s.updatedAt,
        identity: 'session',
      }));
    return { body: { devices: [...installs, ...loose] } };
  });

  router.authed('DELETE', '/api/devices/:id', (ctx) => {
    const id = canonicalUuid(ctx.params.id);
    const gone = ApiError.sentence(404, 'That device is no longer on your account.');
    if (id === undefined) throw gone;
    const { userId } = ctx.session;
    let ended = store.removeDevice(userId, id);
    if (ended === undefined) {
      // A device known only by its session: removing it signs that session out.
      const session = store.sessionsOfUser(userId).find((s) => s.id === id && s.deviceId === null);
      if (session === undefined || !store.revokeSession(userId, session.id)) throw gone;
      ended = [session.id];
    }
    return { body: { revoked: true, revokedCurrentSession: ended.includes(ctx.session.id) } };
  });

  const zinda = {
    list: db.prepare<[string], ZindaRow>('SELECT * FROM zinda_devices WHERE user_id = ? ORDER BY created_at, id'),
    get: db.prepare<[string, string], ZindaRow>('SELECT * FROM zinda_devices WHERE id = ? AND user_id = ?'),
    revoke: db.prepare('UPDATE zinda_devices SET revoked_at = ? WHERE id = ? AND user_id = ? AND revoked_at IS NULL'),
  };

  router.authed('GET', '/api/zinda/devices', (ctx) => ({
    body: {
      devices: zinda.list.all(ctx.session.userId).map((d) => ({
        id: d.id,
        name: d.name,
        hostKind: d.host_kind,
        hostId: d.host_id,
        publicKeyFingerprint: d.public_key_fingerprint,
        capabilities: JSON.parse(d.capabilities) as string[],
        createdAt: d.created_at,
        lastSeenAt: d.last_seen_at,
        ...(d.revoked_at !== null ? { revokedAt: d.revoked_at } : {}),
      })),
    },
  }));

  router.authed('DELETE', '/api/zinda/devices/:id', (ctx) => {
    const id = canonicalUuid(ctx.params.id);
    if (id === undefined || zinda.get.get(id, ctx.session.userId) === undefined) {
      throw ApiError.sentence(404, 'That device is no longer on your account.');
    }
    zinda.revoke.run(Date.now(), id, ctx.session.userId);
    return { body: { revoked: true, deviceId: id } };
  });
}
