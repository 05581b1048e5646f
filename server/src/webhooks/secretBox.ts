// Webhook secrets are needed again to check each call's signature, so they cannot be kept as hashes: they are
// kept encrypted (AES-256-GCM) with a key of their own in the data folder, readable by this user only.
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const KEY_FILE = 'webhook-secrets.key';

export class SecretBox {
  private loaded?: Buffer;

  /** The key is read (or made) when the first secret is sealed or opened. */
  constructor(private readonly dataDir: string) {}

  private get key(): Buffer {
    this.loaded ??= SecretBox.loadKey(this.dataDir);
    return this.loaded;
  }

  private static loadKey(dataDir: string): Buffer {
    const file = path.join(dataDir, KEY_FILE);
    try {
      fs.writeFileSync(file, randomBytes(32), { mode: 0o600, flag: 'wx' });
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
    }
    const key = fs.readFileSync(file);
    if (key.length !== 32) throw new Error(`${KEY_FILE} in the data folder is damaged`);
    fs.chmodSync(file, 0o600);
    return key;
  }

  seal(secret: string): string {
    const iv = randomBytes(12);
    const cipher = createCipheriv('aes-256-gcm', this.key, iv);
    const sealed = Buffer.concat([cipher.update(secret, 'utf8'), cipher.final()]);
    return Buffer.concat([iv, cipher.getAuthTag(), sealed]).toString('base64');
  }

  open(sealed: string): string {
    const bytes = Buffer.from(sealed, 'base64');
    const decipher = createDecipheriv('aes-256-gcm', this.key, bytes.subarray(0, 12));
    decipher.setAuthTag(bytes.subarray(12, 28));
    return Buffer.concat([decipher.update(bytes.subarray(28)), decipher.final()]).toString('utf8');
  }
}
