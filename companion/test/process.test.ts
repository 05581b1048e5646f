// The built companion as the app runs it: environment, standard input, SIGTERM and ports it cannot bind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { freePort, repoRoot, startBuiltProgram } from '../../test-support/process.js';
import { newControlToken, tempDir } from './helpers.js';

const ENTRY = 'dist-companion/index.js';

test('the built companion answers its state with the token, keeps its identity across restarts and stops on SIGTERM within 5 s', async () => {
  const dir = path.join(tempDir(), 'state');
  const token = newControlToken();
  const devicePort = await freePort();
  const env = (port: number) => ({ ZUV_CONTROL_PORT: String(port), ZUV_COMPANION_PORT: String(devicePort), ZUV_COMPANION_DIR: dir, ZUV_CONTROL_TOKEN: token, ZUV_PORT: '1' });
  const fingerprints: string[] = [];
  for (let run = 0; run < 2; run++) {
    const program = await startBuiltProgram(ENTRY, env, '/state');
    try {
      const bare = await (await fetch(`http://127.0.0.1:${program.port}/state`)).json();
      assert.deepEqual(bare, { pid: program.pid, port: devicePort, devices: [] });
      const full = await (await fetch(`http://127.0.0.1:${program.port}/state`, { headers: { Authorization: `Bearer ${token}` } })).json();
      assert.equal(full.pid, program.pid);
      assert.equal(full.port, devicePort);
      assert.equal(full.dir, dir);
      assert.match(full.tlsFingerprint, /^[a-f0-9]{64}$/);
      fingerprints.push(full.tlsFingerprint);
    } finally {
      const stoppedIn = await program.stop();
      assert.ok(stoppedIn < 5000, `stopped in ${stoppedIn} ms`);
    }
  }
  assert.equal(fingerprints[0], fingerprints[1], 'the certificate is kept across restarts');
  assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
  for (const name of fs.readdirSync(dir)) assert.equal(fs.statSync(path.join(dir, name)).mode & 0o777, 0o600, name);
});

test('a port that cannot be bound ends the companion with a non-zero status', async () => {
  const holder = net.createServer();
  await new Promise<void>((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const taken = (holder.address() as net.AddressInfo).port;
  try {
    for (const ports of [{ ZUV_CONTROL_PORT: String(taken), ZUV_COMPANION_PORT: String(await freePort()) }, { ZUV_CONTROL_PORT: String(await freePort()), ZUV_COMPANION_PORT: String(taken) }]) {
      const child = spawn(process.execPath, [path.join(repoRoot, ENTRY)], {
        cwd: repoRoot,
        env: { ...process.env, ...ports, ZUV_COMPANION_DIR: path.join(tempDir(), 'state') },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      child.stdout.on('data', (d) => (output += d));
      child.stderr.on('data', (d) => (output += d));
      const code = await new Promise<number | null>((resolve) => child.once('exit', resolve));
      assert.notEqual(code, 0, output);
      assert.match(output, /could not start/);
    }
  } finally {
    holder.close();
  }
});
