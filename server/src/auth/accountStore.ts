// Accounts, their signed-in sessions and their registered app installs, in the database.
// Session tokens live only in the client's cookie; the database keeps their SHA-256.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import type { Db } from '../database.js';

export const SESSION_LIFETIME_MS = 30 * 24 * 3600 * 1000;
/** A session's expiry moves forward on use, at most this often (saves a write per request). */
const SESSION_REFRESH_MS = 3600 * 1000;

export interface User {
  id: string;
  email: string;
  name: string;
  passwordHash: string | null;
  isOwner: boolean;
  /** The owner let this account use this computer (commands, working folders, local files). */
  machinePowers: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface Session {
  id: string;
  userId: string;
  userAgent: string | null;
  deviceId: string | null;
  createdAt: number;
  updatedAt: number;
  expiresAt: number;
}

export interface Device {
  id: string;
  userId: string;
  installId: string;
  name: string;
  platform: string;
  createdAt: number;
  lastSeenAt: number;
}

interface UserRow {
  id: string;
  email: string;
  name: string;
  password_hash: string | null;
  is_owner: number;
  machine_powers: number;
  created_at: number;
  updated_at: number;
}
interface SessionRow {
  id: string;
  user_id: string;
  user_agent: string | null;
  device_id: string | null;
  created_at: number;
  updated_at: number;
  expires_at: number;
}
interface DeviceRow {
  id: string;
  user_id: string;
  install_id: string;
  name: string;
  platform: string;
  created_at: number;
  last_seen_at: number;
}

const toUser = (r: UserRow): User => ({
  id: r.id,
  email: r.email,
  name: r.name,
  passwordHash: r.password_hash,
  isOwner: r.is_owner === 1,
  machinePowers: r.machine_powers === 1,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});
const toSession = (r: SessionRow): Session => ({
  id: r.id,
  userId: r.user_id,
  userAgent: r.user_agent,
  deviceId: r.device_id,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
  expiresAt: r.expires_at,
});
const toDevice = (r: DeviceRow): Device => ({
  id: r.id,
  userId: r.user_id,
  installId: r.install_id,
  name: r.name,
  platform: r.platform,
  createdAt: r.created_at,
  lastSeenAt: r.last_seen_at,
});

export function hashToken(token: string): string {
  return createHash('sha256').update(token, 'utf8').digest('hex');
}

export class EmailTakenError extends Error {}

export class AccountStore {
  /** Told the ids of sessions that were just revoked (their open event streams end at once). */
  sessionsEnded: (sessionIds: string[]) => void = () => undefined;

  private readonly s;

