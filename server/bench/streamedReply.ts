// The server's CPU per turn while a 16 KB reply streams to an account with STREAMS event streams open, beside
// a floor server in the same run: a program of a few lines that reads the same provider stream and writes the
// same frames to the same streams (a "runtime" content delta per piece, a "message.patch" carrying the whole
// message every 100 ms, the last patch and "turn.completed"), and nothing else. CPU is each server process's
// user and system time from /proc over the turn, from the send to the turn's end on the stream; the provider
// and the stream readers run in this process, so their work is not counted. Both servers run as processes of
// their own, the real one built (npm run build first).
import fs from 'node:fs';
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import { chatReply, FakeProvider } from '../test/fakeProvider.js';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';
import { providerEnv, teammate } from '../test/teammateHelpers.js';

const TURNS = Number(process.env.STREAM_TURNS ?? 5);
const STREAMS = Number(process.env.STREAM_READERS ?? 10);
const PIECE = 8;
const GAP_MS = 1;

// About 16 KB of Markdown: paragraphs, a list and code, cut into pieces of the size a provider sends.
const paragraph = 'The quarterly report shows a steady rise in **orders**, with the "north" region ahead; see `totals.csv` for the rows.\n\n';
const listItem = '- Item with *emphasis* and a [link](https://example.test/a?b=c)\n';
const code = '```ts\nconst total = rows.reduce((sum, row) => sum + row.amount, 0);\n```\n\n';
let replyText = '';
for (let i = 0; replyText.length < 16_384; i++) replyText += i % 5 === 4 ? code : i % 3 === 2 ? listItem.repeat(3) : paragraph;
replyText = replyText.slice(0, 16_384);
const pieces: string[] = [];
for (let i = 0; i < replyText.length; i += PIECE) pieces.push(replyText.slice(i, i + PIECE));

function cpuMs(pid: number): number {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  // utime and stime, fields 14 and 15 of the whole line, in clock ticks of 10 ms.
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

/** Event streams that wait for a frame; the others only drain. */
function openStreams(url: string, headers: Record<string, string>, count: number) {
  const waiters: { match: (frame: any) => boolean; resolve: (frame: any) => void }[] = [];
  const requests: http.ClientRequest[] = [];
  const opened: Promise<void>[] = [];
  for (let i = 0; i < count; i++) {
    opened.push(
      new Promise((resolve, reject) => {
        const req = http.get(url, { headers: { Accept: 'text/event-stream', ...headers } }, (res) => {
          resolve();
          let pending = '';
          res.setEncoding('utf8');
          res.on('data', (chunk: string) => {
            if (i !== 0) return;
            pending += chunk;
            let end: number;
            while ((end = pending.indexOf('\n\n')) >= 0) {
              const block = pending.slice(0, end);
              pending = pending.slice(end + 2);
              const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(l.startsWith('data: ') ? 6 : 5));
              if (data.length === 0) continue;
              const frame = JSON.parse(data.join("\n"));
              const found = waiters.findIndex((w) => w.match(frame));
              if (found >= 0) waiters.splice(found, 1)[0].resolve(frame);
            }
          });
        });
        req.on('error', reject);
        requests.push(req);
      }),
    );
  }
  return {
    ready: Promise.all(opened),
    next: (match: (frame: any) => boolean) => new Promise<any>((resolve) => waiters.push({ match, resolve })),
    close: () => requests.forEach((r) => r.destroy()),
  };
}

