// The vault: a file backed up and restored byte for byte, restores kept inside the chosen folder, a Takeout
// folder imported, and a wrong passphrase unlocking nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Client, tempDir, uniqueEmail } from './helpers.js';
import { startInProcess } from './inProcess.js';

const PASSPHRASE = 'correct vault passphrase';

test('back up, list, restore and import with the passphrase; a wrong passphrase opens nothing', async () => {
  const dir = tempDir();
  const dataDir = path.join(dir, 'data');
  const start = (vaultPassphrase?: string) => startInProcess({}, {}, dataDir, { secrets: vaultPassphrase === undefined ? {} : { vaultPassphrase } });

  let server = await start(PASSPHRASE);
  const owner = new Client(server.base);
  const ownerEmail = uniqueEmail('vault-owner');
  await owner.signUp(ownerEmail);
  const other = new Client(server.base);
  await other.signUp(uniqueEmail('vault-other'));

  assert.deepEqual((await owner.request('GET', '/api/vault/status')).json, { paired: true, unlocked: true, fileCount: 0 });
  assert.equal((await other.request('GET', '/api/vault/status')).status, 403);

  // Three chunks, the last one short; the middle one repeats the first, so it is stored once.
  const first = randomBytes(1024 * 1024);
  const original = Buffer.concat([first, first, randomBytes(1000)]);
  const source = path.join(dir, 'report.pdf');
  fs.writeFileSync(source, original);
  const backup = await owner.request('POST', '/api/vault/backup', { body: { localPath: source, vaultPath: 'report.pdf' } });
  assert.equal(backup.status, 200, backup.text);
  assert.deepEqual([backup.json.size, backup.json.chunks, typeof backup.json.snapshot], [original.length, 3, 'string']);
  const chunkFiles = fs.readdirSync(path.join(dataDir, 'vault', 'chunks'), { recursive: true }).filter((f) => String(f).length > 3);
  assert.equal(chunkFiles.length, 2, 'equal chunks are stored once');
  for (const name of chunkFiles) assert.ok(!fs.readFileSync(path.join(dataDir, 'vault', 'chunks', String(name))).includes(first.subarray(0, 64)), 'chunks are sealed');

  fs.symlinkSync(source, path.join(dir, 'link.pdf'));
  const refusals: [unknown, number][] = [
    [{ localPath: 'report.pdf', vaultPath: 'x' }, 400],
    [{ localPath: source, vaultPath: '../x' }, 400],
    [{ localPath: source, vaultPath: 'a/b' }, 400],
    [{ localPath: path.join(dir, 'link.pdf'), vaultPath: 'x' }, 409],
    [{ localPath: dir, vaultPath: 'x' }, 409],
    [{ localPath: path.join(dir, 'missing'), vaultPath: 'x' }, 409],
  ];
  for (const [body, status] of refusals) assert.equal((await owner.request('POST', '/api/vault/backup', { body })).status, status, JSON.stringify(body));
  assert.equal((await other.request('POST', '/api/vault/backup', { body: { localPath: source, vaultPath: 'x' } })).status, 403);

  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  const restored = await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'report.pdf', outDir: out } });
  assert.deepEqual(restored.json, { path: path.join(out, 'report.pdf'), size: original.length });
  assert.deepEqual(fs.readFileSync(restored.json.path), original);
  const again = await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'report.pdf', outDir: out } });
  assert.equal(again.json.path, path.join(out, 'report (1).pdf'), 'an existing file is never overwritten');
  for (const body of [{ vaultPath: '../report.pdf', outDir: out }, { vaultPath: 'report.pdf', outDir: 'out' }]) {
    assert.equal((await owner.request('POST', '/api/vault/restore', { body })).status, 400, JSON.stringify(body));
  }
  assert.equal((await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'nope.txt', outDir: out } })).status, 409);
  fs.symlinkSync(out, path.join(dir, 'out-link'));
  assert.equal((await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'report.pdf', outDir: path.join(dir, 'out-link') } })).status, 409, 'not through a link');

  const takeout = path.join(dir, 'Takeout');
  fs.mkdirSync(path.join(takeout, 'Mail box'), { recursive: true });
  fs.writeFileSync(path.join(takeout, 'Mail box', 'all.mbox'), 'mail');
  fs.writeFileSync(path.join(takeout, 'archive_browser.html'), '<html></html>');
  const imported = await owner.request('POST', '/api/vault/takeout', { body: { dirPath: takeout } });
  assert.deepEqual(imported.json, { imported: 2, skippedUnchanged: 0, failed: 0 });
  assert.deepEqual((await owner.request('POST', '/api/vault/takeout', { body: { dirPath: takeout } })).json, { imported: 0, skippedUnchanged: 2, failed: 0 });
  const files = (await owner.request('GET', '/api/vault/files')).json.files.map((f: any) => f.path);
  assert.deepEqual(files, ['Takeout/archive_browser.html', 'Takeout/Mail_box/all.mbox', 'report.pdf']);
  await server.server.close();

  // A wrong passphrase: locked, nothing listed, nothing done.
  server = await start('not the passphrase');
  owner.base = server.base;
  await owner.signIn(ownerEmail);
  assert.deepEqual((await owner.request('GET', '/api/vault/status')).json, { paired: true, unlocked: false, fileCount: 0 });
  assert.deepEqual((await owner.request('GET', '/api/vault/files')).json.files, []);
  const locked = await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'report.pdf', outDir: out } });
  assert.equal(locked.status, 409);
  assert.match(locked.json.error, /locked/);
  assert.equal((await owner.request('GET', '/api/workspace/snapshots/policy')).json.store.status, 'unavailable');
  await server.server.close();

  server = await start(PASSPHRASE);
  owner.base = server.base;
  await owner.signIn(ownerEmail);
  const back = await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'Takeout/Mail_box/all.mbox', outDir: out } });
  assert.equal(fs.readFileSync(back.json.path, 'utf8'), 'mail');
  assert.equal((await owner.request('GET', '/api/vault/status')).json.fileCount, 3);
  await server.server.close();
});

test('the list shows each vault name once, its newest copy first, and a restore writes that copy', async () => {
  const dir = tempDir();
  const server = await startInProcess({}, {}, path.join(dir, 'data'), { secrets: { vaultPassphrase: PASSPHRASE } });
  const owner = new Client(server.base);
  await owner.signUp(uniqueEmail('vault-newest'));
  const backUp = (name: string, content: string, vaultPath = name) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, content);
    return owner.request('POST', '/api/vault/backup', { body: { localPath: file, vaultPath } });
  };

  for (let n = 0; n < 21; n++) assert.equal((await backUp(`f${n}.txt`, `file ${n}`)).status, 200);
  // Two jobs asked at once run one after the other; the later one is the newest copy.
  const [first, second] = await Promise.all([backUp('a-old.txt', 'old bytes', 'f0.txt'), backUp('a-new.txt', 'new bytes', 'f0.txt')]);
  assert.deepEqual([first.status, second.status], [200, 200]);

  const listed = (await owner.request('GET', '/api/vault/files')).json.files as { path: string; size: number }[];
  assert.equal(listed.length, 21, 'one row per name');
  assert.deepEqual(listed.slice(0, 3).map((f) => f.path), ['f0.txt', 'f20.txt', 'f19.txt']);
  assert.equal(listed[0].size, 'new bytes'.length);
  assert.equal((await owner.request('GET', '/api/vault/status')).json.fileCount, 21);

  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  const restored = await owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'f0.txt', outDir: out } });
  assert.equal(fs.readFileSync(restored.json.path, 'utf8'), 'new bytes');
  await server.server.close();
});
