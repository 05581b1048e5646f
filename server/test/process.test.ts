// The process contract: health, one server per data folder, the port, static files, and a clean stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { freePort } from '../../test-support/process.js';
import { execFileSync } from 'node:child_process';
import { LOG_FILE } from '../src/log.js';
import { runToExit, startServer, stateFolderBeside, tempDir } from './helpers.js';

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

test('health carries every member the clients read, and SIGTERM closes the database and exits 0 within 5 s', async () => {
  const root = tempDir();
  // The folder is given through a link: the fingerprint is that of the real folder, as the app computes it.
  fs.mkdirSync(path.join(root, 'real'));
  fs.symlinkSync(path.join(root, 'real'), path.join(root, 'link'));
  const server = await startServer({}, path.join(root, 'link', 'data'));
  let stopped = false;
  try {
    const res = await fetch(`${server.base}/api/health`, { headers: { 'Cache-Control': 'no-cache, no-store' } });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/json; charset=utf-8');
    assert.deepEqual(await res.json(), {
      app: 'tarsel',
      pid: server.program.pid,
      static: true,
      dataRootFingerprint: sha256(path.join(root, 'real', 'data')),
      messageSendVersion: 1,
      approvalActionVersion: 1,
    });
    // Private data folder; everything inside it.
    assert.equal(fs.statSync(path.join(root, 'real', 'data')).mode & 0o777, 0o700);
    assert.deepEqual(fs.readdirSync(path.join(root, 'real', 'data')).sort(), ['server.lock', 'server.sqlite', 'server.sqlite-wal']);

    const exit = new Promise<number | null>((resolve) => server.program.child.once('exit', (code) => resolve(code)));
    const stoppedIn = await server.stop();
    stopped = true;
    assert.ok(stoppedIn < 5000, `stopped in ${stoppedIn} ms`);
    assert.equal(await exit, 0);
    // A clean close checkpoints the write-ahead log into the database and removes it; the lock goes too.
    assert.deepEqual(fs.readdirSync(path.join(root, 'real', 'data')), ['server.sqlite']);
  } finally {
    if (!stopped) await server.stop();
  }
});

test('a second server on the same data folder exits non-zero naming the first one', async () => {
  const first = await startServer();
  try {
    const second = await runToExit({ ZUV_PORT: String(await freePort()), ZUV_DATA_DIR: first.dataDir });
    assert.notEqual(second.code, 0);
    assert.match(second.output, new RegExp(`pid ${first.program.pid}\\b`));
    // The first one is untouched.
    assert.equal((await fetch(`${first.base}/api/health`)).status, 200);
  } finally {
    await first.stop();
  }
  // Its lock is gone with it: the folder can be used again.
  const again = await startServer({}, first.dataDir);
  await again.stop();
});

test('a lock left by a process that no longer runs does not block the folder', async () => {
  const dataDir = path.join(tempDir(), 'data');
  fs.mkdirSync(dataDir);
  fs.writeFileSync(path.join(dataDir, 'server.lock'), '2147483646\n');
  const server = await startServer({}, dataDir);
  await server.stop();
});

