// The tools a teammate may call. Running a command needs the user's permission each time; asking the user
// a question waits for the answer; updating its own memory needs neither.
import { spawn } from 'node:child_process';
import os from 'node:os';
import type { ToolSpec } from './chat.js';

export const RUN_COMMAND = 'run_command';
export const ASK_USER = 'ask_user';
export const UPDATE_MEMORY = 'update_memory';

export const TOOLS: ToolSpec[] = [
  {
    name: RUN_COMMAND,
    description:
      'Run one shell command on the user’s computer (in your working folder) and get its output. The user sees the exact command and must allow it first.',
    parameters: {
      type: 'object',
      properties: {
        command: { type: 'string', description: 'The command line to run.' },
        reason: { type: 'string', description: 'One sentence on why it is needed.' },
      },
      required: ['command'],
    },
  },
  {
    name: ASK_USER,
    description: 'Ask the user a question with a few fixed answers to pick from, and wait for the answer.',
    parameters: {
      type: 'object',
      properties: {
        question: { type: 'string' },
        options: { type: 'array', items: { type: 'string' }, minItems: 1, maxItems: 6 },
      },
      required: ['question', 'options'],
    },
  },
  {
    name: UPDATE_MEMORY,
    description: 'Replace your whole memory (Markdown notes you read at the start of every conversation).',
    parameters: {
      type: 'object',
      properties: { text: { type: 'string' } },
      required: ['text'],
    },
  },
];

export const COMMAND_TIMEOUT_MS = 120_000;
/** A stopped command's process group gets SIGTERM, and SIGKILL once this grace period has passed. */
export const KILL_GRACE_MS = 10_000;
export const MAX_COMMAND_OUTPUT = 20_000;

export interface CommandResult {
  ok: boolean;
  output: string;
}

/**
 * Runs an allowed command. Its environment is built here rather than inherited, so the server's own secrets
 * (provider keys, tool-integration credentials) never reach it; the signal stops the whole process group.
 */
export function runCommand(command: string, signal: AbortSignal, graceMs = KILL_GRACE_MS, cwd = os.homedir()): Promise<CommandResult> {
  return new Promise((resolve) => {
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH ?? '/usr/local/bin:/usr/bin:/bin',
      HOME: os.homedir(),
      LANG: process.env.LANG ?? 'C.UTF-8',
      USER: process.env.USER ?? os.userInfo().username,
      TERM: 'dumb',
    };
    const child = spawn('/bin/sh', ['-c', command], {
      cwd,
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let output = '';
    let cut = false;
    const take = (chunk: Buffer) => {
      if (output.length >= MAX_COMMAND_OUTPUT) {
        cut = true;
        return;
      }
      output += chunk.toString('utf8');
      if (output.length > MAX_COMMAND_OUTPUT) {
        output = output.slice(0, MAX_COMMAND_OUTPUT);
        cut = true;
      }
    };
    child.stdout!.on('data', take);
    child.stderr!.on('data', take);
    const signalGroup = (name: NodeJS.Signals) => {
      try {
        if (child.pid !== undefined) process.kill(-child.pid, name);
      } catch {
        // already gone
      }
    };
    // A polite stop first, so the command can clean up; whatever is left of its group is killed later.
    let hardKill: NodeJS.Timeout | undefined;
    const kill = () => {
      if (hardKill !== undefined) return;
      signalGroup('SIGTERM');
      hardKill = setTimeout(() => signalGroup('SIGKILL'), graceMs);
    };
    const timer = setTimeout(kill, COMMAND_TIMEOUT_MS);
    signal.addEventListener('abort', kill, { once: true });
    child.on('error', () => {
      clearTimeout(timer);
      clearTimeout(hardKill);
      resolve({ ok: false, output: 'The command could not be started.' });
    });
    child.on('close', (code, killedBy) => {
      clearTimeout(timer);
      clearTimeout(hardKill);
      signal.removeEventListener('abort', kill);
      let text = output + (cut ? '\n[output cut]' : '');
      if (killedBy !== null) text += `\n[stopped by ${killedBy}]`;
      else text += `\n[exit status ${code}]`;
      resolve({ ok: code === 0, output: text });
    });
  });
}
