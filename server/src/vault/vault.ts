// The vault: copies of single files of this computer, kept by the server itself in its data folder as an
// encrypted, content-addressed chunk store. The key comes from a scrypt of the passphrase given at start
// (PELLURY_PASSPHRASE); without it, or with a passphrase that does not open the vault, nothing is read or
// written. Each chunk is sealed with AES-256-GCM and named by a keyed hash of its plain bytes, so equal chunks
// are stored once and the names tell nothing about the content; the catalog of files is sealed the same way.
import { createCipheriv, createDecipheriv, createHash, createHmac, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { writeFileAtomically } from '../settingsFile.js';

export const CHUNK_BYTES = 1024 * 1024;
const SCRYPT = { N: 2 ** 15, r: 8, p: 1, maxmem: 64 * 1024 * 1024 };
const CHECK_TEXT = 'tarsel-vault-v1';
/** A vault name: one plain file name, or a Takeout entry's folders and name, each of these characters. */
const NAME_PART = /^[A-Za-z0-9._-]{1,255}$/;

export class VaultError extends Error {}

export interface VaultEntry {
  path: string;
  size: number;
  snapshot: string;
  sha256: string;
  chunks: string[];
}

interface VaultHeader {
  version: 1;
  salt: string;
  /** The check text sealed with the key: a passphrase that cannot open it is the wrong one. */
  check: string;
}

export function isVaultPath(text: unknown): text is string {
  if (typeof text !== 'string' || Buffer.byteLength(text) > 1024) return false;
  const parts = text.split('/');
  return parts.every((p) => NAME_PART.test(p) && p !== '.' && p !== '..');
}

/** A label for a backup: its time in UTC to the second, as the vault's file list shows it. */
const label = (at: number) => `${new Date(at).toISOString().slice(0, 19).replace('T', ' ')} UTC`;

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

export class Vault {
  private key?: Buffer;
  private macKey?: Buffer;
  private entries: VaultEntry[] = [];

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
      header = { version: 1, salt: salt.toString('base64'), check: this.seal(key, Buffer.from(CHECK_TEXT)).toString('base64') };
      writeFileAtomically(headerFile, JSON.stringify(header));
    }
    const key = this.derive(passphrase, Buffer.from(header.salt, 'base64'));
    const opened = this.open(key, Buffer.from(header.check, 'base64'));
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

  private seal(key: Buffer, plain: Buffer): Buffer {
    const nonce = randomBytes(12);
    const cipher = createCipheriv('aes-256-gcm', key, nonce);
    const body = Buffer.concat([cipher.update(plain), cipher.final()]);
    return Buffer.concat([nonce, body, cipher.getAuthTag()]);
  }

  private open(key: Buffer, sealed: Buffer): Buffer | undefined {
    if (sealed.length < 28) return undefined;
    try {
      const decipher = createDecipheriv('aes-256-gcm', key, sealed.subarray(0, 12));
      decipher.setAuthTag(sealed.subarray(sealed.length - 16));
      return Buffer.concat([decipher.update(sealed.subarray(12, sealed.length - 16)), decipher.final()]);
    } catch {
      return undefined;
    }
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
    const plain = this.open(this.requireKey(), sealed);
    if (plain === undefined) throw new VaultError('the vault catalog is damaged');
    return (JSON.parse(plain.toString('utf8')) as { files: VaultEntry[] }).files;
  }

  private saveCatalog(entries: VaultEntry[]): void {
    writeFileAtomically(path.join(this.folder, 'catalog.bin'), this.seal(this.requireKey(), Buffer.from(JSON.stringify({ files: entries }))));
    this.entries = entries;
  }

  private chunkFile(name: string): string {
    return path.join(this.folder, 'chunks', name.slice(0, 2), name);
  }

  files(): VaultEntry[] {
    return this.entries;
  }

  lastSnapshot(): string | undefined {
    return this.entries.at(-1)?.snapshot;
  }

  /** The newest copy of that vault name. */
  newest(vaultPath: string): VaultEntry | undefined {
    for (let i = this.entries.length - 1; i >= 0; i--) if (this.entries[i].path === vaultPath) return this.entries[i];
    return undefined;
  }

  /** Stores a regular file (never one reached through a link) under the vault name; equal chunks are stored once. */
  backUp(localPath: string, vaultPath: string): VaultEntry {
    const key = this.requireKey();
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
        const name = createHmac('sha256', this.macKey!).update(plain).digest('hex');
        const file = this.chunkFile(name);
        if (!fs.existsSync(file)) {
          fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
          writeFileAtomically(file, this.seal(key, plain));
        }
        chunks.push(name);
        if (filled < CHUNK_BYTES) break;
      }
      const entry: VaultEntry = { path: vaultPath, size, snapshot: label(this.now()), sha256: whole.digest('hex'), chunks };
      this.saveCatalog([...this.entries, entry]);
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
    const key = this.requireKey();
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
          const plain = this.open(key, sealed);
          if (plain === undefined || createHmac('sha256', this.macKey!).update(plain).digest('hex') !== name) {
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

  /** Backs up every regular file of an unpacked Google Takeout folder under "Takeout/…"; unchanged files are skipped. */
  importTakeout(dirPath: string): { imported: number; skippedUnchanged: number; failed: number } {
    this.requireKey();
    requireFolder(dirPath, 'Choose the unpacked Takeout folder.');
    const counts = { imported: 0, skippedUnchanged: 0, failed: 0 };
    const safe = (part: string) => part.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.{1,2}$/, '_') || '_';
    const walk = (folder: string, parts: string[]) => {
      for (const item of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, item.name);
        if (item.isDirectory()) walk(full, [...parts, safe(item.name)]);
        else if (item.isFile()) {
          const vaultPath = ['Takeout', ...parts, safe(item.name)].join('/');
          try {
            const digest = fileDigest(full);
            if (this.newest(vaultPath)?.sha256 === digest) counts.skippedUnchanged++;
            else {
              this.backUp(full, vaultPath);
              counts.imported++;
            }
          } catch {
            counts.failed++;
          }
        }
      }
    };
    walk(dirPath, []);
    return counts;
  }
}