test('a port that is taken ends the server at once with a non-zero status', async () => {
  const blocker = net.createServer();
  await new Promise<void>((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  const port = (blocker.address() as net.AddressInfo).port;
  const dataDir = path.join(tempDir(), 'data');
  try {
    const run = await runToExit({ ZUV_PORT: String(port), ZUV_DATA_DIR: dataDir });
    assert.notEqual(run.code, 0);
    assert.match(run.output, /EADDRINUSE/);
    // It let go of the folder on the way out.
    assert.equal(fs.existsSync(path.join(dataDir, 'server.lock')), false);
  } finally {
    blocker.close();
  }
});

test('bad settings end the server with one log line', async () => {
  for (const env of [{ ZUV_PORT: 'eighty' }, { ZUV_PORT: '70000' }, { ZUV_DATA_DIR: '   ' }]) {
    const run = await runToExit({ ZUV_DATA_DIR: path.join(tempDir(), 'data'), ...env });
    assert.notEqual(run.code, 0, JSON.stringify(env));
    assert.match(run.output, /could not start/);
  }
});

/** Runs a command as another user of this computer (nobody), as a second account would. */
function asNobody(command: string, ...args: string[]): void {
  execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', command, ...args]);
}

/** A folder that any user may add names to, inside a fresh temporary one. */
function sharedFolder(): string {
  const root = tempDir();
  fs.chmodSync(root, 0o755);
  const shared = path.join(root, 'shared');
  fs.mkdirSync(shared);
  fs.chmodSync(shared, 0o777);
  return shared;
}

test('a data folder another user owns, or one others can write, stops the start with a sentence in the log and for the window', async () => {
  const cases: [string, (folder: string) => void, string][] = [
    ['owned by another user', (folder) => asNobody('mkdir', '-m', '700', folder), 'belongs to another user of this computer (uid 65534); choose a folder of your own'],
    ['writable by everyone', (folder) => { fs.mkdirSync(folder); fs.chmodSync(folder, 0o777); }, 'can change the data folder'],
    ['writable by its group', (folder) => { fs.mkdirSync(folder); fs.chmodSync(folder, 0o770); }, 'can change the data folder'],
    ['open to all but sticky', (folder) => { fs.mkdirSync(folder); fs.chmodSync(folder, 0o1777); }, 'can change the data folder'],
  ];
  for (const [what, make, sentence] of cases) {
    const dataDir = path.join(sharedFolder(), 'data');
    make(dataDir);
    const run = await runToExit({ ZUV_PORT: String(await freePort()), ZUV_DATA_DIR: dataDir });
    assert.equal(run.code, 1, `${what}: ${run.output}`);
    // The line the app reads for the window's sentence, and the same in the log file.
    const said = run.output.split('\n').find((line) => line.includes('[server] could not start: '));
    assert.ok(said?.includes(dataDir) && said.includes(sentence), `${what}: ${run.output}`);
    const logged = fs.readFileSync(path.join(stateFolderBeside(dataDir), 'Tarsel', LOG_FILE), 'utf8');
    assert.ok(logged.includes(sentence), `${what}: ${logged}`);
    assert.deepEqual(fs.readdirSync(dataDir), [], `${what}: nothing was written there`);
  }
  // The user's own private folder starts as before.
  const mine = path.join(sharedFolder(), 'data');
  fs.mkdirSync(mine, { mode: 0o700 });
  await (await startServer({}, mine)).stop();
});

test('a link another user put where the log file goes is not followed: the file it names is left alone and the server runs', async () => {
  const dataDir = path.join(tempDir(), 'data');
  const state = stateFolderBeside(dataDir);
  const folder = path.join(state, 'Tarsel');
  fs.mkdirSync(folder, { recursive: true });
  for (const [open, mode] of [[path.dirname(state), 0o755], [state, 0o755], [folder, 0o777]] as const) fs.chmodSync(open, mode);
  const target = path.join(tempDir(), 'outside.txt');
  fs.writeFileSync(target, 'untouched\n');
  asNobody('ln', '-s', target, path.join(folder, LOG_FILE));
  const server = await startServer({}, dataDir);
  try {
    assert.equal((await fetch(`${server.base}/api/health`)).status, 200);
    assert.match(server.program.output(), /no log file: .*server\.log is a link; the log is not written through it/);
  } finally {
    await server.stop();
  }
  assert.equal(fs.readFileSync(target, 'utf8'), 'untouched\n');
});

test('static files: files by path, index.html for app routes, nothing outside the folder', async () => {
  const root = tempDir();
  const web = path.join(root, 'web');
  fs.mkdirSync(path.join(web, 'assets'), { recursive: true });
  fs.writeFileSync(path.join(web, 'index.html'), '<!doctype html><title>app</title>');
  fs.writeFileSync(path.join(web, 'assets', 'app.js'), 'console.log(1)');
  fs.writeFileSync(path.join(root, 'secret.txt'), 'outside');
  fs.symlinkSync(path.join(root, 'secret.txt'), path.join(web, 'leak.txt'));
  const server = await startServer({ ZUV_STATIC_DIR: web });
  try {
    const get = async (p: string) => {
      const res = await fetch(server.base + p);
      return { status: res.status, type: res.headers.get('content-type'), text: await res.text() };
    };
    assert.deepEqual(await get('/'), { status: 200, type: 'text/html; charset=utf-8', text: '<!doctype html><title>app</title>' });
    assert.deepEqual(await get('/assets/app.js'), { status: 200, type: 'text/javascript; charset=utf-8', text: 'console.log(1)' });
    assert.equal((await get('/app/bot/task/abc?host=mac-glass&inset=84')).text, '<!doctype html><title>app</title>');
    for (const p of ['/assets/missing.js', '/leak.txt', '/../secret.txt', '/%2e%2e/secret.txt', '/assets/..%2f..%2fsecret.txt']) {
      const reply = await get(p);
      assert.equal(reply.status, 404, p);
      assert.doesNotMatch(reply.text, /outside/, p);
    }
    // Sent as written, without the URL parser removing the dot segments first.
    const raw = await new Promise<number>((resolve, reject) =>
      http.get({ host: '127.0.0.1', port: server.program.port, path: '/assets/../../secret.txt' }, (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      }).on('error', reject),
    );
    assert.equal(raw, 404);
    // API paths never fall back to the web app, and never redirect.
    const api = await fetch(`${server.base}/api/health/`, { redirect: 'manual' });
    assert.equal(api.status, 404);
    assert.deepEqual(await api.json(), { error: 'Not found.' });
  } finally {
    await server.stop();
  }
});
