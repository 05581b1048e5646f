// The paired devices, their bearer tokens (kept only as SHA-256) and the staged credential migrations, kept in
// devices.json in the state folder. A phone pairs through an invitation; a watch is a child of its phone with
// at most the phone's access; when the companion follows the local server, each phone also holds the session
// of its account that the server gave it at pairing, and its watch uses the phone's.
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import path from 'node:path';
import { readFileIfPresent, writePrivateFile } from './stateFolder.js';

export const DEVICES_FILE = 'devices.json';
export type Access = 'full' | 'approvals';
export type Role = 'phone' | 'watch';

export interface DeviceSession {
  id: string;
  cookieName: string;
  cookieValue: string;
}

export interface DeviceRecord {
  id: string;
  name: string;
  createdAt: number;
  lastSeenAt: number;
  access: Access;
  role: Role;
  /** The phone of a watch. */
  parentId?: string;
  /** The phone's own stable id: pairing again with the same one replaces the old record. */
  phoneDeviceId?: string;
  /** Hex SHA-256 of the bearer token; null while a watch waits for its first credential. */
  tokenHash: string | null;
  /** A watch's credential generation and whether the watch confirmed it. */
  generation?: number;
  acknowledged?: boolean;
  /** The account server the device paired with ("local" for the local server) and its account there. */
  accountOrigin: string;
  accountId: string;
  session?: DeviceSession;
  requiresRePair?: boolean;
}

export interface MigrationRecord {
  id: string;
  phoneId: string;
  generation: number;
  phoneTokenHash: string;
  watchTokenHash?: string;
  watchExpected: boolean;
  phoneAcknowledged: boolean;
  watchAcknowledged: boolean;
  status: 'staged' | 'complete';
}

interface StoredFile {
  version: 1;
  devices: DeviceRecord[];
  migrations: MigrationRecord[];
}

export const TOKEN_FORM = /^zuv_[A-Za-z0-9_-]{43}$/;

export function newDeviceToken(): string {
  return `zuv_${randomBytes(32).toString('base64url')}`;
}

export function tokenHash(token: string): string {
  return createHash('sha256').update(token, 'utf8').digest('hex');
}

function sameHash(a: Buffer, hex: string | null | undefined): boolean {
  if (hex === null || hex === undefined || hex.length !== 64) return false;
  return timingSafeEqual(a, Buffer.from(hex, 'hex'));
}

export interface Caller {
  device: DeviceRecord;
  /** The hash of the token the caller presented (an acknowledgement must come with the staged new token). */
  presented: string;
}

export class DeviceStore {
  private devices: DeviceRecord[] = [];
  private migrations: MigrationRecord[] = [];
  private readonly file: string;
  private saveTimer: NodeJS.Timeout | undefined;

  constructor(dir: string) {
    this.file = path.join(dir, DEVICES_FILE);
    const text = readFileIfPresent(this.file);
    if (text !== undefined) {
      const stored = JSON.parse(text) as StoredFile;
      this.devices = Array.isArray(stored.devices) ? stored.devices : [];
      this.migrations = Array.isArray(stored.migrations) ? stored.migrations : [];
    }
  }

  all(): readonly DeviceRecord[] {
    return this.devices;
  }

  byId(id: string): DeviceRecord | undefined {
    return this.devices.find((d) => d.id === id);
  }

  childrenOf(id: string): DeviceRecord[] {
    return this.devices.filter((d) => d.parentId === id);
  }

  /** The phone whose session and account a device uses: itself, or a watch's phone. */
  phoneOf(device: DeviceRecord): DeviceRecord | undefined {
    return device.role === 'phone' ? device : this.byId(device.parentId ?? '');
  }

  /**
   * The device a bearer token belongs to: its current token, or the new token of a staged migration. Every
   * kept hash is compared, each in constant time.
   */
  authenticate(token: string): Caller | undefined {
    if (!TOKEN_FORM.test(token)) return undefined;
    const presented = tokenHash(token);
    const digest = Buffer.from(presented, 'hex');
    let found: DeviceRecord | undefined;
    for (const device of this.devices) if (sameHash(digest, device.tokenHash)) found = device;
    for (const migration of this.migrations) {
      if (migration.status !== 'staged') continue;
      if (sameHash(digest, migration.phoneTokenHash)) found = this.byId(migration.phoneId);
      if (sameHash(digest, migration.watchTokenHash)) found = this.childrenOf(migration.phoneId)[0];
    }
    return found === undefined ? undefined : { device: found, presented };
  }

  /** Adds a paired phone, replacing the record (and watch) of an earlier pairing of the same phone; gives the replaced records. */
  addPhone(record: DeviceRecord): DeviceRecord[] {
    const replaced = this.devices.filter((d) => d.role === 'phone' && d.phoneDeviceId !== undefined && d.phoneDeviceId === record.phoneDeviceId);
    const removed = replaced.flatMap((d) => this.detach(d.id));
    this.devices.push(record);
    this.save();
    return removed;
  }

