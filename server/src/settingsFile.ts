// Files of the data folder: settings files (optional JSON objects; one that is not JSON is set aside, one
// with a wrong member stops the start with one sentence), and files written whole or not at all.
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { log } from './log.js';

/** A time as it appears in the names of kept files: "20260314T091502Z" (UTC, to the second). */
export function timeStamp(at: number): string {
  return new Date(at).toISOString().replace(/\.\d{3}Z$/, 'Z').replace(/[-:]/g, '');
}

/** The name a file that cannot be read as settings is kept under: "<name>.corrupt-20260314T091502Z". */
export function corruptName(name: string, at: number): string {
  return `${name}.corrupt-${timeStamp(at)}`;
}

/**
 * Moves a settings file that cannot be read as settings out of the way, keeping its bytes: the server then
 * goes on without it, and its next write of the file cannot lose what the user had in it. The name of the
 * kept copy, or undefined when the file could not be moved (it then stays where it is).
 */
function keepAside(file: string, now: number): string | undefined {
  const base = corruptName(path.basename(file), now);
  for (let n = 0; n < 100; n++) {
    const kept = path.join(path.dirname(file), n === 0 ? base : `${base}-${n}`);
    // A copy kept earlier in the same second is never replaced.
    if (fs.existsSync(kept)) continue;
    try {
      fs.renameSync(file, kept);
      return path.basename(kept);
    } catch {
      return undefined;
    }
  }
  return undefined;
}

/**
 * The object in that file, undefined when there is no such file. A file that is not a JSON object is kept
 * beside it as "<name>.corrupt-<time>" with one log line, and the server goes on as if there were none;
 * `fault` makes the error for a file that cannot be read at all or cannot be moved aside.
 */
export function readSettingsFile(
  dataDir: string,
  name: string,
  fault: (sentence: string) => Error,
  now: () => number = Date.now,
): Record<string, unknown> | undefined {
  const file = path.join(dataDir, name);
  let text: string;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return undefined;
    throw fault(`${name} cannot be read`);
  }
  let value: unknown;
  let problem: string | undefined;
  try {
    value = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) problem = 'does not hold a JSON object';
  } catch {
    problem = 'is not valid JSON';
  }
  if (problem === undefined) return value as Record<string, unknown>;
  const kept = keepAside(file, now());
  if (kept === undefined) throw fault(`${name} ${problem}`);
  log.warn(`[server] ${name} ${problem}: kept it as ${kept} and going on without it`);
  return undefined;
}

/** Opens a new file for writing: created here and now, never one already there, and never through a link. */
const CREATE_NEW = fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW;

/**
 * Writes the file whole or not at all (a crash leaves the old file or the new one), readable by this user only.
 * The temporary file has a name no one can guess and is made by this call, so nothing planted beside the file
 * (a link to somewhere else, a file another program holds open) receives what is written.
 */
export function writeFileAtomically(file: string, data: string | Uint8Array): void {
  const temporary = `${file}.${process.pid}.${randomBytes(8).toString('hex')}.tmp`;
  const fd = fs.openSync(temporary, CREATE_NEW, 0o600);
  try {
    fs.writeFileSync(fd, data);
  } catch (error) {
    fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
    throw error;
  }
  fs.closeSync(fd);
  fs.renameSync(temporary, file);
}
