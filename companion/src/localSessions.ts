// The sessions the local server makes for phones paired through this companion. Each is marked with the
// companion's own key (a secret made once and kept in the state folder), so that the companion can sign out
// the ones it does not hold: a session the server made just before the companion stopped, before the phone
// was written down, and the session of a phone unpaired just before the companion stopped, before its
// sign-out. At its start, and until the server has answered once, the companion names the sessions its phones
// hold and the server signs out the rest of those made with the key.
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { readFileIfPresent, writePrivateFile } from './stateFolder.js';

export const SESSION_KEY_FILE = 'session-key';
const KEY_FORM = /^[A-Za-z0-9_-]{43}$/;

/** The companion's key for the local server's sessions: the kept one, or a new one written before any use. */
export function loadOrMakeSessionKey(dir: string): string {
  const file = path.join(dir, SESSION_KEY_FILE);
  const kept = readFileIfPresent(file)?.trim();
  if (kept !== undefined && KEY_FORM.test(kept)) return kept;
  const key = randomBytes(32).toString('base64url');
  writePrivateFile(file, `${key}\n`);
  return key;
}
