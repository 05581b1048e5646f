// The server's log. Each event is one plain line on the standard output (standard error for warnings and
// errors), which the desktop app copies into its own log, and the same event with its time and level in a
// file under the user's state folder that keeps a few older files as it grows, so a user has something to
// send. No secret reaches either: fields that hold keys, cookies, tokens or passwords are censored, and the
// secrets this server holds are cut out of every line's text.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import util from 'node:util';
import pino from 'pino';

export const LOG_FILE = 'server.log';
/** The file is set aside as "server.log.1" once it would grow past this. */
export const LOG_MAX_BYTES = 5 * 1024 * 1024;
/** Older files kept beside the current one ("server.log.1" … "server.log.3"). */
export const LOG_KEEP = 3;

const APPEND_NO_LINK = fs.constants.O_WRONLY | fs.constants.O_APPEND | fs.constants.O_CREAT | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;

const CENSORED = '[redacted]';

/** Field names whose values are secrets wherever they appear (at the top or up to two levels down). */
const SECRET_FIELDS = [
  'apiKey',
  'api_key',
  'password',
  'passphrase',
  'token',
  'secret',
  'cookie',
  'authorization',
  'otp',
  '["set-cookie"]',
  '["x-api-key"]',
];
const REDACT_PATHS = ['', '*', '*.*'].flatMap((above) =>
  SECRET_FIELDS.map((f) => (above === '' ? f : f.startsWith('[') ? `${above}${f}` : `${above}.${f}`)),
);

