// The server's log: plain lines on the standard output, the same events with time and level in a file that is
// set aside by size, and no secret in either.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { LOG_FILE, logFolder, RotatingFile, ServerLog } from '../src/log.js';
import { startServer, stateFolderBeside, tempDir } from './helpers.js';

test('each line has its time and level in the file and stays one plain line on the console; secrets reach neither', () => {
  const file = path.join(tempDir(), 'state', 'tarsel', LOG_FILE);
  const console: string[] = [];
  const log = new ServerLog(new RotatingFile(file), { out: (line) => console.push(`out ${line}`), err: (line) => console.push(`err ${line}`) });
  const providerKey = 'sk-provider-key-71c2a9';
  log.keepOut(() => [providerKey, undefined]);
  const secrets = [providerKey, 'pass-phrase-of-the-vault', 'cookie-token-55aa', 'bearer-token-99ff', 'hunter2-password', 'smtp-secret-0042'];

  log.info('[server] listening on http://127.0.0.1:8799');
  log.error('[server] a turn ended badly: Error: boom\n    at run (engine.js:1:1)\r\n    at next (engine.js:2:2)');
  log.warn(`[server] the provider refused the key ${providerKey} ("quoted")`);
  log.error('[server] a request failed', {
    apiKey: 'sk-other-key-ignored-by-name',
    password: 'hunter2-password',
    headers: { cookie: 'better-auth.session_token=cookie-token-55aa', authorization: 'Bearer bearer-token-99ff' },
    vault: { unlock: { passphrase: 'pass-phrase-of-the-vault' } },
    detail: 'Authorization: Bearer bearer-token-99ff; Cookie: better-auth.session_token=cookie-token-55aa',
    url: 'smtp://mailer:smtp-secret-0042@mail.example.test:25',
    status: 502,
  });

  const text = fs.readFileSync(file, 'utf8');
  for (const secret of [...secrets, 'sk-other-key-ignored-by-name']) {
    assert.ok(!text.includes(secret), `${secret} reached the file:\n${text}`);
    assert.ok(!console.join('\n').includes(secret), `${secret} reached the console`);
  }
  const lines = text.trimEnd().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(
    lines.map((l) => [l.level, l.msg]),
    [
      ['info', '[server] listening on http://127.0.0.1:8799'],
      ['error', '[server] a turn ended badly: Error: boom\n    at run (engine.js:1:1)\r\n    at next (engine.js:2:2)'],
      ['warn', '[server] the provider refused the key [redacted] ("quoted")'],
      ['error', '[server] a request failed'],
    ],
  );
  for (const line of lines) {
    assert.match(line.time, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    assert.equal(line.pid, process.pid);
  }
  assert.equal(lines[3].status, 502, 'other fields stay');
  assert.equal(lines[3].headers.cookie, '[redacted]');
  assert.deepEqual(console, [
    'out [server] listening on http://127.0.0.1:8799',
    'err [server] a turn ended badly: Error: boom\\n    at run (engine.js:1:1)\\n    at next (engine.js:2:2)',
    'err [server] the provider refused the key [redacted] ("quoted")',
    'err [server] a request failed',
  ]);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
});

test('the file is set aside by size, keeping a few older ones; a server sharing it follows the new file', () => {
  const file = path.join(tempDir(), LOG_FILE);
  const first = new RotatingFile(file, 100, 2);
  const lines = Array.from({ length: 12 }, (_, i) => `line ${String(i).padStart(2, '0')} ${'x'.repeat(20)}\n`);
  for (const line of lines) first.write(line);
  const names = fs.readdirSync(path.dirname(file)).sort();
  assert.deepEqual(names, [LOG_FILE, `${LOG_FILE}.1`, `${LOG_FILE}.2`]);
  for (const name of names) assert.ok(fs.statSync(path.join(path.dirname(file), name)).size <= 100);
  const kept = [`${LOG_FILE}.2`, `${LOG_FILE}.1`, LOG_FILE].map((n) => fs.readFileSync(path.join(path.dirname(file), n), 'utf8')).join('');
  assert.ok(lines.join('').endsWith(kept), 'the newest lines are kept, in order');

  // A second writer of the same file: once the first sets the file aside, the second writes to the new one.
  const second = new RotatingFile(file, 100, 2);
  const fill = (writer: RotatingFile, label: string) => writer.write(`${label} ${'y'.repeat(40)}\n`);
  fill(second, 'second-a');
  fill(first, 'first-a');
  fill(first, 'first-b');
  fill(second, 'second-b');
  fill(second, 'second-c');
  const current = fs.readFileSync(file, 'utf8');
  const previous = fs.readFileSync(`${file}.1`, 'utf8');
  assert.ok(current.includes('second-c'), current);
  assert.ok(!fs.readFileSync(`${file}.2`, 'utf8').includes('second-c'));
  assert.ok(`${previous}${current}`.includes('first-b'));
  first.close();
  second.close();
});

test('the log folder follows XDG_STATE_HOME when it is a full path, else ~/.local/state', () => {
  assert.equal(logFolder({ XDG_STATE_HOME: '/var/state' }, '/home/ada'), '/var/state/Tarsel');
  assert.equal(logFolder({ XDG_STATE_HOME: 'relative' }, '/home/ada'), '/home/ada/.local/state/Tarsel');
  assert.equal(logFolder({}, '/home/ada'), '/home/ada/.local/state/Tarsel');
});

test('the running server writes its log file and names it on its standard output', async () => {
  const dataDir = path.join(tempDir(), 'data');
  const server = await startServer({}, dataDir);
  const file = path.join(stateFolderBeside(dataDir), 'Tarsel', LOG_FILE);
  try {
    assert.ok(server.program.output().includes(`[server] log file: ${file}`), server.program.output());
    const lines = fs.readFileSync(file, 'utf8').trimEnd().split('\n').map((line) => JSON.parse(line));
    const listening = lines.find((l) => typeof l.msg === 'string' && l.msg.startsWith('[server] listening on '));
    assert.ok(listening !== undefined, JSON.stringify(lines));
    assert.equal(listening.level, 'info');
    assert.ok(Math.abs(Date.parse(listening.time) - Date.now()) < 60_000);
  } finally {
    await server.stop();
  }
  const last = fs.readFileSync(file, 'utf8').trimEnd().split('\n').at(-1)!;
  assert.equal(JSON.parse(last).msg, '[server] SIGTERM: stopping');
});
