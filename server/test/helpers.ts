// Starts the built server on a free port with a temporary data folder and talks to it as the desktop client
// does: the session cookie it adopted, "Origin" on every request, compact JSON bodies.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repoRoot, startBuiltProgram, type StartedProgram } from '../../test-support/process.js';

export const ENTRY = 'dist-server/index.js';

// Every folder a test makes goes when its test process ends, so repeated runs do not fill the disk.
const madeFolders: string[] = [];
process.on('exit', () => {
  for (const folder of madeFolders) {
    try {
      fs.rmSync(folder, { recursive: true, force: true });
    } catch {
      // A folder still held by a child that outlived the test stays behind; nothing else can be done here.
    }
  }
});

export function tempDir(prefix = 'tarsel-server-'): string {
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  madeFolders.push(folder);
  return folder;
}

/** Where a test server keeps its log: beside its data folder, never in the user's own state folder. */
export function stateFolderBeside(dataDir: string): string {
  return path.join(path.dirname(dataDir), 'state');
}

export interface TestServer {
  program: StartedProgram;
  base: string;
  dataDir: string;
  stop(): Promise<number>;
}

export async function startServer(env: Record<string, string> = {}, dataDir = path.join(tempDir(), 'data'), launcher: string[] = []): Promise<TestServer> {
  // The webhook listener takes a free port of its own, so it never takes the API port of a server started beside.
  const program = await startBuiltProgram(
    ENTRY,
    (port) => ({ ZUV_PORT: String(port), ZUV_WEBHOOK_PORT: '0', ZUV_DATA_DIR: dataDir, XDG_STATE_HOME: stateFolderBeside(dataDir), ...env }),
    '/api/health',
    10000,
    launcher,
  );
  return { program, base: `http://127.0.0.1:${program.port}`, dataDir, stop: () => program.stop() };
}

/** Runs the built server expecting it to exit by itself; gives its exit code and output. */
export function runToExit(env: Record<string, string>, timeoutMs = 10000): Promise<{ code: number | null; output: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(repoRoot, ENTRY)], {
      cwd: repoRoot,
      env: { ...process.env, XDG_STATE_HOME: stateFolderBeside(path.isAbsolute(env.ZUV_DATA_DIR ?? '') ? env.ZUV_DATA_DIR! : path.join(tempDir(), 'data')), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`server did not exit within ${timeoutMs} ms:\n${output}`));
    }, timeoutMs);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

export interface Reply {
  status: number;
  headers: Headers;
  text: string;
  json: any;
}

export interface RequestOptions {
  body?: unknown;
  headers?: Record<string, string>;
  /** The "Origin" header; defaults to the server's own origin, `null` leaves it out. */
  origin?: string | null;
  cookie?: string | null;
}

export class Client {
  cookie?: string;

  constructor(public base: string) {}

  async request(method: string, pathname: string, options: RequestOptions = {}): Promise<Reply> {
    const headers: Record<string, string> = { ...options.headers };
    const origin = options.origin === undefined ? this.base : options.origin;
    if (origin !== null) headers.Origin = origin;
    const cookie = options.cookie === undefined ? this.cookie : options.cookie;
    if (cookie !== undefined && cookie !== null) headers.Cookie = `better-auth.session_token=${cookie}`;
    let body: string | undefined;
    if (options.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = typeof options.body === 'string' ? options.body : JSON.stringify(options.body);
    }
    const res = await fetch(this.base + pathname, { method, headers, body, redirect: 'manual' });
    const text = await res.text();
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, headers: res.headers, text, json };
  }

  /** The session cookie of a sign-in reply, as the client adopts it (first non-empty value of that name). */
  static sessionCookie(reply: Reply): string | undefined {
    for (const header of reply.headers.getSetCookie()) {
      const [pair] = header.split(';');
      const eq = pair.indexOf('=');
      if (pair.slice(0, eq) === 'better-auth.session_token' && pair.slice(eq + 1) !== '') return pair.slice(eq + 1);
    }
    return undefined;
  }

  async signUp(email: string, password = 'correct horse battery'): Promise<Reply> {
    const reply = await this.request('POST', '/api/auth/sign-up/email', {
      body: { email, password, name: email },
      headers: { 'User-Agent': 'tarsel-mac' },
      cookie: null,
    });
    this.cookie = Client.sessionCookie(reply) ?? this.cookie;
    return reply;
  }

  async signIn(email: string, password = 'correct horse battery'): Promise<Reply> {
    const reply = await this.request('POST', '/api/auth/sign-in/email', {
      body: { email, password, name: 'Tarsel Desktop' },
      headers: { 'User-Agent': 'tarsel-mac' },
      cookie: null,
    });
    const cookie = Client.sessionCookie(reply);
    if (reply.status === 200) this.cookie = cookie;
    return reply;
  }
}

let counter = 0;
export function uniqueEmail(label: string): string {
  return `${label}-${process.pid}-${++counter}@example.test`;
}
