// Turn latency with tool servers: from a send to its turn's end (the "turn.completed" frame on the event
// stream), for a teammate with no tool server, one with four, and one with a server that starts and never
// answers (assigned, never called). The model provider answers at once and calls no tool, so what is left is
// the turn's own work and what the tool servers cost it: each teammate's first turn (its servers are started)
// and the turns after it (TOOL_TURNS, default 10). The server runs as its own process (the built one, with its
// own default waits), as in use.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chatReply, FakeProvider } from '../test/fakeProvider.js';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';
import { providerEnv, teammate } from '../test/teammateHelpers.js';

const TURNS = Number(process.env.TOOL_TURNS ?? 10);
const FIXTURE = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'test', 'fixtures', 'mcpServer.mjs');
const SILENT = 'process.stdin.resume();';

/** The event stream, with a wait for a frame that is answered as the frame arrives (no polling). */
function openStream(base: string, cookie: string): Promise<{ next(match: (frame: any) => boolean): Promise<number>; close(): void }> {
  const waiters: { match: (frame: any) => boolean; resolve: (at: number) => void }[] = [];
  return new Promise((resolve, reject) => {
    const req = http.get(new URL('/api/events', base), { headers: { Accept: 'text/event-stream', Cookie: `better-auth.session_token=${cookie}`, Origin: base } }, (res) => {
      let pending = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => {
        const at = performance.now();
        pending += chunk;
        let end: number;
        while ((end = pending.indexOf('\n\n')) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(l.startsWith('data: ') ? 6 : 5));
          if (data.length === 0) continue;
          const frame = JSON.parse(data.join('\n'));
          const found = waiters.findIndex((w) => w.match(frame));
          if (found >= 0) waiters.splice(found, 1)[0].resolve(at);
        }
      });
      resolve({ next: (match) => new Promise((r) => waiters.push({ match, resolve: r })), close: () => req.destroy() });
    });
    req.on('error', reject);
  });
}

const fake = new FakeProvider();
await fake.start();
const server = await startServer(providerEnv(fake.base));
try {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('bench-tools'));
  const stream = await openStream(server.base, client.cookie!);
  const plain = await teammate(client, 'openai');
  const four = await teammate(client, 'openai');
  const silent = await teammate(client, 'openai');
  for (let i = 1; i <= 4; i++) {
    const saved = await client.request('POST', '/api/mcp-servers', { body: { name: `tools${i}`, command: process.execPath, args: [FIXTURE], env: {}, enabled: true, bots: [four.id] } });
    if (saved.status !== 200) throw new Error(saved.text);
  }
  await client.request('POST', '/api/mcp-servers', { body: { name: 'silent', command: process.execPath, args: ['-e', SILENT], env: {}, enabled: true, bots: [silent.id] } });

  /** One turn's latency in ms, and how many tools the model was offered. */
  const turn = async ({ id: botId, threadId }: { id: string; threadId: string }): Promise<{ ms: number; tools: number }> => {
    fake.push(chatReply(['Hello.']));
    const asked = fake.calls.length;
    const ended = stream.next((f) => f.kind === 'runtime' && f.event?.type === 'turn.completed' && f.event.threadId === threadId);
    const started = performance.now();
    const sent = await client.request('POST', `/api/bots/${botId}/messages`, { body: { text: 'Hi.', clientIntentId: randomUUID() } });
    if (sent.status !== 200) throw new Error(sent.text);
    const ms = (await ended) - started;
    return { ms, tools: (fake.calls[asked]?.body.tools ?? []).length };
  };

  const seconds = (ms: number) => `${(ms / 1000).toFixed(3)} s`;
  for (const [label, bot] of [
    ['no tool server', plain],
    ['four tool servers', four],
    ['a silent tool server (assigned, never called)', silent],
  ] as const) {
    const first = await turn(bot);
    const later: number[] = [];
    let tools = first.tools;
    for (let i = 0; i < TURNS; i++) {
      const next = await turn(bot);
      later.push(next.ms);
      tools = next.tools;
    }
    later.sort((a, b) => a - b);
    console.log(
      `${label}: first turn ${seconds(first.ms)} (${first.tools} tools offered); next ${TURNS} turns median ${seconds(later[Math.floor(later.length / 2)])}, slowest ${seconds(later.at(-1)!)} (${tools} tools offered)`,
    );
  }
  stream.close();
} finally {
  await server.stop();
  await fake.stop();
}
