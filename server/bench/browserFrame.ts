// The browser preview's page image: GET …/frame of a running preview at one read a second, as the desktop
// polls it, timed from request to complete reply over BROWSER_FRAME_READS reads (30 unless set). The server
// runs as its own process with Debian's Chromium (or ZUV_CHROMIUM) on a local page. Target: median and 95th
// percentile at most 100 ms each. BROWSER_FRAME_TIMES=1 prints every read in order as well.
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { DEFAULT_CHROMIUM } from '../src/browser/chromium.js';
import { Client, startServer, uniqueEmail } from '../test/helpers.js';

const chromium = process.env.ZUV_CHROMIUM ?? DEFAULT_CHROMIUM;
if (!fs.existsSync(chromium)) {
  console.log(`browser frame: skipped (no Chromium at ${chromium})`);
  process.exit(0);
}
const READS = Number(process.env.BROWSER_FRAME_READS ?? 30);

const page = http.createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end(`<title>Bench</title><body style="font:16px sans-serif">${'<p>Some text on a plain page.</p>'.repeat(40)}</body>`);
});
await new Promise<void>((resolve) => page.listen(0, '127.0.0.1', resolve));
const server = await startServer({ ZUV_CHROMIUM: chromium });
try {
  const client = new Client(server.base);
  await client.signUp(uniqueEmail('bench'));
  const bot = (await client.request('POST', '/api/bots', { body: {} })).json.bot.id;
  const panel = `/api/bots/${bot}/browser-panel`;
  await client.request('POST', `${panel}/start`, { body: { profile: 'bot' } });
  await client.request('POST', `${panel}/navigate`, { body: { url: `http://127.0.0.1:${(page.address() as AddressInfo).port}/` } });
  const times: number[] = [];
  let bytes = 0;
  for (let i = 0; i < READS; i++) {
    const started = performance.now();
    const reply = await client.request('GET', `${panel}/frame`);
    times.push(performance.now() - started);
    bytes = reply.text.length;
    await new Promise((r) => setTimeout(r, 1000));
  }
  if (process.env.BROWSER_FRAME_TIMES) console.log(times.map((t) => t.toFixed(0)).join(" "));
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.ceil(q * times.length) - 1)];
  console.log(
    `browser frame: ${READS} reads at 1/s, median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, reply ${(bytes / 1024).toFixed(1)} KiB`,
  );
  await client.request('POST', `${panel}/stop`);
} finally {
  await server.stop();
  page.close();
}
