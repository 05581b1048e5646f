// Task worktrees: a task of a teammate that works in a git repository gets its own worktree and branch, its
// commands run there, and the worktree is reviewed, kept or discarded without touching the user's checkout.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chatReply, FakeProvider } from './fakeProvider.js';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess, type InProcessServer } from './inProcess.js';
import { account, send, teammate } from './teammateHelpers.js';
import { addWorktree, inspect } from '../src/worktrees/git.js';

let fake: FakeProvider;
let server: InProcessServer;
before(async () => {
  fake = new FakeProvider();
  await fake.start();
  server = await startInProcess({}, { OPENAI_API_KEY: 'sk-test-worktrees', OPENAI_BASE_URL: `${fake.base}/v1` });
});
after(async () => {
  await server?.server.close();
  await fake?.stop();
});

const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', ['-C', cwd, ...args], { encoding: 'utf8', env: { ...process.env, GIT_AUTHOR_NAME: 'Test', GIT_AUTHOR_EMAIL: 't@example.test', GIT_COMMITTER_NAME: 'Test', GIT_COMMITTER_EMAIL: 't@example.test' } });

function repository(): string {
  const repo = path.join(tempDir('tarsel-repo-'), 'project');
  fs.mkdirSync(repo);
  git(repo, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(repo, 'README.md'), 'Hello\n');
  git(repo, 'add', '.');
  git(repo, 'commit', '-q', '-m', 'First');
  return repo;
}

test('a task in a repository works in its own worktree; the review shows files, diff and commits; discard removes only it', async () => {
  const repo = repository();
  const { client, events } = await account(server.base, 'worktree');
  const bot = await teammate(client, 'openai');
  for (const cwd of ['relative/path', '/no/such/folder', 42]) {
    assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { cwd } })).status, 400, String(cwd));
  }
  const set = await client.request('PATCH', `/api/bots/${bot.id}`, { body: { cwd: repo, taskWorktrees: true } });
  assert.equal(set.json.bot.cwd, repo);

  const task = (await client.request('POST', `/api/bots/${bot.id}/tasks`, { body: { title: 'Fix the readme' } })).json.bot.tasks[0];
  const base = git(repo, 'rev-parse', 'HEAD').trim();
  assert.deepEqual({ ...task.worktree, path: undefined }, { repo, path: undefined, branch: `tarsel/${task.threadId}`, base, state: 'active' });
  assert.ok(fs.statSync(task.worktree.path).isDirectory());

  // The task's command runs inside the worktree.
  const from = events.frames.length;
  fake.push(chatReply([], { id: 'c1', name: 'run_command', input: { command: 'pwd' } }), chatReply(['Done.']));
  await send(client, bot.id, 'Where are you?');
  const card = await events.waitFor((f) => f.kind === 'message' && f.message.card?.requestId !== undefined, 'the card', 5000, from);
  await client.request('POST', `/api/bots/${bot.id}/respond`, { body: { requestId: card.message.card.requestId, behavior: 'allow' } });
  await events.waitFor((f) => f.kind === 'runtime' && f.event.type === 'turn.completed', 'the turn', 5000, from);
  const toolResult = fake.calls.at(-1)!.body.messages.find((m: any) => m.role === 'tool').content;
  assert.ok(toolResult.startsWith(`${task.worktree.path}\n`), toolResult);

  fs.writeFileSync(path.join(task.worktree.path, 'README.md'), 'Hello\nWorld\n');
  fs.writeFileSync(path.join(task.worktree.path, 'NOTES.md'), 'new\n');
  fs.writeFileSync(path.join(task.worktree.path, 'big.txt'), 'x'.repeat(100) + '\n');
  git(task.worktree.path, 'add', 'big.txt');
  git(task.worktree.path, 'commit', '-q', '-m', 'Add a big file');
  fs.writeFileSync(path.join(task.worktree.path, 'big.txt'), `${'y'.repeat(200)}\n`.repeat(2000));
  const review = await client.request('GET', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree`);
  assert.equal(review.status, 200, review.text);
  assert.deepEqual(review.json.worktree, task.worktree);
  assert.deepEqual(review.json.files.sort((a: any, b: any) => (a.path < b.path ? -1 : 1)), [
    { path: 'NOTES.md', status: '?' },
    { path: 'README.md', status: 'M' },
    { path: 'big.txt', status: 'M' },
  ]);
  assert.ok(review.json.diff.startsWith('diff --git a/'), review.json.diff.slice(0, 40));
  assert.equal(review.json.truncated, true);
  assert.ok(Buffer.byteLength(review.json.diff) <= 256 * 1024 && review.json.diff.endsWith('\n'));
  assert.deepEqual(review.json.commits.map((c: any) => [c.subject, c.author]), [['Add a big file', 'Test']]);
  assert.match(review.json.commits[0].sha, /^[0-9a-f]{40}$/);

  const kept = await client.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree/keep`, { body: {} });
  assert.equal(kept.json.worktree.state, 'kept');
  assert.equal((await client.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree/discard`, { body: {} })).status, 400);
  const stranger = new Client(server.base);
  await stranger.signUp(uniqueEmail('stranger'));
  assert.equal((await stranger.request('GET', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree`)).status, 404);
  assert.equal((await stranger.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree/discard`, { body: { confirm: true } })).status, 404);

  const discarded = await client.request('POST', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree/discard`, { body: { confirm: true } });
  assert.deepEqual(discarded.json, { discarded: true });
  assert.equal(fs.existsSync(task.worktree.path), false);
  assert.equal(git(repo, 'branch', '--list', task.worktree.branch), '');
  assert.equal(fs.readFileSync(path.join(repo, 'README.md'), 'utf8'), 'Hello\n', 'the user’s checkout is untouched');
  assert.equal(git(repo, 'status', '--porcelain'), '');
  assert.equal((await client.request('GET', `/api/bots/${bot.id}/tasks/${task.threadId}/worktree`)).status, 404);

  // A teammate outside a repository, or with worktrees off, gets plain tasks.
  assert.equal((await client.request('PATCH', `/api/bots/${bot.id}`, { body: { taskWorktrees: false } })).status, 200);
  const plain = (await client.request('POST', `/api/bots/${bot.id}/tasks`, { body: {} })).json.bot.tasks.at(-1);
  assert.equal(plain.worktree, undefined);
  events.drop();
});

// The review runs while the teammate may be committing in the same worktree: it must never take the index's
// lock (plain `git status` refreshes and rewrites the index when a file's times changed), or the teammate's
// `git add` or `git commit` at that moment fails on "index.lock exists".
test('reviewing a worktree leaves its index alone, so a commit made meanwhile meets no lock', async () => {
  const repo = repository();
  const tree = await addWorktree(repo, path.join(tempDir('tarsel-worktree-'), 'task'), 'tarsel/review-lock');
  const index = git(tree.path, 'rev-parse', '--path-format=absolute', '--git-path', 'index').trim();
  // Same content, new times: the index's cached stat no longer matches, which makes a plain status rewrite it.
  const readme = path.join(tree.path, 'README.md');
  const later = new Date(Date.now() + 60_000);
  fs.utimesSync(readme, later, later);
  const before = fs.statSync(index);

  const review = await inspect(tree);

  assert.deepEqual(review.files, [], 'a file whose times changed and content did not is no change');
  const after = fs.statSync(index);
  assert.deepEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs], 'the review rewrote the index');
  // The refresh a plain status would have made is what a commit still can make.
  git(tree.path, 'status', '--porcelain');
  assert.notDeepEqual([fs.statSync(index).ino, fs.statSync(index).mtimeMs], [before.ino, before.mtimeMs]);
});
