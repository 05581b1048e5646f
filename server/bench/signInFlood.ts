// A flood of sign-ins for unknown addresses from this computer, and the owner's own sign-in in the middle of
// it: 2,000 attempts (SIGN_IN_FLOOD), 50 at a time, against the built server as its own process. Measures how
// long the owner's correct sign-in waited, how long the flood took, and the server's processor time for it.
import fs from 'node:fs';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';

const TOTAL = Number(process.env.SIGN_IN_FLOOD ?? 2000);
const AT_ONCE = 50;
/** Flood attempts sent before the owner signs in. */
const OWNER_AFTER = 100;

const server = await startServer();
const ownerEmail = uniqueEmail('bench-owner');
const signedUp = await new Client(server.base).signUp(ownerEmail);
if (signedUp.status !== 200) throw new Error(`sign-up answered ${signedUp.status}`);

/** The server's processor time so far in seconds (Linux). */
function serverCpuSeconds(): number {
  const fields = fs.readFileSync(`/proc/${server.program.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: AT_ONCE + 1 });
function signIn(email: string, password: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ email, password, name: 'Tarsel Desktop' });
    const req = http.request(
      `${server.base}/api/auth/sign-in/email`,
      { method: 'POST', agent, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), Origin: server.base } },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode ?? 0));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

const statuses = new Map<number, number>();
let started = 0;
const cpuBefore = serverCpuSeconds();
const floodStarted = performance.now();
const flood = Promise.all(
  Array.from({ length: AT_ONCE }, async () => {
    while (started < TOTAL) {
      const i = started++;
      const status = await signIn(`nobody-${i}@flood.test`, 'a guess');
      statuses.set(status, (statuses.get(status) ?? 0) + 1);
    }
  }),
);
while (started < OWNER_AFTER) await new Promise((r) => setTimeout(r, 5));
const ownerSent = performance.now();
const ownerStatus = await signIn(ownerEmail, 'correct horse battery');
const ownerWait = performance.now() - ownerSent;
const answeredByThen = [...statuses.values()].reduce((a, b) => a + b, 0);
await flood;
const floodMs = performance.now() - floodStarted;
const cpu = serverCpuSeconds() - cpuBefore;

console.log(`owner's sign-in after ${OWNER_AFTER} flood attempts were sent: ${ownerStatus} in ${(ownerWait / 1000).toFixed(2)} s; ${answeredByThen} of ${TOTAL} flood attempts answered by then`);
console.log(`flood of ${TOTAL} sign-ins, ${AT_ONCE} at a time: ${(floodMs / 1000).toFixed(1)} s; answers ${[...statuses].map(([s, n]) => `${n} × ${s}`).join(', ')}`);
console.log(`server processor time for the flood and the owner's sign-in: ${cpu.toFixed(2)} CPU-seconds (${((cpu * 1000) / TOTAL).toFixed(1)} ms per attempt)`);
agent.destroy();
await server.stop();
