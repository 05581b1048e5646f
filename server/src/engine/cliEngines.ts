// The command-line coding engines this server can run teammates on (Claude Code, Codex, Gemini CLI, Grok CLI,
// OpenCode). An engine is usable once the owner points it at its program on this computer; each turn then
// runs that program as a child, in its print mode, with the prompt, a minimal environment and no argument that
// widens the engine's own permissions (its own tools follow its own settings).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { StringDecoder } from 'node:string_decoder';
import { ProviderError, type ChatItem, type ChatRequest, type ChatResult, type DeltaSink } from './chat.js';
import type { Instance } from './instances.js';
import type { ProviderSettings } from './providers.js';
import { writeFileAtomically } from '../settingsFile.js';

export type CliKind = 'claude' | 'codex' | 'gemini' | 'grok' | 'opencode';

interface CliFacts {
  kind: CliKind;
  instanceId: string;
  driverKind: string;
  name: string;
  binary: string;
  npmPackage: string;
  /** Relative to the home folder; any of them present counts as signed in. */
  signInFiles: string[];
  /** How the prompt reaches the program in its print mode. */
  prompt: { args: string[]; via: 'stdin' } | { args: string[]; via: 'argument' };
}

export const CLI_ENGINES: readonly CliFacts[] = [
  { kind: 'claude', instanceId: 'claude', driverKind: 'claudeAgent', name: 'Claude Code', binary: 'claude', npmPackage: '@anthropic-ai/claude-code', signInFiles: ['.claude/.credentials.json'], prompt: { args: ['-p'], via: 'stdin' } },
  { kind: 'codex', instanceId: 'codex', driverKind: 'codex', name: 'Codex', binary: 'codex', npmPackage: '@openai/codex', signInFiles: ['.codex/auth.json'], prompt: { args: ['exec', '-'], via: 'stdin' } },
  { kind: 'gemini', instanceId: 'gemini', driverKind: 'geminiAgent', name: 'Gemini CLI', binary: 'gemini', npmPackage: '@google/gemini-cli', signInFiles: ['.gemini/oauth_creds.json'], prompt: { args: [], via: 'stdin' } },
  { kind: 'grok', instanceId: 'grok', driverKind: 'grokAgent', name: 'Grok CLI', binary: 'grok', npmPackage: '@vibe-kit/grok-cli', signInFiles: ['.grok/auth.json', '.grok/user-settings.json'], prompt: { args: ['-p'], via: 'argument' } },
  { kind: 'opencode', instanceId: 'opencodeGo', driverKind: 'opencodeGo', name: 'OpenCode', binary: 'opencode', npmPackage: 'opencode-ai', signInFiles: ['.local/share/opencode/auth.json'], prompt: { args: ['run'], via: 'argument' } },
];

/** The file in the data folder that keeps each engine's program. */
export const ENGINES_FILE = 'engines.json';
/** A prompt read from standard input; one given as an argument must also fit the system's per-argument limit. */
export const MAX_PROMPT_BYTES = 1024 * 1024;
export const MAX_ARGUMENT_PROMPT_BYTES = 128 * 1024 - 1;
const VERSION_TIMEOUT_MS = 4000;
const VERSION_MAX_BYTES = 512;
const STDERR_LINE_CHARS = 200;
const ENVIRONMENT_NAMES = ['PATH', 'HOME', 'USER', 'LOGNAME', 'SHELL', 'LANG'] as const;

/** One engine's state: the program it was pointed at and what its last probe found. */
export interface CliEngineState {
  facts: CliFacts;
  cli?: string;
  version?: string;
  authenticated?: boolean;
  /** Why it cannot run now; none when it answered its version check. */
  reason?: string;
}

export class CliPathError extends Error {}

/** The environment an engine runs in: only what a program needs to find itself and its user. */
export function engineEnvironment(source: NodeJS.ProcessEnv = process.env): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const name of ENVIRONMENT_NAMES) {
    const value = source[name];
    if (value !== undefined) env[name] = value;
  }
  env.TERM = 'dumb';
  return env;
}

/** An absolute path of at most 4,096 bytes, without NUL or line break, naming an executable file. */
export function checkedCliPath(value: unknown): string {
  if (typeof value !== 'string' || !path.isAbsolute(value) || Buffer.byteLength(value) > 4096 || /[\0\n\r\u2028\u2029\u0085\u000b\u000c]/.test(value)) {
    throw new CliPathError('Give the full path of the engine’s program on this computer.');
  }
  try {
    const stat = fs.statSync(value);
    if (!stat.isFile()) throw new CliPathError('That path is not a program file.');
    fs.accessSync(value, fs.constants.X_OK);
  } catch (error) {
    if (error instanceof CliPathError) throw error;
    throw new CliPathError('That path is not a program this server can run.');
  }
  return value;
}

function signedIn(facts: CliFacts, home: string): boolean {
  return facts.signInFiles.some((file) => fs.existsSync(path.join(home, file)));
}

