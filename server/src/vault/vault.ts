// The vault: copies of single files of this computer, kept by the server itself in its data folder as an
// encrypted, content-addressed chunk store. The key comes from a scrypt of the passphrase given at start
// (PELLURY_PASSPHRASE); without it, or with a passphrase that does not open the vault, nothing is read or
// written. Each chunk is sealed with AES-256-GCM and named by a keyed hash of its plain bytes, so equal chunks
// are stored once and the names tell nothing about the content; the catalog of files is sealed the same way.
import { createCipheriv, createDecipheriv, createHash, createHmac, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import type { Worker } from 'node:worker_threads';
import { startWorker } from '../workerThread.js';
import path from 'node:path';
import { writeFileAtomically } from '../settingsFile.js';

export const CHUNK_BYTES = 1024 * 1024;
const SCRYPT = { N: 2 ** 15, r: 8, p: 1, maxmem: 64 * 1024 * 1024 };
const CHECK_TEXT = 'tarsel-vault-v1';
/** A vault name: one plain file name, or a Takeout entry's folders and name, each of letters (of any script), digits, ".", "_" and "-". */
const NAME_PART = /^[\p{L}\p{M}\p{N}._-]+$/u;
/** The longest vault name, in UTF-8 bytes, and the longest part of one (a file name the restore can write). */
export const MAX_VAULT_PATH_BYTES = 1024;
const MAX_PART_BYTES = 255;

export class VaultError extends Error {}

export interface VaultEntry {
  path: string;
  size: number;
  snapshot: string;
  sha256: string;
  chunks: string[];
  /** For a Takeout import: the file's own path inside the Takeout folder, which its vault name stands for. */
  origin?: string;
}

/** A Takeout file that was not imported, and why. */
export interface TakeoutFailure {
  path: string;
  reason: string;
}

interface VaultHeader {
  version: 1;
  salt: string;
  /** The check text sealed with the key: a passphrase that cannot open it is the wrong one. */
  check: string;
}

export function isVaultPath(text: unknown): text is string {
  if (typeof text !== 'string' || Buffer.byteLength(text) > MAX_VAULT_PATH_BYTES) return false;
  const parts = text.split('/');
  return parts.every((p) => NAME_PART.test(p) && Buffer.byteLength(p) <= MAX_PART_BYTES && p !== '.' && p !== '..');
}

/** A label for a backup: its time in UTC to the second, as the vault's file list shows it. */
export const label = (at: number) => `${new Date(at).toISOString().slice(0, 19).replace('T', ' ')} UTC`;

function seal(key: Buffer, plain: Buffer): Buffer {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([nonce, body, cipher.getAuthTag()]);
}

function open(key: Buffer, sealed: Buffer): Buffer | undefined {
  if (sealed.length < 28) return undefined;
  try {
    const decipher = createDecipheriv('aes-256-gcm', key, sealed.subarray(0, 12));
    decipher.setAuthTag(sealed.subarray(sealed.length - 16));
    return Buffer.concat([decipher.update(sealed.subarray(12, sealed.length - 16)), decipher.final()]);
  } catch {
    return undefined;
  }
}

/** A folder itself, not a link to one; `sentence` tells the user what else was found. */
function requireFolder(folder: string, sentence: string): void {
  let stat: fs.Stats;
  try {
    stat = fs.lstatSync(folder);
  } catch {
    throw new VaultError('That folder does not exist.');
  }
  if (!stat.isDirectory()) throw new VaultError(sentence);
}

/** The SHA-256 of a file, read a chunk at a time. */
function fileDigest(file: string): string {
  const hash = createHash('sha256');
  const fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
  try {
    const buffer = Buffer.alloc(CHUNK_BYTES);
    for (let read = fs.readSync(fd, buffer); read > 0; read = fs.readSync(fd, buffer)) hash.update(buffer.subarray(0, read));
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
}

/** What one vault job needs: the open vault's keys, its catalog as it stands, and the job's time label. */
export interface VaultShelfState {
  folder: string;
  key: Uint8Array;
  macKey: Uint8Array;
  entries: VaultEntry[];
  snapshot: string;
}

/**
 * The vault's file work on an open vault: storing, restoring and importing. It runs on the vault's worker
 * thread, one job at a time, and changes the catalog in memory; `saveCatalog` writes it once, at the job's end.
 */
export class VaultShelf {
  private readonly key: Buffer;
  private readonly macKey: Buffer;
  entries: VaultEntry[];
  private readonly folder: string;
  private readonly snapshot: string;

  constructor(state: VaultShelfState) {
    this.folder = state.folder;
    this.key = Buffer.from(state.key);
    this.macKey = Buffer.from(state.macKey);
    this.entries = [...state.entries];
    this.snapshot = state.snapshot;
  }

  saveCatalog(): void {
    writeFileAtomically(path.join(this.folder, 'catalog.bin'), seal(this.key, Buffer.from(JSON.stringify({ files: this.entries }))));
  }

  private chunkFile(name: string): string {
    return path.join(this.folder, 'chunks', name.slice(0, 2), name);
  }

  /** The newest copy of that vault name. */
  newest(vaultPath: string): VaultEntry | undefined {
    return newestOf(this.entries, vaultPath);
  }

  /** Stores a regular file (never one reached through a link) under the vault name; equal chunks are stored once. */
  backUp(localPath: string, vaultPath: string, origin?: string): VaultEntry {
    let fd: number;
    try {
      fd = fs.openSync(localPath, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
    } catch (error) {
      const code = (error as NodeJS.ErrnoException).code;
      throw new VaultError(code === 'ENOENT' ? 'That file does not exist.' : code === 'ELOOP' ? 'Choose the file itself, not a link to it.' : 'That file cannot be read.');
    }
    try {
      if (!fs.fstatSync(fd).isFile()) throw new VaultError('Only a regular file can be backed up.');
      const whole = createHash('sha256');
      const chunks: string[] = [];
      const buffer = Buffer.alloc(CHUNK_BYTES);
      let size = 0;
      for (;;) {
        let filled = 0;
        while (filled < CHUNK_BYTES) {
          const read = fs.readSync(fd, buffer, filled, CHUNK_BYTES - filled, null);
          if (read === 0) break;
          filled += read;
        }
        if (filled === 0) break;
        const plain = buffer.subarray(0, filled);
        whole.update(plain);
        size += filled;
        const name = createHmac('sha256', this.macKey).update(plain).digest('hex');
        const file = this.chunkFile(name);
        if (!fs.existsSync(file)) {
          fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
          writeFileAtomically(file, seal(this.key, plain));
        }
        chunks.push(name);
        if (filled < CHUNK_BYTES) break;
      }
      const entry: VaultEntry = { path: vaultPath, size, snapshot: this.snapshot, sha256: whole.digest('hex'), chunks, ...(origin !== undefined ? { origin } : {}) };
      this.entries.push(entry);
      return entry;
    } finally {
      fs.closeSync(fd);
    }
  }

  /**
   * Writes the newest copy of a vault name into `outDir` under its file name, never over an existing file and
   * never through a link; gives the path written.
   */
  restore(vaultPath: string, outDir: string): { path: string; size: number } {
    const entry = this.newest(vaultPath);
    if (entry === undefined) throw new VaultError('That file is not in the vault.');
    requireFolder(outDir, 'Choose a folder to restore into.');
    const base = vaultPath.split('/').at(-1)!;
    const dot = base.lastIndexOf('.');
    const [stem, extension] = dot > 0 ? [base.slice(0, dot), base.slice(dot)] : [base, ''];
    for (let n = 0; n < 1000; n++) {
      const target = path.join(outDir, n === 0 ? base : `${stem} (${n})${extension}`);
      let fd: number;
      try {
        fd = fs.openSync(target, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, 0o600);
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code === 'EEXIST') continue;
        throw new VaultError('The file cannot be written into that folder.');
      }
      try {
        const whole = createHash('sha256');
        for (const name of entry.chunks) {
          let sealed: Buffer;
          try {
            sealed = fs.readFileSync(this.chunkFile(name));
          } catch {
            throw new VaultError('A part of this file is missing from the vault.');
          }
          const plain = open(this.key, sealed);
          if (plain === undefined || createHmac('sha256', this.macKey).update(plain).digest('hex') !== name) {
            throw new VaultError('A part of this file is damaged in the vault.');
          }
          whole.update(plain);
          fs.writeSync(fd, plain);
        }
        if (whole.digest('hex') !== entry.sha256) throw new VaultError('The restored file does not match its backup.');
      } catch (error) {
        fs.closeSync(fd);
        fs.rmSync(target, { force: true });
        throw error;
      }
      fs.closeSync(fd);
      return { path: target, size: entry.size };
    }
    throw new VaultError('That folder already holds too many copies of this file.');
  }

  /**
   * Backs up every regular file of an unpacked Google Takeout folder under "Takeout/…"; unchanged files are
   * skipped. Names keep their letters in every script; only what a vault name cannot hold becomes "_". Two
   * files whose names come out the same get different vault names (a short suffix made from the file's own
   * path), and a file whose vault name would be too long to restore is not imported: it is counted as failed,
   * with the reason.
   */
  importTakeout(dirPath: string): { imported: number; skippedUnchanged: number; failed: number; failures?: TakeoutFailure[] } {
    requireFolder(dirPath, 'Choose the unpacked Takeout folder.');
    const counts = { imported: 0, skippedUnchanged: 0, failed: 0 };
    const failures: TakeoutFailure[] = [];
    const fail = (origin: string, reason: string) => {
      counts.failed++;
      if (failures.length < MAX_REPORTED_FAILURES) failures.push({ path: origin, reason });
    };
    // Vault names given out in this import, and to which file.
    const claimed = new Map<string, string>();
    const nameFor = (origin: string, parts: string[]): string => {
      const plain = ['Takeout', ...parts].join('/');
      const owner = claimed.get(plain) ?? this.newest(plain)?.origin;
      if (owner === undefined || owner === origin) return plain;
      return ['Takeout', ...parts.slice(0, -1), withSuffix(parts.at(-1)!, createHash('sha256').update(origin).digest('hex').slice(0, 8))].join('/');
    };
    const walk = (folder: string, parts: string[], originParts: string[]) => {
      const items = fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      for (const item of items) {
        const full = path.join(folder, item.name);
        if (item.isDirectory()) walk(full, [...parts, vaultName(item.name)], [...originParts, item.name]);
        else if (item.isFile()) {
          const origin = [...originParts, item.name].join('/');
          const vaultPath = nameFor(origin, [...parts, vaultName(item.name)]);
          if (!isVaultPath(vaultPath)) {
            fail(origin, `Its name in the vault would be longer than ${MAX_VAULT_PATH_BYTES.toLocaleString('en-US')} bytes (or a part of it longer than ${MAX_PART_BYTES}), so it could not be restored.`);
            continue;
          }
          claimed.set(vaultPath, origin);
          try {
            const digest = fileDigest(full);
            if (this.newest(vaultPath)?.sha256 === digest) counts.skippedUnchanged++;
            else {
              this.backUp(full, vaultPath, origin);
              counts.imported++;
            }
          } catch {
            fail(origin, 'It could not be read.');
          }
        }
      }
    };
    walk(dirPath, [], []);
    return failures.length > 0 ? { ...counts, failures } : counts;
  }
}


/** The newest copy of a vault name in a catalog, which keeps copies oldest first. */
function newestOf(entries: VaultEntry[], vaultPath: string): VaultEntry | undefined {
  for (let i = entries.length - 1; i >= 0; i--) if (entries[i].path === vaultPath) return entries[i];
  return undefined;
}

/** A job for the vault's worker thread. */
export type VaultJob =
  | { kind: 'backup'; localPath: string; vaultPath: string }
  | { kind: 'restore'; vaultPath: string; outDir: string }
  | { kind: 'takeout'; dirPath: string };

/** The worker's answer: the job's result and the catalog after it, or the sentence of a refusal. */
export type VaultJobReply = { ok: true; result: unknown; entries: VaultEntry[] } | { ok: false; sentence?: string; detail?: string };

export type TakeoutResult = { imported: number; skippedUnchanged: number; failed: number; failures?: TakeoutFailure[] };

export class Vault {
  private key?: Buffer;
  private macKey?: Buffer;
  private entries: VaultEntry[] = [];
  /** The job under way: vault jobs run one after another, each on a worker thread of its own. */
  private queue: Promise<unknown> = Promise.resolve();
  private worker?: Worker;
  private jobCount = 0;
  private waiting?: { id: number; resolve: (reply: unknown) => void; reject: (error: Error) => void };

  constructor(
    private readonly folder: string,
    passphrase: string | undefined,
    private readonly now: () => number,
  ) {
    if (passphrase === undefined) return;
    fs.mkdirSync(path.join(folder, 'chunks'), { recursive: true, mode: 0o700 });
    const headerFile = path.join(folder, 'vault.json');
    let header: VaultHeader;
    try {
      header = JSON.parse(fs.readFileSync(headerFile, 'utf8')) as VaultHeader;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'ENOENT') throw new VaultError('the vault header cannot be read');
      const salt = randomBytes(16);
      const key = this.derive(passphrase, salt);
      header = { version: 1, salt: salt.toString('base64'), check: seal(key, Buffer.from(CHECK_TEXT)).toString('base64') };
      writeFileAtomically(headerFile, JSON.stringify(header));
    }
    const key = this.derive(passphrase, Buffer.from(header.salt, 'base64'));
    const opened = open(key, Buffer.from(header.check, 'base64'));
    if (opened === undefined || !timingSafeEqual(opened, Buffer.from(CHECK_TEXT))) {
      console.log('[server] the vault passphrase does not open this vault: the vault stays locked');
      return;
    }
    this.key = key;
    this.macKey = createHash('sha256').update(Buffer.concat([Buffer.from('chunk-names'), key])).digest();
    this.entries = this.readCatalog();
  }

  get unlocked(): boolean {
    return this.key !== undefined;
  }

  private derive(passphrase: string, salt: Buffer): Buffer {
    return scryptSync(passphrase.normalize('NFC'), salt, 32, SCRYPT);
  }

  private requireKey(): Buffer {
    if (this.key === undefined) throw new VaultError('The vault is locked. Start the server with PELLURY_PASSPHRASE set to back up or restore.');
    return this.key;
  }

  private readCatalog(): VaultEntry[] {
    let sealed: Buffer;
    try {
      sealed = fs.readFileSync(path.join(this.folder, 'catalog.bin'));
    } catch {
      return [];
    }
    const plain = open(this.requireKey(), sealed);
    if (plain === undefined) throw new VaultError('the vault catalog is damaged');
    return (JSON.parse(plain.toString('utf8')) as { files: VaultEntry[] }).files;
  }

  /** Every vault name once, with its newest copy, newest first; older copies stay in the vault. */
  files(): VaultEntry[] {
    const seen = new Set<string>();
    const newest: VaultEntry[] = [];
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const entry = this.entries[i];
      if (seen.has(entry.path)) continue;
      seen.add(entry.path);
      newest.push(entry);
    }
    return newest;
  }

  lastSnapshot(): string | undefined {
    return this.entries.at(-1)?.snapshot;
  }

  /** The newest copy of that vault name. */
  newest(vaultPath: string): VaultEntry | undefined {
    return newestOf(this.entries, vaultPath);
  }

  backUp(localPath: string, vaultPath: string): Promise<VaultEntry> {
    return this.run({ kind: 'backup', localPath, vaultPath }) as Promise<VaultEntry>;
  }

  /** Writes the newest copy of a vault name into `outDir`, never over an existing file; gives the path written. */
  restore(vaultPath: string, outDir: string): Promise<{ path: string; size: number }> {
    return this.run({ kind: 'restore', vaultPath, outDir }) as Promise<{ path: string; size: number }>;
  }

  importTakeout(dirPath: string): Promise<TakeoutResult> {
    return this.run({ kind: 'takeout', dirPath }) as Promise<TakeoutResult>;
  }

  /** Queues the job behind the one under way; the catalog the job leaves becomes the vault's. */
  private run(job: VaultJob): Promise<unknown> {
    const next = this.queue.then(() => this.runNow(job));
    this.queue = next.catch(() => undefined);
    return next;
  }

  private runNow(job: VaultJob): Promise<unknown> {
    const key = this.requireKey();
    const state: VaultShelfState = { folder: this.folder, key, macKey: this.macKey!, entries: this.entries, snapshot: label(this.now()) };
    const worker = this.workerThread();
    const id = ++this.jobCount;
    return new Promise((resolve, reject) => {
      this.waiting = { id, resolve, reject };
      worker.postMessage({ id, state, job });
    }).then((reply) => {
      const answer = reply as VaultJobReply;
      if (answer.ok) {
        this.entries = answer.entries;
        return answer.result;
      }
      if (answer.sentence !== undefined) throw new VaultError(answer.sentence);
      throw new Error(answer.detail ?? 'the vault job failed');
    });
  }

  /** The vault's worker, started with the first job and kept for the next ones; it never keeps the process alive. */
  private workerThread(): Worker {
    if (this.worker !== undefined) return this.worker;
    const worker = startWorker(import.meta.url, 'vaultWorker');
    worker.on('message', ({ id, reply }: { id: number; reply: VaultJobReply }) => {
      if (this.waiting?.id !== id) return;
      const { resolve } = this.waiting;
      this.waiting = undefined;
      resolve(reply);
    });
    const lost = (error: Error) => {
      if (this.worker === worker) this.worker = undefined;
      const waiting = this.waiting;
      this.waiting = undefined;
      waiting?.reject(error);
    };
    worker.on('error', lost);
    worker.on('exit', (code) => lost(new Error(`the vault worker ended with ${code}`)));
    // Only after the listeners: adding a 'message' listener refs the worker's port again.
    worker.unref();
    this.worker = worker;
    return worker;
  }

  /** Ends the worker, failing a job still running; the server calls this when it closes. */
  async close(): Promise<void> {
    const worker = this.worker;
    this.worker = undefined;
    if (worker !== undefined) await worker.terminate();
  }
}

/** The most failed files an import names (the count covers them all). */
const MAX_REPORTED_FAILURES = 100;

/** One part of a Takeout name as the vault keeps it: what a vault name cannot hold (a control character, punctuation, a space) becomes "_". */
function vaultName(part: string): string {
  const kept = part.replace(/[^\p{L}\p{M}\p{N}._-]/gu, '_');
  return kept === '' || kept === '.' || kept === '..' ? '_'.repeat(Math.max(1, kept.length)) : kept;
}

/** The name with a suffix before its extension: "photo.jpg" and "a1b2c3d4" give "photo-a1b2c3d4.jpg". */
function withSuffix(name: string, suffix: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}-${suffix}${name.slice(dot)}` : `${name}-${suffix}`;
}
