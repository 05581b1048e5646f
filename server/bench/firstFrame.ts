// Send to first frame: 100 event streams open on one account, 20 sends to 20 teammates at once, and a model
// provider that answers at once. For every send and stream, the time from the send to the arrival of the
// user's message frame and of the reply's first frame. The server runs as its own process, as in use.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { chatReply, FakeProvider } from '../test/fakeProvider.js';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';
import { providerEnv, teammate } from '../test/teammateHelpers.js';

const STREAMS = 100;
/** Streams whose frames are timed; the others are held open by a separate process that only drains them. */
const OBSERVED = 5;
const SENDS = 20;

const fake = new FakeProvider();
await fake.start();
const server = await startServer(providerEnv(fake.base));
const client = new Client(server.base);
await client.signUp(uniqueEmail('bench'));
const bots = [];
for (let i = 0; i < SENDS; i++) bots.push(await teammate(client, 'openai'));

// The unobserved streams live in another process, so reading them costs this one nothing.
const sink = spawn(
  process.execPath,
  [
    '-e',
    `const http = require('node:http');
     let open = 0;
     for (let i = 0; i < ${STREAMS - OBSERVED}; i++) {
       http.get(process.argv[1] + '/api/events', { headers: { Cookie: 'better-auth.session_token=' + process.argv[2], Origin: process.argv[1] } }, (res) => {
         if (++open === ${STREAMS - OBSERVED}) console.log('open');
         res.on('data', () => {});
       });
     }`,
    server.base,
    client.cookie!,
  ],
  { stdio: ['ignore', 'pipe', 'inherit'] },
);
await new Promise<void>((resolve) => sink.stdout!.once('data', () => resolve()));

/** Arrival times of frames per stream, by a key the bench looks for. */
const arrivals: Map<string, number>[] = [];
const requests: http.ClientRequest[] = [];
await Promise.all(
  Array.from({ length: OBSERVED }, (_, index) => new Promise<void>((resolve) => {
    const seen = new Map<string, number>();
    arrivals.push(seen);
    const req = http.get(`${server.base}/api/events`, { headers: { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base } }, (res) => {
      let pending = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => {
        const now = performance.now();
        pending += chunk;
        let end: number;
        while ((end = pending.indexOf('\n\n')) >= 0) {
          const data = pending.slice(0, end).split('\n').find((l) => l.startsWith('data: '));
          pending = pending.slice(end + 2);
          if (data === undefined) continue;
          // Only the start of each frame is read: the reader must cost the measuring process little.
          if (data.startsWith('data: {"kind":"hello"')) resolve();
          const head = /^data: \{"kind":"message","threadId":"([^"]+)","message":\{[^{}]*?"role":"(user|bot)"/.exec(data);
          if (head === null) continue;
          const key = `${head[2]}:${head[1]}`;
          if (!seen.has(key)) seen.set(key, now);
        }
      });
    });
    requests.push(req);
    void index;
  })),
);

/**
 * The server's processor time so far in ms (Linux), so a round's cost can be read apart from the delays that
 * other work on a shared machine adds to the timings.
 */
function serverCpuMs(): number | undefined {
  try {
    const fields = fs.readFileSync(`/proc/${server.program.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch {
    return undefined;
  }
}
let roundCpuMs: number | undefined;

const sentAt = new Map<string, number>();
/** Sends to every teammate at once and waits until every stream has seen every reply start. */
async function round(): Promise<void> {
  for (const seen of arrivals) seen.clear();
  for (let i = 0; i < SENDS; i++) fake.push(chatReply(['Hello ', 'there.']));
  const cpuBefore = serverCpuMs();
  await Promise.all(
    bots.map(async (bot) => {
      sentAt.set(bot.threadId, performance.now());
      await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Hi', clientIntentId: randomUUID() } });
    }),
  );
  const deadline = Date.now() + 30_000;
  while (arrivals.some((seen) => bots.some((b) => !seen.has(`bot:${b.threadId}`))) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 20));
  }
  // Let every turn end before the next round.
  await new Promise((r) => setTimeout(r, 500));
  const cpuAfter = serverCpuMs();
  roundCpuMs = cpuBefore === undefined || cpuAfter === undefined ? undefined : cpuAfter - cpuBefore;
}

function report(role: string): void {
  const delays: number[] = [];
  for (const seen of arrivals) {
    for (const bot of bots) {
      const at = seen.get(`${role}:${bot.threadId}`);
      if (at !== undefined) delays.push(at - sentAt.get(bot.threadId)!);
    }
  }
  delays.sort((a, b) => a - b);
  const q = (p: number) => delays[Math.min(delays.length - 1, Math.floor(p * delays.length))].toFixed(1);
  console.log(`${role} frame: ${delays.length}/${OBSERVED * SENDS} arrived on ${OBSERVED} of ${STREAMS} streams; p50 ${q(0.5)} ms, p90 ${q(0.9)} ms, max ${q(1)} ms`);
}
await round();
console.log('first round (a server that has not answered yet):');
report('user');
report('bot');
await round();
console.log('second round:');
report('user');
report('bot');
if (roundCpuMs !== undefined) console.log(`server processor time for the round: ${roundCpuMs.toFixed(0)} ms`);
for (const req of requests) req.destroy();
sink.kill();
await server.stop();
await fake.stop();