function firstLine(text: string): string | undefined {
  const line = text.split(/[\r\n\u2028\u2029\u0085]+/).find((l) => l.trim() !== '');
  if (line === undefined) return undefined;
  const clean = line.trim().replace(/[\u0000-\u001f\u007f]/g, '');
  return clean === '' ? undefined : [...clean].slice(0, 80).join('');
}

function versionOf(cli: string): Promise<string | undefined> {
  return new Promise((resolve) => {
    execFile(
      cli,
      ['--version'],
      { env: engineEnvironment(), timeout: VERSION_TIMEOUT_MS, maxBuffer: VERSION_MAX_BYTES, killSignal: 'SIGKILL', shell: false, windowsHide: true },
      (error, stdout) => resolve(error ? undefined : (firstLine(String(stdout)) ?? '')),
    );
  });
}

export class CliEngines {
  readonly states: CliEngineState[];
  /** Provider entries of the one engine list, one per engine, kept in step with the states. */
  readonly entries: ProviderSettings[];

  constructor(
    private readonly dataDir: string,
    private readonly home: string = os.homedir(),
  ) {
    const saved = this.readFile();
    this.states = CLI_ENGINES.map((facts) => {
      const cli = saved[facts.instanceId];
      return cli === undefined ? { facts } : { facts, cli, reason: `Checking ${facts.name}…` };
    });
    this.entries = this.states.map((state) => ({
      instanceId: state.facts.instanceId,
      displayName: state.facts.name,
      format: 'cli' as const,
      baseUrl: '',
      models: ['default'],
      cliEngine: state,
    }));
    this.states.forEach((state, i) => this.sync(state, this.entries[i]));
  }

  state(instanceId: string): CliEngineState | undefined {
    return this.states.find((s) => s.facts.instanceId === instanceId);
  }

  /** Checks every engine that has a program (once the server listens). */
  async probeAll(): Promise<void> {
    await Promise.all(this.states.filter((s) => s.cli !== undefined).map((s) => this.probe(s)));
  }

  /** Points an engine at a program, checks it, and keeps it for the next start. */
  async setCli(instanceId: string, value: unknown): Promise<CliEngineState> {
    const state = this.state(instanceId);
    if (state === undefined) throw new CliPathError('This server has no such engine.');
    const cli = checkedCliPath(value);
    state.cli = cli;
    await this.probe(state);
    this.writeFile();
    return state;
  }

  instance(state: CliEngineState): Instance {
    const { facts } = state;
    const available = state.cli !== undefined && state.reason === undefined;
    return {
      instanceId: facts.instanceId,
      driverKind: facts.driverKind,
      displayName: facts.name,
      snapshot: available
        ? { state: 'available', authenticated: state.authenticated === true, ...(state.version ? { version: state.version } : {}) }
        : { state: 'unavailable', reason: state.reason ?? `${facts.name} is not set up on this server. Install it, then choose “Use” under Found on this computer in Settings → Account.` },
      models: { default: 'default', options: [{ id: 'default', label: `${facts.name} default` }] },
      ...(state.cli !== undefined ? { cli: state.cli } : {}),
      install: { command: { darwin: `npm install -g ${facts.npmPackage}`, linux: `npm install -g ${facts.npmPackage}` }, needsNode: true, signInCommand: facts.binary },
      hostPlatform: process.platform,
    };
  }

  private async probe(state: CliEngineState): Promise<void> {
    const cli = state.cli;
    if (cli === undefined) return;
    const version = await versionOf(cli);
    if (state.cli !== cli) return;
    if (version === undefined) {
      state.reason = `${state.facts.name} at ${cli} did not answer --version.`;
      delete state.version;
      delete state.authenticated;
    } else {
      delete state.reason;
      state.version = version === '' ? undefined : version;
      state.authenticated = signedIn(state.facts, this.home);
    }
    const entry = this.entries.find((e) => e.cliEngine === state);
    if (entry !== undefined) this.sync(state, entry);
  }

  private sync(state: CliEngineState, entry: ProviderSettings): void {
    const available = state.cli !== undefined && state.reason === undefined;
    if (available) delete entry.unavailable;
    else entry.unavailable = this.instance(state).snapshot.reason;
  }

  private readFile(): Record<string, string> {
    try {
      const value = JSON.parse(fs.readFileSync(path.join(this.dataDir, ENGINES_FILE), 'utf8')) as unknown;
      if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
      const kept: Record<string, string> = {};
      for (const [id, cli] of Object.entries(value as Record<string, unknown>)) {
        try {
          if (CLI_ENGINES.some((f) => f.instanceId === id)) kept[id] = checkedCliPath(cli);
        } catch {
          // A program that is gone or no longer runnable is forgotten.
        }
      }
      return kept;
    } catch {
      return {};
    }
  }

  private writeFile(): void {
    const kept: Record<string, string> = {};
    for (const state of this.states) if (state.cli !== undefined) kept[state.facts.instanceId] = state.cli;
    const file = path.join(this.dataDir, ENGINES_FILE);
    writeFileAtomically(file, JSON.stringify(kept, null, 2));
  }
}