// The floor: the same provider call and the same frames, each frame written once to every stream.
const FLOOR = `
const http = require('node:http');
const provider = process.argv[1];
const streams = new Set();
let seq = 0;
const emit = (frame) => {
  const line = 'id: s:' + (++seq) + '\\ndata: ' + JSON.stringify({ ...frame, seq }) + '\\n\\n';
  for (const res of streams) res.write(line);
};
const server = http.createServer((req, res) => {
  if (req.url === '/events') {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write(':\\n\\n');
    streams.add(res);
    res.on('close', () => streams.delete(res));
    return;
  }
  req.resume();
  req.on('end', () => {
    const threadId = 't_floor';
    const message = { id: 'm_' + seq, role: 'bot', kind: 'text', at: Date.now(), text: '' };
    let lastPatch = Date.now();
    const call = http.request(provider + '/v1/chat/completions', { method: 'POST', headers: { 'Content-Type': 'application/json' } }, (answer) => {
      let pending = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => {
        pending += chunk;
        let end;
        while ((end = pending.indexOf('\\n\\n')) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          const data = block.slice(block.indexOf('data: ') + 6);
          if (data === '[DONE]') continue;
          const piece = JSON.parse(data).choices[0]?.delta?.content;
          if (!piece) continue;
          emit({ kind: 'runtime', event: { type: 'content.delta', threadId, delta: piece, streamKind: 'assistant_text' } });
          message.text += piece;
          if (Date.now() - lastPatch >= 100) {
            emit({ kind: 'message.patch', threadId, message });
            lastPatch = Date.now();
          }
        }
      });
      answer.on('end', () => {
        emit({ kind: 'message.patch', threadId, message });
        emit({ kind: 'runtime', event: { type: 'turn.completed', threadId } });
        res.end('{}');
      });
    });
    call.end(JSON.stringify({ model: 'fake-model', stream: true, messages: [{ role: 'user', content: 'Hi.' }] }));
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.on('disconnect', () => process.exit(0));
`;

const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1];

const fake = new FakeProvider();
await fake.start();
const providerBase = `http://127.0.0.1:${fake.port}`;
const scripted = () => fake.push({ ...chatReply(pieces), gapMs: GAP_MS });

// The real server.
const server = await startServer(providerEnv(providerBase));
const real: number[] = [];
try {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('bench-stream'));
  const bot = await teammate(client, 'openai');
  const streams = openStreams(`${server.base}/api/events`, { Cookie: `better-auth.session_token=${client.cookie}`, Origin: server.base }, STREAMS);
  await streams.ready;
  for (let turn = 0; turn <= TURNS; turn++) {
    scripted();
    const patched: { text?: string } = {};
    const lastPatch = (frame: any) => {
      if (frame.kind === 'message.patch' && frame.message?.role === 'bot') patched.text = frame.message.text;
      return false;
    };
    void streams.next(lastPatch);
    const ended = streams.next((f) => (lastPatch(f), f.kind === 'runtime' && f.event?.type === 'turn.completed' && f.event.threadId === bot.threadId));
    const before = cpuMs(server.program.pid);
    const sent = await client.request('POST', `/api/bots/${bot.id}/messages`, { body: { text: 'Hi.', clientIntentId: randomUUID() } });
    if (sent.status !== 200) throw new Error(sent.text);
    await ended;
    const spent = cpuMs(server.program.pid) - before;
    // The set-up holds: the streams got the whole reply.
    if (patched.text !== replyText) {
      console.error(`the server's stream did not carry the whole reply (${patched.text?.length ?? 0} of ${replyText.length} characters)`);
      process.exit(1);
    }
    if (turn > 0) real.push(spent); // the first turn warms the server up
  }
  streams.close();
} finally {
  await server.stop();
}

// The floor server.
const floorProcess = spawn(process.execPath, ['-e', FLOOR, providerBase], { stdio: ['ignore', 'pipe', 'inherit', 'ipc'] });
const floorPort = await new Promise<string>((resolve) => floorProcess.stdout!.once('data', (d) => resolve(String(d).trim())));
const floorBase = `http://127.0.0.1:${floorPort}`;
const floor: number[] = [];
try {
  const streams = openStreams(`${floorBase}/events`, {}, STREAMS);
  await streams.ready;
  for (let turn = 0; turn <= TURNS; turn++) {
    scripted();
    let patched: string | undefined;
    const ended = streams.next((f) => {
      if (f.kind === 'message.patch') patched = f.message.text;
      return f.kind === 'runtime' && f.event?.type === 'turn.completed';
    });
    const before = cpuMs(floorProcess.pid!);
    await fetch(`${floorBase}/turn`, { method: 'POST', body: '{}' });
    await ended;
    if (turn > 0) floor.push(cpuMs(floorProcess.pid!) - before);
    if (patched !== replyText) {
      console.error(`the floor's stream did not carry the whole reply (${patched?.length ?? 0} of ${replyText.length} characters)`);
      process.exit(1);
    }
  }
  streams.close();
} finally {
  floorProcess.kill();
  await fake.stop();
}

console.log(`a ${replyText.length}-character reply in ${pieces.length} pieces to ${STREAMS} streams, ${TURNS} turns`);
console.log(`server CPU per turn: median ${median(real)} ms (${real.join(', ')})`);
console.log(`floor CPU per turn: median ${median(floor)} ms (${floor.join(', ')})`);
