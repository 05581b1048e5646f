// What the companion adds to a phone's requests: a GET /api/bots through the companion against the same request
// sent straight to the local server, and an event frame's way to a phone's stream against the same frame on a
// stream opened straight at the server. The server and the companion run as their own processes, as in use;
// both clients keep their connections open, as a phone and the desktop do. Figures are medians over ROUNDS.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { freePort, repoRoot } from '../../test-support/process.js';
import { Client, startServer, uniqueEmail } from '../../server/test/helpers.js';
import { ControlClient, newControlToken, pairBody, tempDir, TestDevice } from '../test/helpers.js';

const ROUNDS = Number(process.env.COMPANION_BENCH_ROUNDS ?? 400);
const FRAMES = Number(process.env.COMPANION_BENCH_FRAMES ?? 200);
const clock = () => performance.now();

const server = await startServer();
const account = new Client(server.base);
await account.signUp(uniqueEmail('bench'));
for (let i = 0; i < 10; i++) await account.request('POST', '/api/bots', { body: {} });

const controlPort = await freePort();
const devicePort = await freePort();
const token = newControlToken();
const companion = spawn(process.execPath, [path.join(repoRoot, 'dist-companion/index.js')], {
  env: { ...process.env, ZUV_PORT: String(server.program.port), ZUV_CONTROL_PORT: String(controlPort), ZUV_COMPANION_PORT: String(devicePort), ZUV_CONTROL_TOKEN: token, ZUV_COMPANION_DIR: path.join(tempDir(), 'state') },
  stdio: ['ignore', 'ignore', 'inherit'],
});
const control = new ControlClient(`http://127.0.0.1:${controlPort}`, token);
let state: any;
for (;;) {
  try {
    state = await control.state();
    if (state?.tlsFingerprint) break;
  } catch {
    // starting
  }
  await new Promise((r) => setTimeout(r, 50));
}
const challengeId = randomUUID();
const proof = await account.request('POST', '/api/companion/pairing-proofs/host', { body: { hostId: state.tlsFingerprint, challengeId, deviceKind: 'ios', access: 'full' } });
await control.request('POST', '/pairing', { access: 'full', challengeId, hostProof: proof.json.proof });
const pairing = (await control.state()).pairing;
const paired = await new TestDevice(devicePort, state.tlsFingerprint).request('POST', '/api/pair', { body: pairBody(pairing, state.tlsFingerprint) });
const deviceToken: string = paired.json.token;

// The pin was checked by the pairing above; from here on one kept-alive connection each way.
const deviceAgent = new https.Agent({ keepAlive: true, maxSockets: 1, rejectUnauthorized: false });
const serverAgent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const cookie = `better-auth.session_token=${account.cookie}`;

function timedGet(direct: boolean, pathname: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const started = clock();
    const options = direct
      ? { host: '127.0.0.1', port: server.program.port, path: pathname, agent: serverAgent, headers: { Cookie: cookie, Origin: server.base } }
      : { host: '127.0.0.1', port: devicePort, path: pathname, agent: deviceAgent, headers: { Authorization: `Bearer ${deviceToken}`, 'X-Tarsel-Device': 'ios' } };
    const req = (direct ? http : https).get(options, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve(clock() - started) : reject(new Error(`status ${res.statusCode}`))));
    });
    req.on('error', reject);
  });
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

// Warm both ways, then interleave so both see the same machine.
for (let i = 0; i < 30; i++) {
  await timedGet(true, '/api/bots?messages=0');
  await timedGet(false, '/api/bots?messages=0');
}
const direct: number[] = [];
const through: number[] = [];
for (let i = 0; i < ROUNDS; i++) {
  direct.push(await timedGet(true, '/api/bots?messages=0'));
  through.push(await timedGet(false, '/api/bots?messages=0'));
}

/** Opens a stream and notes when each "bot" frame for the named teammate arrived, by its name. */
function openStream(direct: boolean, arrivals: Map<string, number>): Promise<http.ClientRequest> {
  return new Promise((resolve, reject) => {
    const options = direct
      ? { host: '127.0.0.1', port: server.program.port, path: '/api/events', headers: { Cookie: cookie, Origin: server.base, Accept: 'text/event-stream' } }
      : { host: '127.0.0.1', port: devicePort, path: '/api/events?screens=off', rejectUnauthorized: false, headers: { Authorization: `Bearer ${deviceToken}`, 'X-Tarsel-Device': 'ios', Accept: 'text/event-stream' } };
    const req = (direct ? http : https).get(options, (res) => {
      let pending = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => {
        const now = clock();
        pending += chunk;
        let end: number;
        while ((end = pending.indexOf('\n\n')) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          const data = block.split('\n').find((l) => l.startsWith('data: '));
          if (data === undefined) continue;
          const frame = JSON.parse(data.slice(6));
          if (frame.kind === 'hello') resolve(req);
          if (frame.kind === 'bot' && typeof frame.bot?.name === 'string' && frame.bot.name.startsWith('bench-')) arrivals.set(frame.bot.name, now);
        }
      });
    });
    req.on('error', reject);
  });
}

const directArrivals = new Map<string, number>();
const throughArrivals = new Map<string, number>();
const directStream = await openStream(true, directArrivals);
const throughStream = await openStream(false, throughArrivals);
const botId = (await account.request('GET', '/api/bots')).json.bots[0].id;
const added: number[] = [];
for (let i = 0; i < FRAMES; i++) {
  const name = `bench-${i}`;
  await account.request('PATCH', `/api/bots/${botId}`, { body: { name } });
  const deadline = Date.now() + 2000;
  while (!(directArrivals.has(name) && throughArrivals.has(name)) && Date.now() < deadline) await new Promise((r) => setImmediate(r));
  if (directArrivals.has(name) && throughArrivals.has(name)) added.push(throughArrivals.get(name)! - directArrivals.get(name)!);
}
directStream.destroy();
throughStream.destroy();

const fmt = (ms: number) => `${ms.toFixed(3)} ms`;
console.log(`forwarded GET /api/bots?messages=0, ${ROUNDS} rounds on kept-alive connections:`);
console.log(`  straight to the server: median ${fmt(median(direct))}, p90 ${fmt(percentile(direct, 0.9))}`);
console.log(`  through the companion:  median ${fmt(median(through))}, p90 ${fmt(percentile(through, 0.9))}`);
console.log(`  added by the companion: ${fmt(median(through) - median(direct))} at the median (target at most 5 ms)`);
console.log(`event frame to the phone, ${added.length} of ${FRAMES} frames seen on both streams:`);
console.log(`  added by the companion: median ${fmt(median(added))}, p90 ${fmt(percentile(added, 0.9))} (target at most 5 ms)`);

companion.kill('SIGTERM');
await new Promise((r) => companion.once('exit', r));
await server.stop();
deviceAgent.destroy();
serverAgent.destroy();