  constructor(
    private readonly db: Db,
    private readonly now: () => number = Date.now,
  ) {
    this.s = {
      userByEmail: db.prepare<[string], UserRow>('SELECT * FROM users WHERE email = ?'),
      userById: db.prepare<[string], UserRow>('SELECT * FROM users WHERE id = ?'),
      anyUser: db.prepare<[], { one: number }>('SELECT 1 AS one FROM users LIMIT 1'),
      insertUser: db.prepare(
        'INSERT INTO users (id, email, name, password_hash, is_owner, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      ),
      renameUser: db.prepare('UPDATE users SET name = ?, updated_at = ? WHERE id = ?'),
      allUsers: db.prepare<[], UserRow>('SELECT * FROM users ORDER BY created_at, rowid'),
      setMachinePowers: db.prepare('UPDATE users SET machine_powers = ?, updated_at = ? WHERE id = ? AND is_owner = 0'),
      replaceHash: db.prepare('UPDATE users SET password_hash = ? WHERE id = ? AND password_hash = ?'),
      insertSession: db.prepare(
        'INSERT INTO sessions (id, user_id, token_hash, user_agent, device_id, created_at, updated_at, expires_at, companion_key_hash) VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?)',
      ),
      companionSessionIds: db.prepare<[string], { id: string }>('SELECT id FROM sessions WHERE companion_key_hash = ?'),
      deleteSessionById: db.prepare('DELETE FROM sessions WHERE id = ?'),
      sessionByTokenHash: db.prepare<[string, number], SessionRow>(
        'SELECT * FROM sessions WHERE token_hash = ? AND expires_at > ?',
      ),
      touchSession: db.prepare('UPDATE sessions SET updated_at = ?, expires_at = ? WHERE id = ?'),
      sessionsOfUser: db.prepare<[string, number], SessionRow>(
        'SELECT * FROM sessions WHERE user_id = ? AND expires_at > ? ORDER BY created_at DESC, id',
      ),
      deleteSession: db.prepare('DELETE FROM sessions WHERE id = ? AND user_id = ?'),
      deleteOtherSessions: db.prepare('DELETE FROM sessions WHERE user_id = ? AND id <> ?'),
      otherSessionIds: db.prepare<[string, string], { id: string }>('SELECT id FROM sessions WHERE user_id = ? AND id <> ?'),
      deleteExpiredSessions: db.prepare('DELETE FROM sessions WHERE expires_at <= ?'),
      linkSession: db.prepare('UPDATE sessions SET device_id = ? WHERE id = ?'),
      deviceByInstall: db.prepare<[string, string], DeviceRow>('SELECT * FROM devices WHERE user_id = ? AND install_id = ?'),
      deviceById: db.prepare<[string, string], DeviceRow>('SELECT * FROM devices WHERE id = ? AND user_id = ?'),
      devicesOfUser: db.prepare<[string], DeviceRow>('SELECT * FROM devices WHERE user_id = ? ORDER BY created_at, id'),
      insertDevice: db.prepare(
        'INSERT INTO devices (id, user_id, install_id, name, platform, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      ),
      updateDevice: db.prepare('UPDATE devices SET name = ?, platform = ?, last_seen_at = ? WHERE id = ?'),
      touchDevice: db.prepare('UPDATE devices SET last_seen_at = ? WHERE id = ?'),
      deleteDevice: db.prepare('DELETE FROM devices WHERE id = ? AND user_id = ?'),
      deleteSessionsOfDevice: db.prepare<[string, string]>('DELETE FROM sessions WHERE device_id = ? AND user_id = ?'),
      sessionIdsOfDevice: db.prepare<[string, string], { id: string }>(
        'SELECT id FROM sessions WHERE device_id = ? AND user_id = ?',
      ),
    };
  }

  userByEmail(email: string): User | undefined {
    const row = this.s.userByEmail.get(email);
    return row && toUser(row);
  }

  userById(id: string): User | undefined {
    const row = this.s.userById.get(id);
    return row && toUser(row);
  }

  /** Creates an account; the first account of a data folder is its owner. */
  createUser(email: string, name: string, passwordHash: string | null): User {
    return this.db.transaction(() => {
      if (this.s.userByEmail.get(email)) throw new EmailTakenError(email);
      const now = this.now();
      const id = randomBytes(18).toString('base64url');
      const isOwner = this.s.anyUser.get() === undefined;
      this.s.insertUser.run(id, email, name, passwordHash, isOwner ? 1 : 0, now, now);
      return this.userById(id)!;
    }).immediate();
  }

  /** Every account, the owner first. */
  users(): User[] {
    return this.s.allUsers.all().map(toUser);
  }

  /** Lets a non-owner account use this computer, or stops it; false when there is no such non-owner account. */
  setMachinePowers(id: string, on: boolean): boolean {
    return this.s.setMachinePowers.run(on ? 1 : 0, this.now(), id).changes > 0;
  }

  renameUser(id: string, name: string): void {
    this.s.renameUser.run(name, this.now(), id);
  }

  /** Stores the password's new hash, unless the hash changed meanwhile (the password was changed). */
  replacePasswordHash(id: string, previous: string, next: string): void {
    this.s.replaceHash.run(next, id, previous);
  }

  /**
   * Starts a session and returns the token for the cookie (shown nowhere else). A session made for a phone
   * paired through the companion carries the hash of the companion's key, which later lets the companion sign
   * out the sessions it no longer holds.
   */
  createSession(userId: string, userAgent: string | null, companionKeyHash: string | null = null): { token: string; session: Session } {
    const now = this.now();
    const token = randomBytes(32).toString('base64url');
    const id = randomUUID();
    this.s.deleteExpiredSessions.run(now);
    this.s.insertSession.run(id, userId, hashToken(token), userAgent, now, now, now + SESSION_LIFETIME_MS, companionKeyHash);
    return {
      token,
      session: { id, userId, userAgent, deviceId: null, createdAt: now, updatedAt: now, expiresAt: now + SESSION_LIFETIME_MS },
    };
  }

  /** The live session of a token, its expiry moved forward when it was last refreshed long enough ago. */
  sessionForToken(token: string): Session | undefined {
    const now = this.now();
    const row = this.s.sessionByTokenHash.get(hashToken(token), now);
    if (row === undefined) return undefined;
    const session = toSession(row);
    if (now - session.updatedAt >= SESSION_REFRESH_MS) {
      session.updatedAt = now;
      session.expiresAt = now + SESSION_LIFETIME_MS;
      this.s.touchSession.run(now, session.expiresAt, session.id);
      if (session.deviceId !== null) this.s.touchDevice.run(now, session.deviceId);
    }
    return session;
  }

  sessionsOfUser(userId: string): Session[] {
    return this.s.sessionsOfUser.all(userId, this.now()).map(toSession);
  }

  revokeSession(userId: string, sessionId: string): boolean {
    const revoked = this.s.deleteSession.run(sessionId, userId).changes > 0;
    if (revoked) this.sessionsEnded([sessionId]);
    return revoked;
  }

  /** Ends every session made for the companion with this key hash except those it still holds; gives how many ended. */
  revokeCompanionSessions(companionKeyHash: string, keep: ReadonlySet<string>): number {
    const ended = this.db.transaction(() => {
      const ids = this.s.companionSessionIds.all(companionKeyHash).map((r) => r.id).filter((id) => !keep.has(id));
      for (const id of ids) this.s.deleteSessionById.run(id);
      return ids;
    }).immediate();
    if (ended.length > 0) this.sessionsEnded(ended);
    return ended.length;
  }

  revokeOtherSessions(userId: string, keepSessionId: string): number {
    const ended = this.db.transaction(() => {
      const ids = this.s.otherSessionIds.all(userId, keepSessionId).map((r) => r.id);
      this.s.deleteOtherSessions.run(userId, keepSessionId);
      return ids;
    }).immediate();
    this.sessionsEnded(ended);
    return ended.length;
  }

  /** Adds or refreshes the install's device and links the session to it. */
  registerInstall(session: Session, installId: string, name: string, platform: string): Device {
    return this.db.transaction(() => {
      const now = this.now();
      const existing = this.s.deviceByInstall.get(session.userId, installId);
      let id: string;
      if (existing) {
        id = existing.id;
        this.s.updateDevice.run(name, platform, now, id);
      } else {
        id = randomUUID();
        this.s.insertDevice.run(id, session.userId, installId, name, platform, now, now);
      }
      this.s.linkSession.run(id, session.id);
      return toDevice(this.s.deviceById.get(id, session.userId)!);
    }).immediate();
  }

  devicesOfUser(userId: string): Device[] {
    return this.s.devicesOfUser.all(userId).map(toDevice);
  }

  /**
   * Removes an install device and ends its sessions. Returns the ended session ids, or undefined when the
   * account has no such device.
   */
  removeDevice(userId: string, deviceId: string): string[] | undefined {
    const ended = this.db.transaction(() => {
      if (this.s.deviceById.get(deviceId, userId) === undefined) return undefined;
      const ended = this.s.sessionIdsOfDevice.all(deviceId, userId).map((r) => r.id);
      this.s.deleteSessionsOfDevice.run(deviceId, userId);
      this.s.deleteDevice.run(deviceId, userId);
      return ended;
    }).immediate();
    if (ended !== undefined) this.sessionsEnded(ended);
    return ended;
  }
}