/** Shapes of secrets in free text: an Authorization value, the session cookie, the password of an address. */
const SECRET_PATTERNS: [RegExp, string][] = [
  [/\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/gi, `$1 ${CENSORED}`],
  [/(session_token=)[^;\s"'\\]+/gi, `$1${CENSORED}`],
  [/(:\/\/[^:/@\s"']*:)[^@\s/"']+@/g, `$1${CENSORED}@`],
];

/** The folder of the log file: $XDG_STATE_HOME/Tarsel when that is set to a full path, else ~/.local/state/Tarsel (the app's folder). */
export function logFolder(env: NodeJS.ProcessEnv = process.env, home: string = os.homedir()): string {
  const state = env.XDG_STATE_HOME;
  const base = state !== undefined && path.isAbsolute(state) ? state : path.join(home, '.local', 'state');
  return path.join(base, 'Tarsel');
}

/**
 * A log file written line by line (each line is on disk before the call returns, so the last line before an
 * exit is kept) and set aside by size. Several servers may share it (one per data folder): a server that
 * finds the file already set aside by another follows it rather than setting aside the new one.
 */
export class RotatingFile {
  private fd = -1;
  private size = 0;
  private inode = 0;

  constructor(
    readonly file: string,
    private readonly maxBytes = LOG_MAX_BYTES,
    private readonly keep = LOG_KEEP,
  ) {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    this.open();
  }

  write(line: string): void {
    const bytes = Buffer.byteLength(line);
    if (this.size > 0 && this.size + bytes > this.maxBytes) this.rotate(bytes);
    fs.writeSync(this.fd, line);
    this.size += bytes;
  }

  close(): void {
    if (this.fd >= 0) fs.closeSync(this.fd);
    this.fd = -1;
  }

  private open(): void {
    // Never through a link another program left in its place, nor into anything but a plain file (a pipe
    // without a reader would hold every line up).
    let fd: number;
    try {
      fd = fs.openSync(this.file, APPEND_NO_LINK, 0o600);
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === 'ELOOP') throw new Error(`${this.file} is a link; the log is not written through it`);
      throw error;
    }
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) {
      fs.closeSync(fd);
      throw new Error(`${this.file} is not a plain file; the log is not written into it`);
    }
    this.fd = fd;
    this.size = stat.size;
    this.inode = stat.ino;
  }

  private rotate(incoming: number): void {
    let current: fs.Stats | undefined;
    try {
      current = fs.statSync(this.file);
    } catch {
      current = undefined;
    }
    if (current?.ino !== this.inode) {
      // Another server set the file aside: write to the new one unless it is full too.
      this.close();
      this.open();
      if (this.size === 0 || this.size + incoming <= this.maxBytes) return;
    }
    fs.rmSync(`${this.file}.${this.keep}`, { force: true });
    for (let n = this.keep - 1; n >= 1; n--) {
      try {
        fs.renameSync(`${this.file}.${n}`, `${this.file}.${n + 1}`);
      } catch {
        // a gap in the series
      }
    }
    fs.renameSync(this.file, `${this.file}.1`);
    this.close();
    this.open();
  }
}

export type Level = 'info' | 'warn' | 'error';

export interface LogSinks {
  /** One plain line (no newline) of an information event. */
  out(line: string): void;
  /** One plain line of a warning or an error. */
  err(line: string): void;
}

const processSinks: LogSinks = {
  out: (line) => process.stdout.write(`${line}\n`),
  err: (line) => process.stderr.write(`${line}\n`),
};

/** Something that knows secrets the log must never show (a provider's key that can change at any time). */
export type SecretSource = () => Iterable<string | undefined>;

export class ServerLog {
  private readonly sources: SecretSource[] = [];
  private file?: pino.Logger;

  constructor(
    destination?: { write(line: string): void },
    private readonly sinks: LogSinks = processSinks,
  ) {
    if (destination !== undefined) this.attach(destination);
  }

  /** Every later line also goes to `destination`, with its time and level, as one JSON object per line. */
  attach(destination: { write(line: string): void }): void {
    this.file = pino(
      {
        base: { pid: process.pid },
        timestamp: pino.stdTimeFunctions.isoTime,
        formatters: { level: (label) => ({ level: label }) },
        redact: { paths: REDACT_PATHS, censor: CENSORED },
        hooks: { streamWrite: (line) => this.scrub(line, true) },
      },
      destination,
    );
  }

  /** Secrets given by `source` are cut out of every later line (until the returned function is called). */
  keepOut(source: SecretSource): () => void {
    this.sources.push(source);
    return () => {
      const at = this.sources.indexOf(source);
      if (at >= 0) this.sources.splice(at, 1);
    };
  }

  info(message: string, fields?: Record<string, unknown>): void {
    this.write('info', message, fields);
  }

  warn(message: string, fields?: Record<string, unknown>): void {
    this.write('warn', message, fields);
  }

  error(message: string, fields?: Record<string, unknown>): void {
    this.write('error', message, fields);
  }

  write(level: Level, message: string, fields?: Record<string, unknown>): void {
    const line = this.scrub(message, false);
    // One event, one line on the console (a stack trace's lines are joined by a written "\n").
    (level === 'info' ? this.sinks.out : this.sinks.err)(line.replace(/\r\n|\r|\n/g, '\\n'));
    this.file?.[level](fields ?? {}, line);
  }

  /** The text without the secrets this server knows of; `json` when the text is a serialised log line. */
  private scrub(text: string, json: boolean): string {
    let result = text;
    for (const [pattern, replacement] of SECRET_PATTERNS) result = result.replace(pattern, replacement);
    for (const source of this.sources) {
      for (const secret of source()) {
        // Very short values would cut ordinary words out of the log.
        if (secret === undefined || secret.length < 6) continue;
        const shown = json ? JSON.stringify(secret).slice(1, -1) : secret;
        result = result.split(shown).join(CENSORED);
      }
    }
    return result;
  }
}

/** The server's log; plain lines only until `logToFile` opens the file. */
export const log = new ServerLog();

/**
 * Opens the log file in `folder` for every later line; the file's path, or undefined when the folder cannot
 * be written (the server then logs to its standard output alone, and says so there).
 */
export function logToFile(folder: string = logFolder()): string | undefined {
  const file = path.join(folder, LOG_FILE);
  let destination: RotatingFile;
  try {
    destination = new RotatingFile(file);
  } catch (error) {
    log.warn(`[server] no log file: ${(error as Error).message}`);
    return undefined;
  }
  let failed = false;
  log.attach({
    write: (line) => {
      if (failed) return;
      try {
        destination.write(line);
      } catch (error) {
        // Said once on the standard error; the file is left alone from then on.
        failed = true;
        processSinks.err(`[server] the log file stopped taking lines: ${(error as Error).message}`);
      }
    },
  });
  return file;
}

/** Every line printed through `console` (this server's and its libraries') goes through the log. */
export function routeConsoleToLog(): void {
  console.log = (...args: unknown[]) => log.info(util.format(...args));
  console.info = console.log;
  console.warn = (...args: unknown[]) => log.warn(util.format(...args));
  console.error = (...args: unknown[]) => log.error(util.format(...args));
}
