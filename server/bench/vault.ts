// The vault under load: a 256 MiB backup (its throughput, and the longest the server's event loop waited while
// it ran) and an import of a Takeout folder of 2,000 small files. The server runs in this process, so a timer
// here sees every delay of its event loop.
import fs from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { Client, tempDir, uniqueEmail } from '../test/helpers.js';
import { startInProcess } from '../test/inProcess.js';

const BACKUP_BYTES = 256 * 1024 * 1024;
const TAKEOUT_FILES = 2000;

/** The longest gap between ticks of a 1 ms timer while `work` runs. */
async function longestStall<T>(work: () => Promise<T>): Promise<{ result: T; stallMs: number; ms: number }> {
  let last = performance.now();
  let stallMs = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    stallMs = Math.max(stallMs, now - last);
    last = now;
  }, 1);
  const started = performance.now();
  const result = await work();
  const ms = performance.now() - started;
  clearInterval(ticker);
  return { result, stallMs, ms };
}

const dir = tempDir();
const server = await startInProcess({}, {}, path.join(dir, 'data'), { secrets: { vaultPassphrase: 'bench passphrase' } });
const owner = new Client(server.base);
await owner.signUp(uniqueEmail('vault-bench'));

// The machine's own timer jitter, for comparison: the same measure over an idle second.
const idle = await longestStall(() => new Promise((resolve) => setTimeout(resolve, 1000)));
console.log(`idle second: longest event-loop delay ${idle.stallMs.toFixed(1)} ms`);
// The vault's worker starts with its first job; a small backup starts it, so the figures below are of the work.
const small = path.join(dir, 'small.txt');
fs.writeFileSync(small, 'warm-up');
const warm = await longestStall(() => owner.request('POST', '/api/vault/backup', { body: { localPath: small, vaultPath: 'small.txt' } }));
console.log(`first job (starts the worker): ${warm.ms.toFixed(0)} ms, longest event-loop delay ${warm.stallMs.toFixed(1)} ms`);

const big = path.join(dir, 'big.bin');
const fd = fs.openSync(big, 'w');
for (let written = 0; written < BACKUP_BYTES; written += 16 * 1024 * 1024) fs.writeSync(fd, randomBytes(16 * 1024 * 1024));
fs.closeSync(fd);

const backup = await longestStall(() => owner.request('POST', '/api/vault/backup', { body: { localPath: big, vaultPath: 'big.bin' } }));
if (backup.result.status !== 200) throw new Error(`backup failed: ${backup.result.text}`);
console.log(`vault backup 256 MiB: ${backup.ms.toFixed(0)} ms, ${(256 / (backup.ms / 1000)).toFixed(1)} MiB/s, longest event-loop delay ${backup.stallMs.toFixed(1)} ms`);

const out = path.join(dir, 'out');
fs.mkdirSync(out);
const restore = await longestStall(() => owner.request('POST', '/api/vault/restore', { body: { vaultPath: 'big.bin', outDir: out } }));
if (restore.result.status !== 200) throw new Error(`restore failed: ${restore.result.text}`);
console.log(`vault restore 256 MiB: ${restore.ms.toFixed(0)} ms, longest event-loop delay ${restore.stallMs.toFixed(1)} ms`);
fs.rmSync(big);
fs.rmSync(out, { recursive: true });

const takeout = path.join(dir, 'Takeout');
for (let n = 0; n < TAKEOUT_FILES; n++) {
  const folder = path.join(takeout, `Album ${n % 20}`);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `photo ${n}.json`), JSON.stringify({ n, note: randomBytes(64).toString('hex') }));
}
const imported = await longestStall(() => owner.request('POST', '/api/vault/takeout', { body: { dirPath: takeout } }));
if (imported.result.json?.imported !== TAKEOUT_FILES) throw new Error(`import failed: ${imported.result.text}`);
console.log(`vault Takeout import of ${TAKEOUT_FILES} files: ${imported.ms.toFixed(0)} ms, longest event-loop delay ${imported.stallMs.toFixed(1)} ms`);

await server.server.close();
fs.rmSync(dir, { recursive: true, force: true });