  /** Removes a device and, for a phone, its watch; gives the removed records. */
  remove(id: string): DeviceRecord[] {
    const removed = this.detach(id);
    if (removed.length > 0) this.save();
    return removed;
  }

  private detach(id: string): DeviceRecord[] {
    const device = this.byId(id);
    if (device === undefined) return [];
    const removed = [device, ...(device.role === 'phone' ? this.childrenOf(id) : [])];
    const gone = new Set(removed.map((d) => d.id));
    this.devices = this.devices.filter((d) => !gone.has(d.id));
    this.migrations = this.migrations.filter((m) => !gone.has(m.phoneId));
    return removed;
  }

  /**
   * Changes a device's access. A watch may not get more than its phone (undefined: refused); a phone that is
   * limited limits its watch too. Gives the devices whose access changed.
   */
  setAccess(id: string, access: Access): DeviceRecord[] | undefined {
    const device = this.byId(id);
    if (device === undefined) return undefined;
    if (device.role === 'watch' && access === 'full' && this.phoneOf(device)?.access !== 'full') return undefined;
    const affected = [device, ...(device.role === 'phone' && access === 'approvals' ? this.childrenOf(id) : [])];
    const changed = affected.filter((d) => d.access !== access);
    for (const d of changed) d.access = access;
    if (changed.length > 0) this.save();
    return changed;
  }

  /** Records that the device made an authenticated request; written a little later with the next change. */
  touch(device: DeviceRecord, now: number): void {
    device.lastSeenAt = now;
    if (this.saveTimer === undefined) {
      this.saveTimer = setTimeout(() => this.save(), 2000);
      this.saveTimer.unref();
    }
  }

  markRequiresRePair(device: DeviceRecord): void {
    if (device.requiresRePair === true) return;
    device.requiresRePair = true;
    this.save();
  }

  /** Sets a phone's watch credential: a new watch record, or the existing one with a new token and generation. */
  setWatch(phone: DeviceRecord, generation: number, hash: string, now: number): DeviceRecord {
    const watch = this.ensureWatchFor(phone, now);
    watch.tokenHash = hash;
    watch.generation = generation;
    watch.acknowledged = false;
    this.save();
    return watch;
  }

  acknowledgeWatch(watch: DeviceRecord, generation: number): boolean {
    if (watch.generation !== generation) return false;
    if (watch.acknowledged !== true) {
      watch.acknowledged = true;
      this.save();
    }
    return true;
  }

  migration(id: string): MigrationRecord | undefined {
    return this.migrations.find((m) => m.id === id);
  }

  /** Stages a migration, replacing an unfinished one of the same phone. */
  stageMigration(migration: MigrationRecord): void {
    this.migrations = this.migrations.filter((m) => m.phoneId !== migration.phoneId || m.status === 'complete');
    this.migrations.push(migration);
    this.save();
  }

  /**
   * Notes an acknowledgement; once every expected role has acknowledged, the new tokens replace the old
   * ones, which stop working.
   */
  acknowledgeMigration(migration: MigrationRecord, role: Role): void {
    if (role === 'phone') migration.phoneAcknowledged = true;
    else migration.watchAcknowledged = true;
    if (migration.status === 'staged' && migration.phoneAcknowledged && (!migration.watchExpected || migration.watchAcknowledged)) {
      migration.status = 'complete';
      const phone = this.byId(migration.phoneId);
      if (phone !== undefined) phone.tokenHash = migration.phoneTokenHash;
      const watch = phone && this.childrenOf(phone.id)[0];
      if (watch !== undefined && migration.watchTokenHash !== undefined) {
        watch.tokenHash = migration.watchTokenHash;
        watch.generation = migration.generation;
        watch.acknowledged = true;
      }
    }
    this.save();
  }

  /** A watch record waiting for the credential a migration stages for it. */
  ensureWatchFor(phone: DeviceRecord, now: number): DeviceRecord {
    const existing = this.childrenOf(phone.id)[0];
    if (existing !== undefined) return existing;
    const watch: DeviceRecord = {
      id: newDeviceId(),
      name: `${phone.name} watch`,
      createdAt: now,
      lastSeenAt: now,
      access: phone.access,
      role: 'watch',
      parentId: phone.id,
      tokenHash: null,
      accountOrigin: phone.accountOrigin,
      accountId: phone.accountId,
    };
    this.devices.push(watch);
    return watch;
  }

  save(): void {
    if (this.saveTimer !== undefined) {
      clearTimeout(this.saveTimer);
      this.saveTimer = undefined;
    }
    const stored: StoredFile = { version: 1, devices: this.devices, migrations: this.migrations };
    writePrivateFile(this.file, JSON.stringify(stored, null, 1));
  }

  /** Writes a pending last-seen change now (at stop). */
  flush(): void {
    if (this.saveTimer !== undefined) this.save();
  }
}

export function newDeviceId(): string {
  return `d${randomBytes(12).toString('base64url')}`;
}
