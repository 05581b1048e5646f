// The data folder: its identity fingerprint (compared by the desktop app with the one it computes for the
// folder it chose) and the lock that keeps a second server from writing the same folder.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

/**
 * Lower-case hex SHA-256 of the folder's path: the real path when the folder exists, the standardised path
 * when nothing exists there yet, and no fingerprint when something that is not a folder is in the way or the
 * path cannot be examined. The desktop app computes the same text for the folder it chose.
 */
export function fingerprintDataRoot(folder: string): string | undefined {
  if (!path.isAbsolute(folder)) return undefined;
  const standardised = path.resolve(folder);
  let text: string;
  try {
    const resolved = fs.realpathSync(standardised);
    if (!fs.lstatSync(resolved).isDirectory()) return undefined;
    text = resolved;
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ENOENT') return undefined;
    text = standardised;
  }
  return createHash('sha256').update(text, 'utf8').digest('hex');
}

/**
 * Creates the folder (private to this user) when it is missing and checks that it is a folder this user owns
 * and no one else can write: another user who can add names to it could put links where the server writes its
 * keys and database, or take them away.
 */
export function prepareDataFolder(folder: string, uid: number | undefined = process.getuid?.()): void {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  const stat = fs.statSync(folder);
  if (!stat.isDirectory()) throw new Error(`${folder} is not a folder`);
  if (uid !== undefined && stat.uid !== uid) {
    throw new Error(`the data folder ${folder} belongs to another user of this computer (uid ${stat.uid}); choose a folder of your own`);
  }
  if ((stat.mode & 0o022) !== 0) {
    throw new Error(`other users of this computer can change the data folder ${folder}; make it yours alone (chmod 700) and start again`);
  }
}

export class DataFolderBusyError extends Error {
  constructor(readonly pid: number | undefined) {
    super(
      pid === undefined
        ? 'another Tarsel server is using this data folder'
        : `another Tarsel server (pid ${pid}) is using this data folder`,
    );
  }
}

function processIsAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return (error as NodeJS.ErrnoException).code === 'EPERM';
  }
}

export interface DataFolderLock {
  release(): void;
}

/**
 * Takes "server.lock" in the folder with an exclusive create. A lock left behind by a process that no longer
 * runs is taken over; one held by a running process refuses with its pid. (The database is also opened in
 * exclusive locking mode, so a lock file lost by hand still cannot let two servers write.)
 */
export function lockDataFolder(folder: string): DataFolderLock {
  const lockPath = path.join(folder, 'server.lock');
  for (let attempt = 0; attempt < 2; attempt++) {
    let fd: number;
    try {
      fd = fs.openSync(lockPath, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600);
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
      const text = fs.readFileSync(lockPath, 'utf8').trim();
      const pid = /^[0-9]{1,10}$/.test(text) ? Number(text) : undefined;
      if (pid !== undefined && pid !== process.pid && processIsAlive(pid)) throw new DataFolderBusyError(pid);
      if (pid === undefined && Date.now() - fs.statSync(lockPath).mtimeMs < 10_000) {
        // Being written by a server that is starting right now.
        throw new DataFolderBusyError(undefined);
      }
      fs.rmSync(lockPath, { force: true });
      continue;
    }
    fs.writeSync(fd, `${process.pid}\n`);
    fs.closeSync(fd);
    return {
      release() {
        try {
          if (fs.readFileSync(lockPath, 'utf8').trim() === String(process.pid)) fs.rmSync(lockPath, { force: true });
        } catch {
          // already gone
        }
      },
    };
  }
  throw new DataFolderBusyError(undefined);
}
