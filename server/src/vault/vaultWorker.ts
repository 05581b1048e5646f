// The vault's jobs on a worker thread, so that reading, sealing and writing a large file (or a whole
// Takeout folder) never holds up the server's event loop. The catalog is written once, when the job is done.
import { parentPort } from 'node:worker_threads';
import { VaultError, VaultShelf, type VaultJob, type VaultJobReply, type VaultShelfState } from './vault.js';

function perform(state: VaultShelfState, job: VaultJob): VaultJobReply {
  const shelf = new VaultShelf(state);
  const before = shelf.entries.length;
  try {
    const result =
      job.kind === 'backup' ? shelf.backUp(job.localPath, job.vaultPath)
      : job.kind === 'restore' ? shelf.restore(job.vaultPath, job.outDir)
      : shelf.importTakeout(job.dirPath);
    if (shelf.entries.length !== before) shelf.saveCatalog();
    return { ok: true, result, entries: shelf.entries };
  } catch (error) {
    if (error instanceof VaultError) return { ok: false, sentence: error.message };
    return { ok: false, detail: error instanceof Error ? error.message : String(error) };
  }
}

// Jobs arrive one at a time (the vault queues them) and each is answered before the next is read.
parentPort!.on('message', ({ id, state, job }: { id: number; state: VaultShelfState; job: VaultJob }) => {
  parentPort!.postMessage({ id, reply: perform(state, job) });
});
