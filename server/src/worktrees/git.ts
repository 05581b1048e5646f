// Task worktrees: a teammate's task in a git repository works in a worktree and branch of its own, made
// beside the user's checkout in the server's data folder. Git runs with an argument list (never a shell).
import { execFile } from 'node:child_process';
import path from 'node:path';

export interface TaskWorktree {
  repo: string;
  path: string;
  branch: string;
  base: string;
  state: 'active' | 'kept';
}

export class GitError extends Error {}

/** The part of a diff the worktree view carries; the rest is cut. */
export const MAX_DIFF_BYTES = 256 * 1024;
const MAX_COMMITS = 200;

// GIT_OPTIONAL_LOCKS=0: the review reads a worktree the teammate may be committing in at that moment, and a
// plain `git status` takes the index's lock to refresh it, which fails the teammate's own `git add`/`commit`.
function git(cwd: string, args: string[], maxBuffer = 8 * 1024 * 1024): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(
      'git',
      ['-C', cwd, ...args],
      { maxBuffer, env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: process.env.HOME ?? '/', LANG: 'C.UTF-8', GIT_TERMINAL_PROMPT: '0', GIT_OPTIONAL_LOCKS: '0' } },
      (error, stdout) => (error ? reject(new GitError(`git ${args[0]} failed`)) : resolve(stdout)),
    );
  });
}

/** The top folder of the repository that holds `folder`, or undefined when it is not in one. */
export async function repositoryOf(folder: string): Promise<string | undefined> {
  try {
    return (await git(folder, ['rev-parse', '--show-toplevel'])).trim();
  } catch {
    return undefined;
  }
}

/** Makes the worktree and its branch from the repository's current commit. */
export async function addWorktree(repo: string, folder: string, branch: string): Promise<TaskWorktree> {
  const base = (await git(repo, ['rev-parse', 'HEAD'])).trim();
  await git(repo, ['worktree', 'add', '-b', branch, folder, base]);
  return { repo, path: folder, branch, base, state: 'active' };
}

/** Removes the worktree folder and its branch, and nothing else of the repository. */
export async function removeWorktree(worktree: TaskWorktree): Promise<void> {
  await git(worktree.repo, ['worktree', 'remove', '--force', worktree.path]);
  await git(worktree.repo, ['branch', '-D', worktree.branch]);
}

const STATUS_LETTERS = new Set(['M', 'A', 'D', 'R', '?']);

/** The worktree's changed files, its diff against the base (cut when long) and the task branch's commits. */
export async function inspect(worktree: TaskWorktree): Promise<{
  files: { path: string; status: string }[];
  diff: string;
  truncated: boolean;
  commits: { sha: string; subject: string; author: string; date: string }[];
}> {
  const status = await git(worktree.path, ['status', '--porcelain=v1', '-z', '--untracked-files=all']);
  const files: { path: string; status: string }[] = [];
  const entries = status.split('\0');
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i];
    if (entry.length < 4) continue;
    const code = entry.slice(0, 2);
    const letter = code === '??' ? '?' : code[0] !== ' ' ? code[0] : code[1];
    files.push({ path: entry.slice(3), status: STATUS_LETTERS.has(letter) ? letter : 'M' });
    if (code[0] === 'R' || code[0] === 'C') i++; // the rename's original path follows
  }
  // The plumbing form: porcelain `git diff` rewrites a stale index whatever GIT_OPTIONAL_LOCKS says. `-M` keeps
  // renames shown as the porcelain form shows them.
  const fullDiff = await git(worktree.path, ['diff-index', '-p', '-M', '--no-color', '--no-ext-diff', worktree.base], 64 * 1024 * 1024);
  const bytes = Buffer.from(fullDiff, 'utf8');
  const truncated = bytes.length > MAX_DIFF_BYTES;
  // Cut at a line end so the last line shown is whole.
  let diff = truncated ? bytes.subarray(0, MAX_DIFF_BYTES).toString('utf8') : fullDiff;
  if (truncated) diff = diff.slice(0, Math.max(0, diff.lastIndexOf('\n') + 1));
  const log = await git(worktree.path, ['log', `--max-count=${MAX_COMMITS}`, '--format=%H%x1f%s%x1f%an%x1f%aI%x1e', `${worktree.base}..HEAD`]);
  const commits = log
    .split('\x1e')
    .map((record) => record.trim())
    .filter((record) => record !== '')
    .map((record) => {
      const [sha, subject, author, date] = record.split('\x1f');
      return { sha, subject, author, date };
    });
  return { files, diff, truncated, commits };
}

/** Where the task's worktree lives: the data folder, one folder per task thread. */
export function worktreeFolder(dataDir: string, threadId: string): string {
  return path.join(dataDir, 'worktrees', threadId);
}
