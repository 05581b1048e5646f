// Settings files the server rewrites: one that cannot be read as settings is kept beside it with its bytes,
// and the server goes on without it instead of losing it at its next write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { corruptName, readSettingsFile, writeFileAtomically } from '../src/settingsFile.js';
import { Client, startServer, tempDir, uniqueEmail } from './helpers.js';

const fault = (sentence: string) => new Error(sentence);
const AT = Date.UTC(2026, 2, 14, 9, 15, 2, 345);

test('a settings file that is not a JSON object is kept aside with its bytes; a good or missing one is read as before', () => {
  const cases: { bytes: Buffer; read?: Record<string, unknown> }[] = [
    { bytes: Buffer.from('{"openai": {"apiKey": "sk-'), read: undefined },
    { bytes: Buffer.from(''), read: undefined },
    { bytes: Buffer.from('[1, 2]'), read: undefined },
    { bytes: Buffer.from('null'), read: undefined },
    { bytes: Buffer.from('"text"'), read: undefined },
    // Bytes that are not even UTF-8 are kept exactly as they were.
    { bytes: Buffer.from([0xff, 0xfe, 0x7b, 0x00, 0xc3]), read: undefined },
    { bytes: Buffer.from('{"servers": []}'), read: { servers: [] } },
  ];
  for (const { bytes, read } of cases) {
    const dir = tempDir();
    fs.writeFileSync(path.join(dir, 'mcp-servers.json'), bytes);
    assert.deepEqual(readSettingsFile(dir, 'mcp-servers.json', fault, () => AT), read, bytes.toString('hex'));
    const names = fs.readdirSync(dir).sort();
    if (read !== undefined) {
      assert.deepEqual(names, ['mcp-servers.json']);
    } else {
      assert.deepEqual(names, ['mcp-servers.json.corrupt-20260314T091502Z']);
      assert.deepEqual(fs.readFileSync(path.join(dir, names[0])), bytes);
    }
  }
  assert.equal(readSettingsFile(tempDir(), 'providers.json', fault), undefined, 'no file, no settings');
});

test('a second unreadable file in the same second gets a name of its own; a file that cannot be moved aside stops the start', () => {
  const dir = tempDir();
  for (const text of ['first {', 'second {']) {
    fs.writeFileSync(path.join(dir, 'providers.json'), text);
    assert.equal(readSettingsFile(dir, 'providers.json', fault, () => AT), undefined);
  }
  const kept = corruptName('providers.json', AT);
  assert.deepEqual(fs.readdirSync(dir).sort(), [kept, `${kept}-1`]);
  assert.equal(fs.readFileSync(path.join(dir, kept), 'utf8'), 'first {');
  assert.equal(fs.readFileSync(path.join(dir, `${kept}-1`), 'utf8'), 'second {');

  // A folder the server may not change: the file stays, and the start fails with the sentence.
  if (process.getuid?.() !== 0) {
    const locked = tempDir();
    fs.writeFileSync(path.join(locked, 'providers.json'), 'oops');
    fs.chmodSync(locked, 0o500);
    try {
      assert.throws(() => readSettingsFile(locked, 'providers.json', fault), { message: 'providers.json is not valid JSON' });
      assert.deepEqual(fs.readdirSync(locked), ['providers.json']);
    } finally {
      fs.chmodSync(locked, 0o700);
    }
  }
});

test('the server starts over damaged provider and tool-server files, says so once, and its next write keeps the damaged copy', async () => {
  const dataDir = path.join(tempDir(), 'data');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  const damaged = '{"openai": {"apiKey": "sk-half-written';
  fs.writeFileSync(path.join(dataDir, 'providers.json'), damaged);
  fs.writeFileSync(path.join(dataDir, 'mcp-servers.json'), '{"servers": [');
  const server = await startServer({ OPENAI_API_KEY: '', ANTHROPIC_API_KEY: '', ZUV_LOCAL_MODEL_URL: '', OPENAI_BASE_URL: 'https://127.0.0.1:9/v1' }, dataDir);
  try {
    const lines = server.program.output().split('\n');
    for (const name of ['providers.json', 'mcp-servers.json']) {
      const said = lines.filter((line) => line.includes(`${name} is not valid JSON`));
      assert.equal(said.length, 1, server.program.output());
      assert.match(said[0], new RegExp(`kept it as ${name.replace('.', '\\.')}\\.corrupt-\\d{8}T\\d{6}Z and going on without it`));
    }
    const kept = fs.readdirSync(dataDir).filter((name) => name.startsWith('providers.json.corrupt-'));
    assert.equal(kept.length, 1);

    // The owner sets a key: the new file holds it, and the damaged one is still there, byte for byte.
    const owner = new Client(server.base);
    await owner.signUp(uniqueEmail('owner'));
    const set = await owner.request('PUT', '/api/config', { body: { providers: { openai: { apiKey: 'sk-new-key-1234' } } } });
    assert.equal(set.status, 200, set.text);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dataDir, 'providers.json'), 'utf8')), { openai: { apiKey: 'sk-new-key-1234' } });
    assert.equal(fs.readFileSync(path.join(dataDir, kept[0]), 'utf8'), damaged);
    assert.equal((await owner.request('GET', '/api/mcp-servers')).status, 200);
  } finally {
    await server.stop();
  }
});

test('an atomic write never writes through a link planted where its temporary file could go, and leaves a file only this user reads', () => {
  const folder = tempDir();
  fs.chmodSync(folder, 0o777);
  const outside = path.join(tempDir(), 'outside.json');
  fs.writeFileSync(outside, 'untouched', { mode: 0o644 });
  const file = path.join(folder, 'providers.json');
  // Another user links every name the write could pick from what it can know (the file's name and the pid).
  for (const name of [`${file}.${process.pid}.tmp`, `${file}.tmp`, `${file}~`]) {
    execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'ln', '-s', outside, name]);
  }
  writeFileAtomically(file, '{"openai": {"apiKey": "sk-secret"}}\n');
  assert.equal(fs.readFileSync(outside, 'utf8'), 'untouched');
  assert.equal(fs.readFileSync(file, 'utf8'), '{"openai": {"apiKey": "sk-secret"}}\n');
  const stat = fs.lstatSync(file);
  assert.ok(stat.isFile() && (stat.mode & 0o777) === 0o600, `mode ${(stat.mode & 0o777).toString(8)}`);
  // No temporary file is left behind beside the planted links.
  assert.deepEqual(fs.readdirSync(folder).filter((n) => n.endsWith('.tmp') && !fs.lstatSync(path.join(folder, n)).isSymbolicLink()), []);
});
