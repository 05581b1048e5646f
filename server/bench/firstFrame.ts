// Send to first frame: 100 event streams open on one account, 20 sends to 20 teammates at once, and a model
// provider that answers at once. For every send and stream, the time from the send to the arrival of the
// user's message frame, of the teammate's record marked busy (its turn has started) and of the reply's first
// frame, over a first round and ten more (FIRST_FRAME_ROUNDS). The server runs as its own process, as in use.
//
// The parts of the load live in processes of their own, so none of them delays another's clock: the provider
// (it answers every call with the same short reply), the observer (it reads five streams and notes when each
// first frame arrived), and the sink (it holds the other 95 streams and only drains them). This process only
// sends; times are compared on the machine's common clock (performance.timeOrigin + performance.now()).
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { chatReply } from '../test/fakeProvider.js';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';
import { providerEnv, teammate } from '../test/teammateHelpers.js';

const STREAMS = 100;
/** Streams whose frames are timed; the others are held open by a separate process that only drains them. */
const OBSERVED = 5;
const SENDS = 20;

const clock = () => performance.timeOrigin + performance.now();

/** Runs a small program in a process of its own; resolves once it printed its first line. */
async function child(source: string, args: string[]): Promise<{ process: ChildProcess; firstLine: string }> {
  const program = spawn(process.execPath, ['-e', source, ...args], { stdio: ['ignore', 'pipe', 'inherit', 'ipc'] });
  const firstLine = await new Promise<string>((resolve) => program.stdout!.once('data', (d) => resolve(String(d).trim())));
  return { process: program, firstLine };
}

const provider = await child(
  `const http = require('node:http');
   const reply = process.argv[1];
   const server = http.createServer((req, res) => {
     req.resume();
     req.on('end', () => {
       if (req.url.endsWith('/models')) {
         res.writeHead(200, { 'Content-Type': 'application/json' });
         return res.end('{"data":[{"id":"fake-model"}]}');
       }
       res.writeHead(200, { 'Content-Type': 'text/event-stream' });
       res.end(reply);
     });
   });
   server.listen(0, '127.0.0.1', () => console.log('http://127.0.0.1:' + server.address().port));
   process.on('disconnect', () => process.exit(0));`,
  [chatReply(['Hello ', 'there.']).events.join('')],
);
const server = await startServer(providerEnv(provider.firstLine));
const client = new Client(server.base);
await client.signUp(uniqueEmail('bench'));
const bots: Awaited<ReturnType<typeof teammate>>[] = [];
for (let i = 0; i < SENDS; i++) bots.push(await teammate(client, 'openai'));
const headers = { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base };

// Both hold their streams open on request ("open" with a count), so the timed streams can be placed among
// the others: the hub writes to the streams in the order they opened, and a stream's place in that order is
// part of its delay.
const sink = await child(
  `const http = require('node:http');
   process.on('message', (m) => {
     let open = 0;
     for (let i = 0; i < m.open; i++) {
       http.get(process.argv[1] + '/api/events', { headers: JSON.parse(process.argv[2]) }, (res) => {
         if (++open === m.open) process.send('opened');
         res.on('data', () => {});
       });
     }
   });
   console.log('ready');
   process.on('disconnect', () => process.exit(0));`,
  [server.base, JSON.stringify(headers)],
);

// Notes the first arrival of each thread's user and reply frame per stream; "clear" starts a round, "report"
// sends what it noted.
const observer = await child(
  `const http = require('node:http');
   const clock = () => performance.timeOrigin + performance.now();
   const seen = [];
   process.on('message', (m) => {
     if (m === 'clear') for (const arrivals of seen) arrivals.clear();
     else if (m === 'report') process.send(seen.map((arrivals) => [...arrivals]));
     else openOne();
   });
   function openOne() {
     const arrivals = new Map();
     seen.push(arrivals);
     http.get(process.argv[1] + '/api/events', { headers: JSON.parse(process.argv[2]) }, (res) => {
       let pending = '';
       res.setEncoding('utf8');
       res.on('data', (chunk) => {
         const now = clock();
         pending += chunk;
         let end;
         while ((end = pending.indexOf('\\n\\n')) >= 0) {
           const data = pending.slice(0, end).split('\\n').find((l) => l.startsWith('data: '));
           pending = pending.slice(end + 2);
           if (data === undefined) continue;
           if (data.startsWith('data: {"kind":"hello"')) process.send('opened');
           const head = /^data: \\{"kind":"message","threadId":"([^"]+)","message":\\{[^{}]*?"role":"(user|bot)"/.exec(data);
           // The teammate's record marked busy: its turn has started.
           const busy = head === null ? /^data: \\{"kind":"bot","bot":\\{.*?"threadId":"([^"]+)".*"busy":true/.exec(data) : null;
           const key = head !== null ? head[2] + ':' + head[1] : busy !== null ? 'busy:' + busy[1] : undefined;
           if (key !== undefined && !arrivals.has(key)) arrivals.set(key, now);
         }
       });
     });
   }
   console.log('ready');
   process.on('disconnect', () => process.exit(0));`,
  [server.base, JSON.stringify(headers)],
);