/** The prompt as plain lines: the teammate's system text, the conversation, then the new message last. */
export function promptText(system: string, items: ChatItem[], maxBytes: number): string {
  const lines = items.map((item) => {
    if (item.role === 'user') return `User: ${item.text}`;
    if (item.role === 'assistant') return `Assistant: ${item.text}`;
    return `Tool ${item.name}: ${item.result}`;
  });
  const last = lines.pop() ?? '';
  const head = system === '' ? [] : [system, ''];
  // The oldest lines go first when the whole does not fit; the new message always stays.
  for (;;) {
    const text = [...head, ...lines, last].join('\n');
    if (Buffer.byteLength(text) <= maxBytes) return text;
    if (lines.length > 0) lines.shift();
    else if (head.length > 0) head.length = 0;
    else return cutToBytes(text, maxBytes);
  }
}

function cutToBytes(text: string, maxBytes: number): string {
  const bytes = Buffer.from(text);
  if (bytes.length <= maxBytes) return text;
  return new StringDecoder('utf8').write(bytes.subarray(0, maxBytes));
}

/** What a turn needs besides the conversation: where to run, and how long a stopped program has. */
export interface CliTurnPlace {
  folder: string;
  killGraceMs: number;
}

/** Runs one turn through the engine's program: its standard output streams as the reply. */
export function runCliTurn(state: CliEngineState, request: ChatRequest, place: CliTurnPlace, onDelta: DeltaSink): Promise<ChatResult> {
  const { facts } = state;
  const cli = state.cli;
  if (cli === undefined) return Promise.reject(new ProviderError(`${facts.name} is not set up on this server.`));
  const viaStdin = facts.prompt.via === 'stdin';
  const prompt = promptText(request.system, request.items, viaStdin ? MAX_PROMPT_BYTES : MAX_ARGUMENT_PROMPT_BYTES);
  const args = viaStdin ? [...facts.prompt.args] : [...facts.prompt.args, prompt];
  return new Promise<ChatResult>((resolve, reject) => {
    if (request.signal.aborted) return reject(new ProviderError('Stopped.'));
    const child = spawn(cli, args, { cwd: place.folder, env: engineEnvironment(), detached: true, shell: false, stdio: ['pipe', 'pipe', 'pipe'], windowsHide: true });
    const decoder = new StringDecoder('utf8');
    let text = '';
    let lastErrorLine = '';
    let errorRest = '';
    let killTimer: NodeJS.Timeout | undefined;
    let pending: Promise<void> = Promise.resolve();
    const signalGroup = (signal: NodeJS.Signals) => {
      try {
        if (child.pid !== undefined) process.kill(-child.pid, signal);
      } catch {
        // the group is already gone
      }
    };
    const onAbort = () => {
      signalGroup('SIGTERM');
      killTimer = setTimeout(() => signalGroup('SIGKILL'), place.killGraceMs);
    };
    request.signal.addEventListener('abort', onAbort, { once: true });
    const emit = (piece: string) => {
      if (piece === '') return;
      text += piece;
      pending = pending.then(() => onDelta({ stream: 'assistant_text', text: piece }) ?? undefined);
    };
    child.stdout.on('data', (chunk: Buffer) => emit(decoder.write(chunk)));
    child.stderr.on('data', (chunk: Buffer) => {
      const lines = (errorRest + chunk.toString('utf8')).split(/\r?\n/);
      errorRest = lines.pop() ?? '';
      const said = lines.filter((l) => l.trim() !== '');
      if (said.length > 0) lastErrorLine = said[said.length - 1];
    });
    child.stdin.on('error', () => {
      // a program that does not read its input closes it early
    });
    child.stdin.end(viaStdin ? prompt : '');
    child.on('error', (error) => {
      request.signal.removeEventListener('abort', onAbort);
      reject(new ProviderError(`${facts.name} could not be started: ${(error as NodeJS.ErrnoException).code ?? 'error'}.`));
    });
    child.on('close', (code, signal) => {
      request.signal.removeEventListener('abort', onAbort);
      if (killTimer !== undefined) clearTimeout(killTimer);
      // Whatever is left of the group goes with the turn.
      signalGroup('SIGKILL');
      emit(decoder.end());
      if (errorRest.trim() !== '') lastErrorLine = errorRest;
      void pending.then(() => {
        if (request.signal.aborted) return reject(new ProviderError('Stopped.'));
        if (code === 0) return resolve({ text, toolCalls: [] });
        const said = lastErrorLine.trim() === '' ? '' : ` It said: ${[...lastErrorLine.trim()].slice(0, STDERR_LINE_CHARS).join('')}`;
        const status = code ?? signal ?? 'unknown';
        reject(new ProviderError(`${facts.name} stopped with exit status ${status}.${said}`));
      }, reject);
    });
  });
}

/** The folder a teammate's engine works in when the turn has no task worktree and the teammate no folder. */
export function engineWorkFolder(dataDir: string, botId: string): string {
  const folder = path.join(dataDir, 'engine-work', botId);
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(path.join(dataDir, 'engine-work'), 0o700);
  fs.chmodSync(folder, 0o700);
  return folder;
}
