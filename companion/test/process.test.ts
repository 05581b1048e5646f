// The built companion as the app runs it: environment, standard input, SIGTERM and ports it cannot bind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { freePort, repoRoot, startBuiltProgram } from '../../test-support/process.js';
import { randomUUID } from 'node:crypto';
import { makeSelfSigned } from '../src/identity.js';
import { FakeUpstream } from './fakeUpstream.js';
import { ControlClient, newControlToken, pairBody, tempDir, TestDevice, token43, until } from './helpers.js';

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

interface Spawned {
  pid: number;
  control: ControlClient;
  device: () => TestDevice;
  output: () => string;
  stop(): Promise<number>;
}

/** Starts the built companion as the app does, with the credential line on standard input. */
async function spawnCompanion(env: Record<string, string>, stdinLine: string | undefined): Promise<Spawned> {
  const controlPort = await freePort();
  const devicePort = await freePort();
  const token = newControlToken();
  const child = spawn(process.execPath, [path.join(repoRoot, ENTRY)], {
    cwd: repoRoot,
    env: { ...process.env, ZUV_CONTROL_PORT: String(controlPort), ZUV_COMPANION_PORT: String(devicePort), ZUV_CONTROL_TOKEN: token, ...env },
    stdio: [stdinLine === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
  });
  if (stdinLine !== undefined) child.stdin!.end(stdinLine);
  let output = '';
  child.stdout!.on('data', (d) => (output += d));
  child.stderr!.on('data', (d) => (output += d));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const control = new ControlClient(`http://127.0.0.1:${controlPort}`, token);
  const deadline = Date.now() + 10_000;
  let state: any;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`companion exited:\n${output}`);
    try {
      state = await control.state();
      if (state?.tlsFingerprint !== undefined) break;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`companion did not answer:\n${output}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    pid: child.pid!,
    control,
    device: () => new TestDevice(devicePort, state.tlsFingerprint),
    output: () => output,
    async stop() {
      const started = Date.now();
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
      return Date.now() - started;
    },
  };
}

async function pairSpawned(companion: Spawned): Promise<TestDevice> {
  await companion.control.request('POST', '/pairing', { access: 'full', challengeId: randomUUID(), hostProof: token43() });
  const pairing = (await companion.control.state()).pairing;
  const phone = companion.device();
  const reply = await phone.request('POST', '/api/pair', { body: pairBody(pairing, pairing.hostId) });
  phone.token = reply.json?.token;
  (phone as any).reply = reply;
  return phone;
}

test('a hosted account server over HTTPS: the desktop session from standard input, its certificate checked, another account refused', async () => {
  const tls = await makeSelfSigned('localhost', Date.now(), { dns: ['localhost'], ip: ['127.0.0.1'] });
  const caFile = path.join(tempDir(), 'upstream-ca.pem');
  fs.writeFileSync(caFile, tls.certPem);
  const upstream = await FakeUpstream.start({ key: tls.keyPem, cert: tls.certPem });
  const dir = path.join(tempDir(), 'state');
  const line = '{"cookieName":"__Secure-better-auth.session_token","cookieValue":"desk=top"}\n';
  const env = { ZUV_COMPANION_DIR: dir, TARSEL_COMPANION_UPSTREAM: upstream.origin, NODE_EXTRA_CA_CERTS: caFile };
  try {
    const first = await spawnCompanion(env, line);
    let token: string | undefined;
    try {
      const phone = await pairSpawned(first);
      assert.equal((phone as any).reply.status, 200, (phone as any).reply.text);
      token = phone.token;
      const verify = upstream.last('/api/companion/pairing-proofs/verify')!;
      assert.equal(verify.headers.cookie, '__Secure-better-auth.session_token=desk=top');
      const bots = await phone.request('GET', '/api/bots?messages=0');
      assert.deepEqual([bots.status, bots.json], [200, { echoed: true }]);
      const seen = upstream.last('/api/bots')!;
      assert.equal(seen.headers.cookie, '__Secure-better-auth.session_token=desk=top');
      assert.equal(seen.headers.origin, upstream.origin);
      assert.equal(first.output().includes('desk=top'), false, 'the session is never logged');
      // SIGTERM ends the companion within five seconds, even with a device's event stream open.
      upstream.on('GET', '/api/events', (_s, res) => {
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write('data: {"kind":"hello","cursor":"r:1"}\n\n');
      });
      const stream = await phone.events('?screens=on');
      await until(() => stream.frames.length === 1, 'hello');
    } finally {
      const stoppedIn = await first.stop();
      assert.ok(stoppedIn < 5000, `stopped in ${stoppedIn} ms`);
    }

    upstream.account = 'account-2';
    const second = await spawnCompanion(env, '{"cookieName":"__Secure-better-auth.session_token","cookieValue":"other"}\n');
    try {
      const reply = await second.device().request('GET', '/api/bots', { token });
      assert.equal(reply.status, 502);
      assert.equal(reply.json.error, 'Your computer is signed in to another Tarsel account than this phone. Sign in to that account on your computer, or pair this phone again.');
    } finally {
      await second.stop();
    }

    // Without the certificate among the trusted ones the account server cannot be reached: TLS is checked.
    const untrusted = await spawnCompanion({ ...env, NODE_EXTRA_CA_CERTS: '' }, line);
    try {
      const phone = await pairSpawned(untrusted);
      assert.equal((phone as any).reply.status, 502);
      assert.equal((phone as any).reply.json.error, 'Your computer could not reach your Tarsel account. Try again in a moment.');
    } finally {
      await untrusted.stop();
    }
  } finally {
    await upstream.close();
  }
});