async function openStreams(program: ChildProcess, count: number): Promise<void> {
  if (count === 0) return;
  const opened = new Promise<void>((resolve) => program.once('message', () => resolve()));
  program.send(count === 1 && program === observer.process ? 'open' : { open: count });
  await opened;
}
// The timed streams sit at evenly spread places of the order (the 10th, 30th, ... of 100), so their delays
// are those of a typical stream rather than of the first or the last ones written to.
{
  const gap = STREAMS / OBSERVED;
  let opened = 0;
  for (let i = 0; i < OBSERVED; i++) {
    const place = Math.round(gap * i + gap / 2);
    await openStreams(sink.process, place - 1 - opened);
    opened = place - 1;
    await openStreams(observer.process, 1);
    opened++;
  }
  await openStreams(sink.process, STREAMS - opened);
}

async function observed(): Promise<Map<string, number>[]> {
  observer.process.send('report');
  const lists = await new Promise<[string, number][][]>((resolve) => observer.process.once('message', (m) => resolve(m as [string, number][][])));
  return lists.map((list) => new Map(list));
}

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

// Connections kept open between sends, as the app keeps its own; each send is written at once.
const agent = new http.Agent({ keepAlive: true });
/** Sends a request; `written` is called once it has left this process. */
function post(path: string, body: unknown, written: () => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const req = http.request(
      server.base + path,
      { method: 'POST', agent, headers: { ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) } },
      (res) => {
        res.resume();
        res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`send answered ${res.statusCode}`))));
      },
    );
    req.on('error', reject);
    req.on('finish', written);
    req.end(text);
  });
}

const ROUNDS = Number(process.env.FIRST_FRAME_ROUNDS ?? 10);

const sentAt = new Map<string, number>();
/** When each send had been written to its connection: twenty requests made in one process wait for each other. */
const writtenAt = new Map<string, number>();
/** Sends to every teammate at once and waits until every stream has seen every reply start. */
type Role = 'user' | 'busy' | 'bot';
const ROLES: Role[] = ['user', 'busy', 'bot'];
async function round(): Promise<{ delays: Record<Role, number[]>; fromWrite: Record<Role, number[]>; cpuMs?: number }> {
  observer.process.send('clear');
  await observed();
  const cpuBefore = serverCpuMs();
  await Promise.all(
    bots.map((bot) => {
      sentAt.set(bot.threadId, clock());
      return post(`/api/bots/${bot.id}/messages`, { text: 'Hi', clientIntentId: randomUUID() }, () => writtenAt.set(bot.threadId, clock()));
    }),
  );
  const deadline = Date.now() + 30_000;
  let arrivals: Map<string, number>[];
  do {
    await new Promise((r) => setTimeout(r, 50));
    arrivals = await observed();
  } while (arrivals.some((seen) => bots.some((b) => !seen.has(`bot:${b.threadId}`))) && Date.now() < deadline);
  // Let every turn end before the next round.
  await new Promise((r) => setTimeout(r, 500));
  const cpuAfter = serverCpuMs();
  const delays = { user: [] as number[], busy: [] as number[], bot: [] as number[] };
  const fromWrite = { user: [] as number[], busy: [] as number[], bot: [] as number[] };
  for (const role of ROLES) {
    for (const seen of arrivals) {
      for (const bot of bots) {
        const at = seen.get(`${role}:${bot.threadId}`);
        if (at === undefined) continue;
        delays[role].push(at - sentAt.get(bot.threadId)!);
        fromWrite[role].push(at - writtenAt.get(bot.threadId)!);
      }
    }
  }
  return { delays, fromWrite, cpuMs: cpuBefore === undefined || cpuAfter === undefined ? undefined : cpuAfter - cpuBefore };
}

const quantile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
function describe(delays: number[], rounds = 1): string {
  const sorted = [...delays].sort((a, b) => a - b);
  const q = (p: number) => quantile(sorted, p).toFixed(1);
  return `${sorted.length}/${OBSERVED * SENDS * rounds} arrived on ${OBSERVED} of ${STREAMS} streams; p50 ${q(0.5)} ms, p90 ${q(0.9)} ms, max ${q(1)} ms`;
}

const first = await round();
console.log('first round (a server that has not answered yet):');
for (const role of ROLES) console.log(`${role} frame: ${describe(first.delays[role])}`);
// One round is a handful of scheduler decisions on a shared machine: the figure is the median of many.
const rounds = [];
for (let i = 0; i < ROUNDS; i++) rounds.push(await round());
for (const role of ROLES) {
  const p50s = rounds.map((r) => quantile([...r.delays[role]].sort((a, b) => a - b), 0.5)).sort((a, b) => a - b);
  console.log(`${role} frame over ${ROUNDS} more rounds: ${describe(rounds.flatMap((r) => r.delays[role]), ROUNDS)}; per-round p50 from ${p50s[0].toFixed(1)} to ${p50s.at(-1)!.toFixed(1)} ms`);
}
{
  const p50 = (role: Role) => quantile(rounds.flatMap((r) => r.fromWrite[role]).sort((a, b) => a - b), 0.5).toFixed(1);
  console.log(`counted from when each request had left this process: p50 ${ROLES.map((role) => `${role} frame ${p50(role)} ms`).join(', ')}`);
}
const cpu = rounds.map((r) => r.cpuMs).filter((ms): ms is number => ms !== undefined);
if (cpu.length > 0) console.log(`server processor time per round: ${(cpu.reduce((a, b) => a + b, 0) / cpu.length).toFixed(0)} ms on average`);
agent.destroy();
for (const program of [observer, sink]) program.process.disconnect();
await server.stop();
provider.process.disconnect();
